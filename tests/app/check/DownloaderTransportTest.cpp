// Downloader failures below HTTP: TLS verification, the size cap, time-outs, cancelling and
// refused connections, against the real fixture server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include <curl/curl.h>

#include "DownloaderFixture.h"

using hwtest::DownloaderFixture;
using hwtest::Fetch;
using hwtest::closedPort;

// Runs real downloads against the fixture's local server and checks how each outcome is reported:
// the ok flag, the error text, the socket error flag with its libcurl code, the HTTP status and
// the body. Most tests build a settings object or take one from the fixture, call fetch once per
// case and compare the returned Fetch; tables of cases use SCOPED_TRACE so that a failure names
// its row. Network, TLS and time-out failures set socketError, while the size cap and cancelling
// leave it false and are known by their text. One test keeps a single Downloader over several
// gets, because there the state left between calls is the subject.
class DownloaderTransportTest : public DownloaderFixture {};

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    // With a start position of 0, rfind can match only at index 0, so the rest of a long text is
    // not searched.
    return text.rfind(prefix, 0) == 0;
}

// The cap in bytes and the word "bytes" follow, so a cap of 1 MiB reads "larger than 1048576
// bytes".
const std::string tooLarge = "Error downloading page - the page is larger than ";

} // namespace

TEST_F(DownloaderTransportTest, HttpsNeedsATrustedCertificateForTheHostName)
{
    struct Case {
        const char* what;
        std::string url;
        bool trustTestCa;
        bool ok;
    } cases[] = {
        {"unknown CA", server().httpsUrl("/page"), false, false},
        {"trusted CA", server().httpsUrl("/page"), true, true},
        {"name not in certificate", server().httpsUrl("/page", "127.0.0.1"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fetch f = fetch(c.url, c.trustTestCa ? trusting() : quick());
        EXPECT_EQ(f.ok, c.ok) << f.error;
        if (c.ok) {
            EXPECT_EQ(f.statusCode, 200);
            // The same page over plain HTTP is the expected value, so TLS must not alter the body.
            EXPECT_EQ(f.body, fetch(server().url("/page")).body);
            EXPECT_FALSE(f.socketError);
        } else {
            EXPECT_TRUE(f.socketError);
            // Newer libcurl makes both names one code, older ones keep them apart; accepting
            // either lets the test build and pass with both.
            EXPECT_TRUE(f.socketErrorCode == CURLE_PEER_FAILED_VERIFICATION ||
                        f.socketErrorCode == CURLE_SSL_CACERT)
                << f.socketErrorCode;
            // The handshake fails before an HTTP response can arrive, so there is no status to
            // report.
            EXPECT_EQ(f.statusCode, 0);
            EXPECT_TRUE(startsWith(f.error, "Error downloading page. Status code: 0. ")) << f.error;
            EXPECT_EQ(f.body, "");
        }
    }
}

TEST_F(DownloaderTransportTest, HttpsRedirectsAndGzipWorkLikeHttp)
{
    Fetch f = fetch(server().httpsUrl("/redirect?codes=308&to=/gzip"), trusting());
    EXPECT_TRUE(f.ok) << f.error;
    // The path given in the redirect is resolved against the HTTPS address, so scheme and port
    // stay those of the first request.
    EXPECT_EQ(f.redirectURL, server().httpsUrl("/gzip"));
    // 308 is a permanent redirect.
    EXPECT_FALSE(f.temporaryRedirect);
    EXPECT_EQ(f.body, "Decoded gzip body\r\nsecond line\r\n");
}

TEST_F(DownloaderTransportTest, PagesAboveTheSizeCapFail)
{
    const int64_t mib = 1024 * 1024;
    // The cap has to hold with and without an announced length, and for gzip it counts decoded
    // bytes: the last case decodes to 4 MiB against a cap of 1 MiB.
    struct Case {
        const char* what;
        std::string path;
        int64_t cap; // 0: the default (32 MiB)
        bool ok;
    } cases[] = {
        {"length announced above the default cap", "/huge?size=" + std::to_string(32 * mib + 1), 0, false},
        {"exactly the cap", "/huge?size=" + std::to_string(mib), mib, true},
        {"one byte above the cap", "/huge?size=" + std::to_string(mib + 1), mib, false},
        {"endless chunked stream", "/endless", mib, false},
        {"gzip that decodes above the cap", "/gzip?size=" + std::to_string(4 * mib), mib, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloaderSettings s = quick();
        s.maxBodySize = c.cap;
        Fetch f = fetch(server().url(c.path), s);
        EXPECT_EQ(f.ok, c.ok) << f.error;
        if (c.ok) {
            // The cap applies before line ends are converted, so an accepted body may be longer
            // than the cap: 1048576 bytes are 65536 lines, which gives 1114112 bytes.
            EXPECT_EQ(f.body.size(), static_cast<size_t>(c.cap + c.cap / 16)); // 16-byte lines gain a CR
        } else {
            // The message names the cap in force, so a setting of 0 must show up as the default
            // and not as 0.
            int64_t cap = c.cap > 0 ? c.cap : DownloaderSettings::defaultMaxBodySize;
            EXPECT_EQ(f.error, tooLarge + std::to_string(cap) + " bytes");
            EXPECT_EQ(f.body, ""); // never a silently cut page
            EXPECT_FALSE(f.socketError);
        }
    }
}

TEST_F(DownloaderTransportTest, ZeroMeansTheDefaultTimeOutAndSizeCap)
{
    struct Case {
        int timeout;
        int64_t cap;
        int expectedTimeout;
        int64_t expectedCap;
    } cases[] = {
        {0, 0, 30, DownloaderSettings::defaultMaxBodySize},
        {-5, -1, 30, DownloaderSettings::defaultMaxBodySize},
        {7, 1000, 7, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        DownloaderSettings s;
        s.dl_total_timeout = c.timeout;
        s.maxBodySize = c.cap;
        // No download is needed: settings() already shows the values in force, with zero and
        // negative numbers replaced and positive ones kept.
        Downloader d(s);
        EXPECT_EQ(d.settings().dl_total_timeout, c.expectedTimeout);
        EXPECT_EQ(d.settings().maxBodySize, c.expectedCap);
    }
}

TEST_F(DownloaderTransportTest, SlowAndTricklingServersHitTheTotalTimeOut)
{
    struct Case {
        const char* path;
    } cases[] = {
        {"/slow?delay=120"},                     // headers never come in time
        {"/trickle?bytes=1200&interval=0.05"},   // a byte at a time, 60 s in all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DownloaderSettings s;
        s.dl_total_timeout = 1;
        // The steady clock is not moved by changes of the system time.
        auto start = std::chrono::steady_clock::now();
        Fetch f = fetch(server().url(c.path), s);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.socketError);
        EXPECT_EQ(f.socketErrorCode, CURLE_OPERATION_TIMEDOUT);
        // The status number is left open, since the trickling server may have sent its headers
        // before time ran out.
        EXPECT_TRUE(startsWith(f.error, "Error downloading page. Status code: ")) << f.error;
        EXPECT_EQ(f.body, "");
        // Bounded by the 1 s time-out (the error above says so), not by the server.
        EXPECT_LT(seconds, 30.0);
    }
}

TEST_F(DownloaderTransportTest, CancelCallbackStopsARunningTransfer)
{
    std::atomic<int> asked{0};
    DownloaderSettings s = quick();
    s.maxBodySize = 1LL << 40; // only the cancel can end the endless stream
    // The first three calls let the transfer go on and the fourth ends it, so the counter must
    // finish above 3.
    s.cancelled = [&asked] { return ++asked > 3; };
    Fetch f = fetch(server().url("/endless"), s);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, "Download cancelled");
    EXPECT_FALSE(f.socketError);
    EXPECT_EQ(f.body, "");
    EXPECT_GT(asked.load(), 3);
}

TEST_F(DownloaderTransportTest, CancelledBeforeTheAnswerStopsWithoutWaiting)
{
    DownloaderSettings s;
    // Longer than the server's delay of 120 s, so neither the time-out nor the answer can end the
    // download within the 60 s allowed below.
    s.dl_total_timeout = 300;
    s.cancelled = [] { return true; };
    auto start = std::chrono::steady_clock::now();
    Fetch f = fetch(server().url("/slow?delay=120"), s);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, "Download cancelled");
    EXPECT_LT(seconds, 60.0); // the server answers after two minutes
}

TEST_F(DownloaderTransportTest, RefusedConnectionIsASocketError)
{
    Fetch f = fetch("http://127.0.0.1:" + std::to_string(closedPort()) + "/page");
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.socketError);
    EXPECT_EQ(f.socketErrorCode, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(f.statusCode, 0);
    EXPECT_TRUE(startsWith(f.error, "Error downloading page. Status code: 0. ")) << f.error;
}

TEST_F(DownloaderTransportTest, ResultsOfTheLastGetReplaceThoseBefore)
{
    // One Downloader serves all the gets here, so anything left from an earlier one would show in
    // the next.
    Downloader d(quick());
    Fetch first = hwtest::fetchWith(d, server().url("/redirect?codes=302&to=/page"));
    // These must hold first: without a redirect on record, the checks that it is cleared would
    // prove nothing.
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(d.redirected);
    Fetch second = hwtest::fetchWith(d, "http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.body, "");
    EXPECT_EQ(second.charset, "");
    EXPECT_EQ(second.redirectURL, "");
    EXPECT_FALSE(second.temporaryRedirect);
    EXPECT_FALSE(d.redirected);
    // A success after a failure has to clear the socket error and its code as well.
    Fetch third = hwtest::fetchWith(d, server().url("/page"));
    EXPECT_TRUE(third.ok);
    EXPECT_FALSE(third.socketError);
    EXPECT_EQ(third.socketErrorCode, 0);
    // Sets the redirect fields again, so that the refused address below has something to replace.
    ASSERT_TRUE(hwtest::fetchWith(d, server().url("/redirect?codes=301&to=/page")).ok);
    // A scheme that is refused must still reset the results, though no server answers.
    Fetch refused = hwtest::fetchWith(d, "file:///etc/hostname");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_EQ(refused.body, "");
    EXPECT_EQ(refused.charset, "");
    EXPECT_FALSE(d.redirected);
    EXPECT_EQ(d.redirectURL, "");
}

// The read time-out ends a download whose server stops sending, long before the total time-out.
TEST_F(DownloaderTransportTest, AStalledServerHitsTheReadTimeOut)
{
    struct Case {
        const char* path;
        int readTimeout;
    } cases[] = {
        {"/stall?bytes=10&delay=25", 1}, // part of the body, then silence
        {"/slow?delay=25", 2},           // no answer at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DownloaderSettings s;
        // Well above the 25 s delays, so the total time-out cannot be what ends these downloads.
        s.dl_total_timeout = 60;
        s.dl_read_timeout = c.readTimeout;
        Fetch f = fetch(server().url(c.path), s);
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.socketError);
        // Both time-outs share this libcurl code; only the error text tells the read time-out from
        // the total one.
        EXPECT_EQ(f.socketErrorCode, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(f.error, "Error downloading page - nothing was received for " + std::to_string(c.readTimeout) +
                               " seconds (read timeout)");
        EXPECT_EQ(f.body, "");
    }
}

// A server that keeps sending, however slowly, is not cut off by the read time-out: the whole
// answer takes longer than the time-out, each byte a tenth of it (room for a busy machine).
TEST_F(DownloaderTransportTest, ATricklingServerIsNotAReadTimeOut)
{
    DownloaderSettings s;
    s.dl_total_timeout = 60;
    s.dl_read_timeout = 3;
    // 16 bytes at 0.3 s each take about 4.8 s, longer than the read time-out of 3 s, while each
    // gap stays far below it.
    Fetch f = fetch(server().url("/trickle?bytes=16&interval=0.3"), s);
    EXPECT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.body, std::string(16, 'x') + "\r\n");
}

// Answers that libcurl refuses get a text that names what was wrong with them.
TEST_F(DownloaderTransportTest, RefusedAnswersNameTheirCause)
{
    // Two sizes of oversized header must give the same text, and so must two kinds of status line
    // that are not HTTP.
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {
        {"/bigheader?size=10485760", "Error downloading page - the server's response header is too large"},
        {"/bigheader?size=200000", "Error downloading page - the server's response header is too large"},
        {"/statusline?line=HTTX/9.9%20200%20OK", "Error downloading page - the server's answer is not an HTTP response"},
        {"/statusline?line=SSH-2.0-OpenSSH_9.2", "Error downloading page - the server's answer is not an HTTP response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fetch f = fetch(server().url(c.path));
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.error.find("OUT OF MEMORY"), std::string::npos);
        EXPECT_EQ(f.body, "");
    }
}
