// The page style texts byte for byte, the proxy taken from the environment and the page view's
// script-error switch.

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/store/Configuration.h"
#include "app/store/ScriptErrorSwitch.h"
#include "app/util/UrlUtils.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

namespace {

const char* const MODERN = R"(<style type="text/css">
/* padding: top, right, bottom, left */
body
{
  background:#D0D0D0;
  margin:0;
  padding:10px 10px;
  text-align:left;
  font: 14px/18px "Trebuchet MS",Verdana,Arial,Sans-serif;
}
#main
{
  /* Main content 'window' */
  border:1px solid #000000;
  float:center;
  background:#ffffff;
  margin:0 0 0;
  padding:0 0 10px;
  color:#000000;
  font-size:100%;
}
#blog-title
{
  margin:0;
  padding:10px 10px 15px 10px;
  font-size:200%;
}
a:link
{
  color:#0030B0;
}
a:visited
{
  color:#606060;
}
a:hover
{
  color:#3060C0;
}
a img
{
  border-width:0;
}
.post
{
  padding:10px 10px 10px 10px;
}
.post-title
{
  margin:0;
  padding:0;
  font-size:110%;
  display:block;
  color:#F03030;
}
.post-title-changed
{
  margin:0;
  padding:0;
  font-size:110%;
  display:block;
  color:#F03030;
  padding:0 0 0 10px;
  border-left:8px solid #FFFF00;
}
a.title-link
{
  text-decoration:none;
  display:block;
}
a.title-link:hover
{
  background-color:#E0E0E0;
  color:#000;
}
.post-body
{
  padding:10px 0px 0px 0px;
}
.post-body-changed
{
  padding:10 0 0 10px;
  border-left:8px solid #FFFF00;
}
.post p
{
  margin:0 0 .75em;
}
p.post-footer
{
  margin:0;
  padding:4px 14px 20px 0px;
  border-bottom:1px dotted #E0E0E0;
  font-size:100%;
  line-height:1.5em;
  color:#000060;
  text-align:left;
}
.post img
{
  margin:0 0 5px 0;
  padding:4px;
  border:1px solid #C0C0C0;
}
blockquote
{
  margin:.75em 0;
  padding:5px 15px;
  color:#666;
}
.post blockquote p
{
  margin:.5em 0;
}
</style>
)";

const char* const OLD = R"(<style type="text/css">
body
{
  background:#D0D0D0;
  margin:0;
  padding:10px 10px;
  text-align:center;
  font:x-small/1.5em "Trebuchet MS",Verdana,Arial,Sans-serif;
  font-size:small;
}
#main
{
  border:1px solid #000000;
  float:left;
  background:#ffffff;
  margin:0 0 0;
  padding:0 0 10px;
  color:#000000;
  font-size:100%;
  line-height:1.5em;
}
#blog-title
{
  margin:0;
  padding:10px 30px 5px;
  font-size:200%;
  line-height:1.2em;
}
a:link
{
  color:#0030B0;
}
a:visited
{
  color:#606060;
}
a:hover
{
  color:#3060C0;
}
a img
{
  border-width:0;
}
.post
{
  margin: 0.3em 14px 27px;
  padding:0 0;
  border:1px solid #B0B0B0;
  border-width:1px 0;
}
.post-title
{
  margin:0;
  font-size:135%;
  line-height:1.5em;
  display:block;
  border:1px solid #B0B0B0;
  border-width:0 1px 1px;
  padding:2px 14px 2px 29px;
  color:#303030;
}
.post-title-changed
{
  background:#FFFF00;
  margin:0;
  font-size:135%;
  line-height:1.5em;
  display:block;
  border:1px solid #B0B0B0;
  border-width:0 1px 1px;
  padding:2px 14px 2px 29px;
  color:#333;
}
a.title-link
{
  text-decoration:none;
  display:block;
}
a.title-link:hover
{
  background-color:#E0E0E0;
  color:#000;
}
.post-body
{
  border:1px solid #B0B0B0;
  border-width:0 1px 1px;
  border-bottom-color:#F0F0F0;
  padding:10px 14px 1px 29px;
}
.post-body-changed
{
  background:#FFFF00;
  border:1px solid #B0B0B0;
  border-width:0 1px 1px;
  border-bottom-color:#F0F0F0;
  padding:10px 14px 1px 29px;
}
.post p
{
  margin:0 0 .75em;
}
p.post-footer
{
  background:#E0E0E0;
  margin:0;
  padding:2px 14px 2px 29px;
  border:1px solid #B0B0B0;
  border-width:1px;
  border-bottom:1px solid #E0E0E0;
  font-size:100%;
  line-height:1.5em;
  color:#606060;
  text-align:right;
}
.post img
{
  margin:0 0 5px 0;
  padding:4px;
  border:1px solid #C0C0C0;
}
blockquote
{
  margin:.75em 0;
  border:1px solid #C0C0C0;
  border-width:1px 0;
  padding:5px 15px;
  color:#666;
}
.post blockquote p
{
  margin:.5em 0;
}
pre
{
  margin:0;
  font-size:65%;
  margin: 0;
  padding: 0;
  color:#303030;
  line-height:1.0em;
}
</style>
)";

