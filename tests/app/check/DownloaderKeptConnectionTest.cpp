// The connection a worker keeps from one download to the next: the next check on the same
// thread goes over it, and nothing of the last site's request (cookies, login, headers, proxy,
// trusted certificates) carries over to the next site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloaderFixture.h"

using hwtest::DownloaderFixture;
using hwtest::Fetch;

namespace {

// The client port that the route "peer" reports: which connection carried the request.
int peerPort(const Fetch& f)
{
    if (f.body.rfind("peer=", 0) != 0)
        return -1;
    return std::atoi(f.body.c_str() + 5);
}

bool hasHeaderLine(const Fetch& f, const std::string& name)
{
    return f.body.find("\r\n" + name + ":") != std::string::npos;
}

} // namespace

class DownloaderKeptConnectionTest : public DownloaderFixture {};

TEST_F(DownloaderKeptConnectionTest, NextDownloadOnTheSameThreadUsesTheSameConnection)
{
    struct Case {
        const char* name;
        std::function<std::string()> url;
        std::function<DownloaderSettings()> settings;
    } cases[] = {
        {"http", [] { return server().url("/peer"); }, [] { return quick(); }},
        {"https", [] { return server().httpsUrl("/peer"); }, [] { return trusting(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each check makes its own Downloader, as the worker does.
        Fetch first = fetch(c.url(), c.settings());
        Fetch second = fetch(c.url(), c.settings());
        ASSERT_TRUE(first.ok) << first.error;
        ASSERT_TRUE(second.ok) << second.error;
        ASSERT_GT(peerPort(first), 0) << first.body;
        EXPECT_EQ(peerPort(second), peerPort(first));
    }
}

// Sites are checked in list order, so a worker meets several servers before it comes back to
// the first: the connections to all of them are kept, not only the last few.
TEST_F(DownloaderKeptConnectionTest, ConnectionsToSeveralServersAreKeptSideBySide)
{
    std::vector<std::unique_ptr<hwtest::HttpTestServer>> others;
    std::vector<std::string> urls{server().url("/peer")};
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<hwtest::HttpTestServer>());
        urls.push_back(others.back()->url("/peer"));
    }
    std::vector<int> firstPorts;
    for (const std::string& url : urls) {
        Fetch f = fetch(url);
        ASSERT_TRUE(f.ok) << url << ": " << f.error;
        firstPorts.push_back(peerPort(f));
    }
    for (size_t i = 0; i < urls.size(); ++i) {
        Fetch again = fetch(urls[i]);
        ASSERT_TRUE(again.ok) << urls[i] << ": " << again.error;
        EXPECT_EQ(peerPort(again), firstPorts[i]) << urls[i];
    }
}

TEST_F(DownloaderKeptConnectionTest, OtherThreadsKeepConnectionsOfTheirOwn)
{
    Fetch mine = fetch(server().url("/peer"));
    Fetch theirs;
    std::thread other([&theirs] { theirs = fetch(server().url("/peer")); });
    other.join();
    ASSERT_TRUE(mine.ok) << mine.error;
    ASSERT_TRUE(theirs.ok) << theirs.error;
    EXPECT_NE(peerPort(theirs), peerPort(mine));
}

TEST_F(DownloaderKeptConnectionTest, NothingOfOneSiteReachesTheNextSite)
{
    struct Case {
        const char* name;
        std::function<std::string()> firstUrl;
        std::function<DownloaderSettings()> firstSettings;
        const char* user;
        const char* password;
        std::vector<std::string> headers; // sent with the first site, not with the next one
    } cases[] = {
        {"cookie from a redirect", [] { return server().url("/setcookie?to=peer"); }, [] { return quick(); }, "", "",
         {"Cookie"}},
        {"login", [] { return server().url("/peer"); }, [] { return quick(); }, "u", "p", {"Authorization"}},
        {"referrer and user agent", [] { return server().url("/peer"); },
         [] {
             DownloaderSettings s = quick();
             s.downloader_referrer = "http://referrer.example/";
             s.downloader_user_agent = "Harrowick-Test/1.0";
             return s;
         },
         "", "", {"Referer", "User-Agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetch first = fetch(c.firstUrl(), c.firstSettings(), c.user, c.password);
        Fetch next = fetch(server().url("/peer"), quick());
        ASSERT_TRUE(first.ok) << first.error;
        ASSERT_TRUE(next.ok) << next.error;
        // Over the very connection the first site used.
        EXPECT_EQ(peerPort(next), peerPort(first));
        for (const std::string& name : c.headers) {
            EXPECT_TRUE(hasHeaderLine(first, name)) << name << "\n" << first.body;
            EXPECT_FALSE(hasHeaderLine(next, name)) << name << "\n" << next.body;
        }
    }
}

TEST_F(DownloaderKeptConnectionTest, ProxyOfOneSiteIsNotUsedForTheNext)
{
    DownloaderSettings proxied = quick();
    proxied.custom_proxy_host = "127.0.0.1";
    proxied.custom_proxy_port = server().proxyPort();
    server().clearRecords();
    Fetch first = fetch(server().url("/peer"), proxied);
    Fetch next = fetch(server().url("/peer"), quick());
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(next.ok) << next.error;
    std::vector<std::string> via;
    for (const auto& r : server().records())
        via.push_back(r.via);
    // The proxy, then its request to the page, then the next site's own request.
    EXPECT_EQ(via, (std::vector<std::string>{"proxy", "http", "http"}));
}

TEST_F(DownloaderKeptConnectionTest, KeptTlsConnectionDoesNotSkipTheCertificateCheck)
{
    Fetch trusted = fetch(server().httpsUrl("/peer"), trusting());
    ASSERT_TRUE(trusted.ok) << trusted.error;
    // Without the test CA the same server is not trusted, also right after a trusted download.
    Fetch untrusted = fetch(server().httpsUrl("/peer"), quick());
    EXPECT_FALSE(untrusted.ok);
    EXPECT_TRUE(untrusted.socketError);
    EXPECT_EQ(untrusted.body, "");
}
