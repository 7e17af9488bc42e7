// Which proxy a download goes through: the system proxy (its https entry for https URLs, its
// bypass list), the custom proxy that replaces it, proxy Basic authentication (from Setup or
// from the proxy variable), what a refused proxy login says, and that libcurl's own reading of
// the proxy environment never decides.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DownloaderFixture.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

using hwtest::closedPort;
using hwtest::DownloaderFixture;
using hwtest::Fetch;

class DownloaderProxyTest : public DownloaderFixture {};

TEST_F(DownloaderProxyTest, ProxyRules)
{
    const int proxy = server().proxyPort();
    const int dead = closedPort();
    const std::string local = "127.0.0.1";
    // The custom proxy of Setup.
    auto custom = [&](DownloaderSettings& s) {
        s.custom_proxy_host = local;
        s.custom_proxy_port = proxy;
    };
    // The custom proxy over a system proxy that leads nowhere and whose variable names a login.
    auto customOverVariableLogin = [&](DownloaderSettings& s) {
        s.systemProxy = {true, local, dead, local, dead, ""};
        s.systemProxyLogin = {"vu", "vp", "vu", "vp"};
        custom(s);
    };
    struct Case {
        const char* what;
        bool https;
        std::function<void(DownloaderSettings&)> set;
        bool viaProxy;
        const char* proxyAuthorization; // nullptr: none
    } cases[] = {
        {"custom proxy, http", false, custom, true, nullptr},
        {"custom proxy, https tunnel", true, custom, true, nullptr},
        {"custom proxy replaces an enabled system proxy", false,
         [&](DownloaderSettings& s) {
             s.systemProxy = {true, local, dead, local, dead, ""};
             custom(s);
         },
         true, nullptr},
        {"system proxy, http entry", false,
         [&](DownloaderSettings& s) { s.systemProxy = {true, local, proxy, "", 0, ""}; }, true, nullptr},
        {"system proxy, https URL takes the https entry", true,
         [&](DownloaderSettings& s) { s.systemProxy = {true, local, dead, local, proxy, ""}; }, true, nullptr},
        {"system proxy, empty https entry means direct", true,
         [&](DownloaderSettings& s) { s.systemProxy = {true, local, proxy, "", 0, ""}; }, false, nullptr},
        {"system proxy disabled", false,
         [&](DownloaderSettings& s) { s.systemProxy = {false, local, dead, local, dead, ""}; }, false, nullptr},
        {"system proxy bypass list", false,
         [&](DownloaderSettings& s) { s.systemProxy = {true, local, dead, "", 0, "localhost,127.0.0.1"}; }, false,
         nullptr},
        {"custom proxy ignores the system bypass list", false,
         [&](DownloaderSettings& s) {
             s.systemProxy = {true, local, dead, "", 0, "127.0.0.1"};
             custom(s);
         },
         true, nullptr},
        {"proxy credentials, http", false,
         [&](DownloaderSettings& s) {
             custom(s);
             s.proxy_username = "pu";
             s.proxy_password = "pp";
         },
         true, "Basic cHU6cHA="},
        {"proxy credentials, https tunnel", true,
         [&](DownloaderSettings& s) {
             s.systemProxy = {true, "", 0, local, proxy, ""};
             s.proxy_username = "pu";
             s.proxy_password = "pp";
         },
         true, "Basic cHU6cHA="},
        {"system proxy entry, the login of its variable", false,
         [&](DownloaderSettings& s) {
             s.systemProxy = {true, local, proxy, "", 0, ""};
             s.systemProxyLogin = {"vu", "vp", "", ""};
         },
         true, "Basic dnU6dnA="},
        {"custom proxy gets no login of the proxy variable", false, customOverVariableLogin, true, nullptr},
        {"custom proxy gets no login of the proxy variable, https tunnel", true, customOverVariableLogin, true,
         nullptr},
        {"custom proxy gets Setup's login, not the variable's", false,
         [&](DownloaderSettings& s) {
             customOverVariableLogin(s);
             s.proxy_username = "pu";
             s.proxy_password = "pp";
         },
         true, "Basic cHU6cHA="},
        {"no proxy user name, no proxy credentials", false,
         [&](DownloaderSettings& s) {
             custom(s);
             s.proxy_password = "pp";
         },
         true, nullptr},
    };
    // A proxy in the environment must not matter: only the settings decide.
    std::string deadProxy = "http://127.0.0.1:" + std::to_string(dead);
    hwtest::ScopedEnv e1("http_proxy", deadProxy.c_str()), e2("https_proxy", deadProxy.c_str()),
        e3("HTTPS_PROXY", deadProxy.c_str()), e4("ALL_PROXY", deadProxy.c_str()), e5("all_proxy", deadProxy.c_str()),
        e6("no_proxy", nullptr), e7("NO_PROXY", "*");

    // Each case is the first download of a worker thread of its own: a thread keeps its
    // connections, and a tunnel kept from an earlier case would carry the request without the
    // CONNECT that shows which proxy was chosen.
    auto runCase = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        DownloaderSettings s = trusting();
        c.set(s);
        std::string url = c.https ? server().httpsUrl("/page") : server().url("/page");
        server().clearRecords();
        Fetch f = fetch(url, s);
        EXPECT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.body, fetch(server().url("/page")).body);

        std::vector<hwtest::RecordedRequest> seen;
        for (const auto& r : server().records()) {
            if (r.via == "proxy")
                seen.push_back(r);
        }
        if (!c.viaProxy) {
            EXPECT_TRUE(seen.empty());
            return;
        }
        ASSERT_EQ(seen.size(), 1u);
        if (c.https) {
            EXPECT_EQ(seen[0].method, "CONNECT");
            EXPECT_EQ(seen[0].target, "localhost:" + std::to_string(server().httpsPort()));
        } else {
            EXPECT_EQ(seen[0].method, "GET");
            EXPECT_EQ(seen[0].target, url);
        }
        if (c.proxyAuthorization) {
            EXPECT_EQ(seen[0].header("Proxy-Authorization"), c.proxyAuthorization);
        } else {
            EXPECT_FALSE(seen[0].hasHeader("Proxy-Authorization"));
        }
    };
    for (const Case& c : cases) {
        std::thread worker(runCase, std::cref(c));
        worker.join();
    }
}