TEST(PageStyle, BuiltInStylesByteForByte)
{
    Configuration config{StoreFolders{}};
    struct Case {
        int id;
        std::string expected;
    };
    const Case cases[] = {{0, hwtest::withCrLf(MODERN)}, {1, hwtest::withCrLf(OLD)}, {5, hwtest::withCrLf(MODERN)}, {-1, hwtest::withCrLf(MODERN)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        config.Pref.blog_css_id = c.id;
        EXPECT_EQ(config.getPageCss(), c.expected);
    }
    EXPECT_EQ(Configuration::getDefaultPageCss().rfind("%3Cstyle%20type%3D%22text%2Fcss%22%3E%0D%0A", 0), 0u);
    EXPECT_EQ(Configuration::getDefaultPageCss().find('+'), std::string::npos);
    EXPECT_EQ(urlDecode(Configuration::getCenteredPageCss()), hwtest::withCrLf(OLD));
}

TEST(PageStyle, CustomStyleComesBackUnchanged)
{
    Configuration config{StoreFolders{}};
    config.Pref.blog_css_id = 2;
    for (const char* css : {"", "a+b { width: 50%; }\r\n/* x */\n", "0"}) {
        SCOPED_TRACE(css);
        config.Pref.blog_css = css;
        EXPECT_EQ(config.getCustomPageCss(), css);
        EXPECT_EQ(config.getPageCss(), css);
    }
}

TEST(PageStyle, HighlightText)
{
    EXPECT_EQ(Configuration::getHighlightCss(),
              "<style type=\"text/css\">div.hrwick_c{background-color:#FFFF00;color:#800000;display:inline;}\n"
              "body {background:#D0D0D0;margin:0;padding:10px 10px;text-align:left;font: 14px/18px \"Trebuchet "
              "MS\",Verdana,Arial,Sans-serif;}\n#main {border:1px solid #000000;float:center;background:#ffffff;"
              "margin:0 0 0;padding:10px 10px 10px 10px;color:#000000;font-size:100%;}</style><style "
              "type=\"text/css\">div.hrwick_r{background-color:#FFFF00;color:#FF0000;text-decoration:line-through;"
              "display:inline;}</style>");
}

// Removes every proxy variable, then sets `values`, for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            m_set.push_back(std::make_unique<hwtest::ScopedEnv>(name, nullptr));
        for (const auto& [name, value] : values)
            m_set.push_back(std::make_unique<hwtest::ScopedEnv>(name, value));
    }
    ~ScopedEnvironment()
    {
        while (!m_set.empty()) // latest first, so a variable set twice gets its first value back
            m_set.pop_back();
    }

private:
    std::vector<std::unique_ptr<hwtest::ScopedEnv>> m_set;
};

TEST(SystemProxy, TakenFromTheEnvironment)
{
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> env;
        bool enabled;
        const char* httpHost;
        int httpPort;
        const char* httpsHost;
        int httpsPort;
        const char* noProxy;
    };
    const Case cases[] = {
        {{}, false, "", 0, "", 0, ""},
        {{{"http_proxy", "http://proxy.test:8080"}}, true, "proxy.test", 8080, "", 0, ""},
        {{{"HTTP_PROXY", "proxy.test:3128"}, {"HTTPS_PROXY", "https://other.test:8443/"}},
         true, "proxy.test", 3128, "other.test", 8443, ""},
        {{{"http_proxy", "http://user:secret@p.test"}, {"no_proxy", "localhost,.local"}},
         true, "p.test", 0, "", 0, "localhost,.local"},
        {{{"http_proxy", "lower.test:1"}, {"HTTP_PROXY", "upper.test:2"}}, true, "lower.test", 1, "", 0, ""},
        {{{"https_proxy", "[::1]:9000"}}, true, "", 0, "[::1]", 9000, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment env(c.env);
        Configuration config{StoreFolders{}};
        SCOPED_TRACE(c.httpHost + std::string("|") + c.httpsHost);
        config.readSystemProxy();
        EXPECT_EQ(config.systemProxyEnabled, c.enabled);
        EXPECT_EQ(config.systemProxyHttpHost, c.httpHost);
        EXPECT_EQ(config.systemProxyHttpPort, c.httpPort);
        EXPECT_EQ(config.systemProxyHttpsHost, c.httpsHost);
        EXPECT_EQ(config.systemProxyHttpsPort, c.httpsPort);
        EXPECT_EQ(config.systemProxyNoProxy, c.noProxy);
    }
}

TEST(ScriptErrors, SwitchTurnsOnButNeverOff)
{
    Configuration config{StoreFolders{}};
    setIgnoreScriptErrors(false);
    config.Pref.ignore_javascript_errors = false;
    config.disableScriptErrors();
    EXPECT_FALSE(ignoreScriptErrors());
    config.Pref.ignore_javascript_errors = true;
    config.disableScriptErrors();
    EXPECT_TRUE(ignoreScriptErrors());
    config.Pref.ignore_javascript_errors = false;
    config.disableScriptErrors();
    EXPECT_TRUE(ignoreScriptErrors());
    setIgnoreScriptErrors(false);
}

} // namespace

TEST(ExtraCaFile, TakenFromTheEnvironmentAtStart)
{
    {
        ScopedEnvironment env({{"HARROWICK_CA_FILE", "/etc/test-ca.pem"}});
        Configuration config{StoreFolders{}};
        config.setStartupPreferences();
        EXPECT_EQ(config.Pref.ca_file, "/etc/test-ca.pem");
    }
    unsetenv("HARROWICK_CA_FILE");
    Configuration config{StoreFolders{}};
    config.setStartupPreferences();
    EXPECT_EQ(config.Pref.ca_file, "");
}
