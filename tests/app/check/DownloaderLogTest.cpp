// With every debug category on, the downloader logs its work but never a password, whether it
// came as a site login, a proxy login or inside the URL.
#include <gtest/gtest.h>

#include <string>

#include "DownloaderFixture.h"
#include "app/util/DebugLog.h"
#include "common/TestEnv.h"

using hwtest::DownloaderFixture;
using hwtest::Fetch;

class DownloaderLogTest : public DownloaderFixture {
protected:
    void SetUp() override
    {
        setDebugLogFiles(m_dir.file("hrwick.txt"), m_dir.file("hrwick.1.txt"), m_dir.file("hrwick.2.txt"));
        setDebugLogMask(0xFFFFFFFFu);
    }
    void TearDown() override
    {
        setDebugLogMask(0);
        setDebugLogFiles("", "", "");
    }
    std::string log() const { return hwtest::readFile(m_dir.file("hrwick.txt")); }

private:
    hwtest::TempDir m_dir;
};

TEST_F(DownloaderLogTest, NoPasswordReachesTheDebugLog)
{
    const std::string sitePassword = "SitePw-4711";
    const std::string proxyPassword = "ProxyPw-0815";
    const std::string urlPassword = "UrlPw-1234";
    const std::string proxy = std::to_string(server().proxyPort());

    Fetch login = fetch(server().url("/headers"), trusting(), "u", sitePassword);
    EXPECT_NE(login.body.find("Authorization: Basic dTpTaXRlUHctNDcxMQ=="), std::string::npos) << login.body;

    // The login follows a redirect on the same host, and is dropped for another host.
    std::string other = "http://localhost:" + std::to_string(server().httpPort()) + "/headers";
    Fetch hop = fetch(server().url("/redirect?codes=302&to=" + hwtest::queryEscape(other)), trusting(), "u",
                      sitePassword);
    EXPECT_TRUE(hop.ok) << hop.error;

    DownloaderSettings viaProxy = trusting();
    viaProxy.custom_proxy_host = "127.0.0.1";
    viaProxy.custom_proxy_port = server().proxyPort();
    viaProxy.proxy_username = "pu";
    viaProxy.proxy_password = proxyPassword;
    EXPECT_TRUE(fetch(server().url("/page"), viaProxy).ok);
    EXPECT_TRUE(fetch(server().httpsUrl("/page"), viaProxy, "u", sitePassword).ok);

    DownloaderSettings systemProxy = trusting();
    systemProxy.systemProxy = {true, "127.0.0.1", server().proxyPort(), "127.0.0.1", server().proxyPort(), ""};
    systemProxy.proxy_username = "pu";
    systemProxy.proxy_password = proxyPassword;
    EXPECT_TRUE(fetch(server().url("/page"), systemProxy).ok);

    std::string inUrl = "http://urluser:" + urlPassword + "@127.0.0.1:" + std::to_string(server().httpPort()) +
                        "/redirect?codes=301&to=/headers";
    Fetch withUserInfo = fetch(inUrl);
    EXPECT_TRUE(withUserInfo.ok) << withUserInfo.error;
    EXPECT_NE(withUserInfo.body.find("Authorization: Basic"), std::string::npos); // it was sent

    std::string text = log();
    // The log holds the work: object lines, request headers (with credentials masked), proxy set-up.
    EXPECT_NE(text.find("Downloader::Downloader: ["), std::string::npos);
    EXPECT_NE(text.find("Downloader::HTTPSendRequest: ["), std::string::npos);
    EXPECT_NE(text.find("Downloader::HTTPReceiveResponse: ["), std::string::npos);
    EXPECT_NE(text.find("Authorization: ***"), std::string::npos);
    EXPECT_NE(text.find("Proxy-Authorization: ***"), std::string::npos);
    EXPECT_NE(text.find("ProxyPassword: ***"), std::string::npos);
    EXPECT_NE(text.find("urluser:***@"), std::string::npos);

    // ... and no password, in clear or as a Basic credential.
    const char* secrets[] = {
        "SitePw-4711",
        "ProxyPw-0815",
        "UrlPw-1234",
        "dTpTaXRlUHctNDcxMQ",       // base64 "u:SitePw-4711"
        "cHU6UHJveHlQdy0wODE1",     // base64 "pu:ProxyPw-0815"
        "dXJsdXNlcjpVcmxQdy0xMjM0", // base64 "urluser:UrlPw-1234"
    };
    for (const char* secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
}