TEST_F(DownloaderProxyTest, UnreachableProxyIsASocketError)
{
    DownloaderSettings s = quick();
    s.custom_proxy_host = "127.0.0.1";
    s.custom_proxy_port = closedPort();
    Fetch f = fetch(server().url("/page"), s);
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.socketError);
    EXPECT_EQ(f.statusCode, 0);
}

// A proxy that wants a login and does not get the right one answers 407, for a page fetched
// through it and for the tunnel of an https page alike: the error says that it was the proxy's
// login, with the code, and it is no network failure.
TEST_F(DownloaderProxyTest, ARefusedProxyLoginIsSaidSo)
{
    const std::string asked = "The proxy server requires a user name and password (error 407)";
    const std::string refused = "The proxy server refused the user name or password (error 407)";
    server().setProxyLogin("pu", "right-password");
    struct Case {
        const char* what;
        bool https;
        const char* user;
        const char* password;
        const std::string& error;
    } cases[] = {
        {"no login, http", false, "", "", asked},
        {"no login, https tunnel", true, "", "", asked},
        {"wrong password, http", false, "pu", "wrong", refused},
        {"wrong password, https tunnel", true, "pu", "wrong", refused},
        {"wrong user, http", false, "someone", "right-password", refused},
    };
    auto runCase = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        DownloaderSettings s = trusting();
        s.custom_proxy_host = "127.0.0.1";
        s.custom_proxy_port = server().authProxyPort();
        s.proxy_username = c.user;
        s.proxy_password = c.password;
        Fetch f = fetch(c.https ? server().httpsUrl("/page") : server().url("/page"), s);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.statusCode, 407);
        EXPECT_EQ(f.error, c.error);
        EXPECT_FALSE(f.socketError);
    };
    for (const Case& c : cases) {
        std::thread worker(runCase, std::cref(c));
        worker.join();
    }

    // The right login passes.
    DownloaderSettings s = trusting();
    s.custom_proxy_host = "127.0.0.1";
    s.custom_proxy_port = server().authProxyPort();
    s.proxy_username = "pu";
    s.proxy_password = "right-password";
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        Fetch f = fetch(https ? server().httpsUrl("/page") : server().url("/page"), s);
        EXPECT_TRUE(f.ok) << f.error;
    }
}

