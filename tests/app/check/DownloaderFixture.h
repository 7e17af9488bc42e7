#pragma once
// A gtest fixture that shares one HttpTestServer among the tests of a suite, and a one-call way
// to run Downloader::get and keep every result.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "HttpTestServer.h"
#include "common/TestEnv.h"
#include "app/check/Downloader.h"

namespace hwtest {

// Everything one Downloader::get call gave.
struct Fetch {
    static constexpr const char* untouched = "(untouched)"; // the error text before the call

    bool ok = false;
    int statusCode = 0;
    std::string body;
    std::string charset;
    bool socketError = false;
    int socketErrorCode = 0;
    std::string redirectURL;
    bool temporaryRedirect = false;
    std::string error = untouched;
};

inline Fetch fetchWith(Downloader& d, const std::string& url, const std::string& user = "",
                       const std::string& password = "")
{
    Fetch f;
    f.redirectURL = "(stale)";
    f.temporaryRedirect = true;
    f.ok = d.get(url, user, password, f.redirectURL, f.temporaryRedirect, f.error);
    f.statusCode = d.statusCode;
    f.body = d.body;
    f.charset = d.charset;
    f.socketError = d.socketError;
    f.socketErrorCode = d.socketErrorCode;
    return f;
}

// Percent-encodes everything but unreserved characters, for a query value.
inline std::string queryEscape(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class DownloaderFixture : public testing::Test {
public:
    static void SetUpTestSuite() { s_server = std::make_unique<HttpTestServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

protected:
    static HttpTestServer& server() { return *s_server; }

    // One get with a new Downloader, as a check does it. Time-outs are kept short so that a
    // fault shows as a failure, not as a hanging test.
    static Fetch fetch(const std::string& url, DownloaderSettings settings = quick(), const std::string& user = "",
                       const std::string& password = "")
    {
        Downloader d(std::move(settings));
        return fetchWith(d, url, user, password);
    }

    static DownloaderSettings quick()
    {
        DownloaderSettings s;
        s.dl_total_timeout = 10;
        return s;
    }

    // Settings that trust the fixture's test CA.
    static DownloaderSettings trusting()
    {
        DownloaderSettings s = quick();
        s.ca_file = server().caFile();
        return s;
    }

private:
    static inline std::unique_ptr<HttpTestServer> s_server;
};

} // namespace hwtest
