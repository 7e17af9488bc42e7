#include "platform/Proxy.h"

#include <gtest/gtest.h>

#include "common/ScopedEnv.h"

using hwtest::ScopedEnv;

namespace {

TEST(ProxyTest, ParsesAddresses)
{
    const struct { const char* value; const char* host; int port; } cases[] = {
        {"http://proxy.local:3128/", "proxy.local", 3128},
        {"proxy.local:8080", "proxy.local", 8080},
        {"proxy.local", "proxy.local", 0},
        {"http://user:secret@proxy:80", "proxy", 80},
        {"socks5://[::1]:1080", "[::1]", 1080},
        {"[::1]", "[::1]", 0},
        {"proxy:99999", "proxy", 0},
        {"proxy:abc", "proxy", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string host = "old";
        int port = -1;
        platform::parseProxyAddress(c.value, host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ProxyTest, ParsesTheLoginPercentDecoded)
{
    const struct { const char* value; const char* user; const char* password; } cases[] = {
        {"http://user:secret@proxy:80", "user", "secret"},
        {"http://pr%20oxy%40user:p%3Ass%2Fw%25rd@proxy.local:3128/", "pr oxy@user", "p:ss/w%rd"},
        {"http://user:p@ss@proxy:80", "user", "p@ss"},             // the last "@" ends the login
        {"http://user:pa:ss@proxy:80", "user", "pa:ss"},           // the first ":" ends the user name
        {"http://user:a:b@c:d@proxy:80", "user", "a:b@c:d"},
        {"http://us%3Aer::@proxy", "us:er", ":"},
        {"http://user:a+b%C3%A9@proxy", "user", "a+b\xC3\xA9"},     // "+" is no blank here
        {"http://user:100%@proxy", "user", "100%"},                // a lone "%" stays
        {"http://user:%zz%4@proxy", "user", "%zz%4"},
        {"http://user@proxy:80", "user", ""},
        {"http://:secret@proxy:80", "", "secret"},
        {"user:secret@proxy", "user", "secret"},
        {"http://proxy:80", "", ""},
        {"http://proxy/path@elsewhere", "", ""},                   // an "@" after the host is no login
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string user = "old", password = "old";
        platform::parseProxyLogin(c.value, user, password);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST(ProxyTest, ReadsTheLoginOfEachVariable)
{
    ScopedEnv a("http_proxy", "http://plain:pw%231@proxy:1");
    ScopedEnv b("HTTP_PROXY", nullptr);
    ScopedEnv c("https_proxy", "http://tunnel:pw2@proxy:2");
    ScopedEnv d("HTTPS_PROXY", nullptr);
    const platform::EnvironmentProxy proxy = platform::readEnvironmentProxy();
    EXPECT_EQ(proxy.httpHost, "proxy");
    EXPECT_EQ(proxy.httpUser, "plain");
    EXPECT_EQ(proxy.httpPassword, "pw#1");
    EXPECT_EQ(proxy.httpsUser, "tunnel");
    EXPECT_EQ(proxy.httpsPassword, "pw2");
}

TEST(ProxyTest, ReadsLowerCaseBeforeUpperCase)
{
    ScopedEnv a("http_proxy", "http://lower:1");
    ScopedEnv b("HTTP_PROXY", "http://upper:2");
    ScopedEnv c("https_proxy", nullptr);
    ScopedEnv d("HTTPS_PROXY", "http://secure:3");
    ScopedEnv e("no_proxy", nullptr);
    ScopedEnv f("NO_PROXY", "localhost,127.0.0.1");
    const platform::EnvironmentProxy proxy = platform::readEnvironmentProxy();
    EXPECT_TRUE(proxy.enabled);
    EXPECT_EQ(proxy.httpHost, "lower");
    EXPECT_EQ(proxy.httpPort, 1);
    EXPECT_EQ(proxy.httpsHost, "secure");
    EXPECT_EQ(proxy.httpsPort, 3);
    EXPECT_EQ(proxy.noProxy, "localhost,127.0.0.1");
}

TEST(ProxyTest, NothingSetMeansDisabled)
{
    ScopedEnv a("http_proxy", nullptr);
    ScopedEnv b("HTTP_PROXY", nullptr);
    ScopedEnv c("https_proxy", nullptr);
    ScopedEnv d("HTTPS_PROXY", nullptr);
    const platform::EnvironmentProxy proxy = platform::readEnvironmentProxy();
    EXPECT_FALSE(proxy.enabled);
    EXPECT_TRUE(proxy.httpHost.empty());
    EXPECT_EQ(proxy.httpPort, 0);
}

} // namespace