// A login inside http_proxy or https_proxy ("http://user:password@host:port", percent-encoded
// as in any URL) is the proxy login of that entry while Setup gives none; Setup's own login wins
// when it is set. The settings come from the preferences and the environment as a check takes
// them. No password reaches the debug log, neither in clear, nor encoded, nor as a credential.
TEST_F(DownloaderProxyTest, TheLoginInTheProxyVariableIsUsedUnlessSetupGivesOne)
{
    hwtest::TempDir logDir;
    setDebugLogFiles(logDir.file("hrwick.txt"), logDir.file("hrwick.1.txt"), logDir.file("hrwick.2.txt"));
    setDebugLogMask(0xFFFFFFFFu);

    const std::string proxy = "@127.0.0.1:" + std::to_string(server().authProxyPort());
    const std::string httpUser = "pr oxy@user", httpPassword = "p:ss/w%rd \xC3\xA9";
    const std::string httpsUser = "tunnel", httpsPassword = "Tunnel+Pw-77";
    const std::string httpVariable = "http://pr%20oxy%40user:p%3Ass%2Fw%25rd%20%C3%A9" + proxy + "/";
    const std::string httpsVariable = "http://tunnel:Tunnel+Pw-77" + proxy;
    hwtest::ScopedEnv e1("http_proxy", httpVariable.c_str()), e2("https_proxy", httpsVariable.c_str()),
        e3("HTTP_PROXY", nullptr), e4("HTTPS_PROXY", nullptr), e5("no_proxy", nullptr), e6("NO_PROXY", nullptr);

    struct Case {
        const char* what;
        bool https;
        std::string setupUser;
        std::string setupPassword;
        std::string acceptedUser; // the login the proxy takes
        std::string acceptedPassword;
        bool ok;
    } cases[] = {
        {"the login of http_proxy", false, "", "", httpUser, httpPassword, true},
        {"the login of https_proxy, for the tunnel", true, "", "", httpsUser, httpsPassword, true},
        {"Setup's login wins", false, "setup-user", "Setup-Pw-99", "setup-user", "Setup-Pw-99", true},
        {"Setup's login wins, for the tunnel", true, "setup-user", "Setup-Pw-99", "setup-user", "Setup-Pw-99", true},
        {"Setup's login wins also when the proxy refuses it", false, "setup-user", "Setup-Pw-99", httpUser,
         httpPassword, false},
    };
    auto runCase = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        server().setProxyLogin(c.acceptedUser, c.acceptedPassword);
        Preferences prefs;
        prefs.proxy_username = c.setupUser;
        prefs.proxy_password = c.setupPassword;
        prefs.dl_total_timeout = 10;
        DownloaderSettings s = downloaderSettingsFrom(prefs);
        s.ca_file = server().caFile();
        std::string url = c.https ? server().httpsUrl("/page") : server().url("/page");
        Fetch f = fetch(url, s);
        EXPECT_EQ(f.ok, c.ok) << f.error;
        if (c.ok)
            EXPECT_EQ(f.body, fetch(server().url("/page")).body);
        else
            EXPECT_EQ(f.error, "The proxy server refused the user name or password (error 407)");
    };
    for (const Case& c : cases) {
        std::thread worker(runCase, std::cref(c));
        worker.join();
    }

    setDebugLogMask(0);
    const std::string log = hwtest::readFile(logDir.file("hrwick.txt"));
    setDebugLogFiles("", "", "");
    EXPECT_NE(log.find("ProxyPassword: ***"), std::string::npos);
    const char* secrets[] = {
        "p:ss/w%rd",
        "p%3Ass%2Fw%25rd",
        "Tunnel+Pw-77",
        "Setup-Pw-99",
        "cHIgb3h5QHVzZXI6cDpzcy93JXJkIMOp", // base64 "pr oxy@user:p:ss/w%rd é"
        "dHVubmVsOlR1bm5lbCtQdy03Nw",       // base64 "tunnel:Tunnel+Pw-77"
        "c2V0dXAtdXNlcjpTZXR1cC1Qdy05OQ",   // base64 "setup-user:Setup-Pw-99"
    };
    for (const char* secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
}

// The password inside a proxy variable may hold raw ":" (and "@"): the login is split at its first
// ":" only. The proxy gets the whole login, the debug log names the user alone and no piece of the
// password, and a login with no user name before its first ":" is no login at all.
TEST_F(DownloaderProxyTest, ARawColonInTheProxyVariablesPasswordStaysInIt)
{
    hwtest::TempDir logDir;
    setDebugLogFiles(logDir.file("hrwick.txt"), logDir.file("hrwick.1.txt"), logDir.file("hrwick.2.txt"));
    setDebugLogMask(0xFFFFFFFFu);
    const std::string proxy = "@127.0.0.1:" + std::to_string(server().authProxyPort());
    const std::string asked = "The proxy server requires a user name and password (error 407)";
    struct Case {
        std::string variable;
        std::string user; // the login the proxy takes
        std::string password;
        std::vector<std::string> secrets; // pieces of the password
        bool ok;
    } cases[] = {
        {"http://pu:Kx7q:Colon-Pw-41" + proxy, "pu", "Kx7q:Colon-Pw-41", {"Kx7q", "Colon-Pw-41"}, true},
        {"http://pu:Jw3e:At@Pw:52" + proxy + "/", "pu", "Jw3e:At@Pw:52", {"Jw3e", "At@Pw"}, true},
        {"http://p%3Au:Hz5r::Pw-63" + proxy, "p:u", "Hz5r::Pw-63", {"Hz5r", "Pw-63"}, true},
        {"http://:Qm8t:Pw-74" + proxy, "", "Qm8t:Pw-74", {"Qm8t", "Pw-74"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        hwtest::ScopedEnv e1("http_proxy", c.variable.c_str()), e2("HTTP_PROXY", nullptr), e3("https_proxy", nullptr),
            e4("HTTPS_PROXY", nullptr), e5("no_proxy", nullptr), e6("NO_PROXY", nullptr);
        server().setProxyLogin(c.user, c.password);
        std::thread worker([&] {
            Preferences prefs;
            prefs.dl_total_timeout = 10;
            DownloaderSettings s = downloaderSettingsFrom(prefs);
            Fetch f = fetch(server().url("/page"), s);
            EXPECT_EQ(f.ok, c.ok) << f.error;
            if (!c.ok) {
                EXPECT_EQ(f.error, asked);
            }
        });
        worker.join();
    }

    setDebugLogMask(0);
    const std::string log = hwtest::readFile(logDir.file("hrwick.txt"));
    setDebugLogFiles("", "", "");
    EXPECT_NE(log.find("ProxyUsername: pu\n"), std::string::npos) << log.substr(0, 3000);
    EXPECT_NE(log.find("ProxyUsername: p:u\n"), std::string::npos);
    for (const Case& c : cases) {
        for (const std::string& secret : c.secrets) {
            SCOPED_TRACE(secret);
            EXPECT_EQ(log.find(secret), std::string::npos);
        }
    }
}

// A proxy set in Setup replaces the system proxy and its login: while Setup gives no login, it is
// sent none, not the login inside http_proxy or https_proxy, even when that login would pass.
TEST_F(DownloaderProxyTest, AProxySetInSetupIsNeverSentTheLoginOfTheProxyVariable)
{
    const int dead = closedPort();
    const std::string variable = "http://var-user:Var-Pw-31@127.0.0.1:" + std::to_string(dead);
    hwtest::ScopedEnv e1("http_proxy", variable.c_str()), e2("https_proxy", variable.c_str()),
        e3("HTTP_PROXY", nullptr), e4("HTTPS_PROXY", nullptr), e5("no_proxy", nullptr), e6("NO_PROXY", nullptr);
    server().setProxyLogin("var-user", "Var-Pw-31");
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https tunnel" : "http");
        std::thread worker([&] {
            Preferences prefs;
            prefs.custom_proxy_host = "127.0.0.1";
            prefs.custom_proxy_port = server().authProxyPort();
            prefs.dl_total_timeout = 10;
            DownloaderSettings s = downloaderSettingsFrom(prefs);
            s.ca_file = server().caFile();
            Fetch f = fetch(https ? server().httpsUrl("/page") : server().url("/page"), s);
            EXPECT_FALSE(f.ok);
            EXPECT_EQ(f.statusCode, 407);
            EXPECT_EQ(f.error, "The proxy server requires a user name and password (error 407)");
        });
        worker.join();
    }
}
