/*
 * Checks how downloaderSettingsFrom builds DownloaderSettings from a Preferences object and the
 * process environment. Stored fields are expected to come over unchanged, the body limit to stay
 * at its default, and the http_proxy address to arrive split into host and port.
 */
#include <gtest/gtest.h>

#include "app/check/DownloaderSettings.h"
#include "app/store/Preferences.h"
#include "common/ScopedEnv.h"

using hwtest::ScopedEnv;

TEST(DownloaderSettingsTest, FilledFromPreferencesAndEnvironment)
{
    ScopedEnv http("http_proxy", "http://proxy.test:3128");
    // The upper-case variable is overridden too, so a proxy set on the machine running the test
    // cannot decide the result.
    ScopedEnv httpUpper("HTTP_PROXY", nullptr);
    Preferences p;
    p.downloader_user_agent = "Agent/1";
    p.downloader_referrer = "http://referrer.test/";
    p.dl_total_timeout = 17;
    p.dl_read_timeout = 13;
    p.proxy_username = "pu";
    p.proxy_password = "pp";
    p.custom_proxy_host = "custom.test";
    p.custom_proxy_port = 8080;
    p.ca_file = "/tmp/ca.pem";
    DownloaderSettings s = downloaderSettingsFrom(p);
    EXPECT_EQ(s.downloader_user_agent, "Agent/1");
    EXPECT_EQ(s.downloader_referrer, "http://referrer.test/");
    EXPECT_EQ(s.dl_total_timeout, 17);
    EXPECT_EQ(s.dl_read_timeout, 13);
    EXPECT_EQ(s.proxy_username, "pu");
    EXPECT_EQ(s.proxy_password, "pp");
    EXPECT_EQ(s.custom_proxy_host, "custom.test");
    EXPECT_EQ(s.custom_proxy_port, 8080);
    EXPECT_EQ(s.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(s.maxBodySize, DownloaderSettings::defaultMaxBodySize);
    EXPECT_TRUE(s.systemProxy.enabled);
    EXPECT_EQ(s.systemProxy.httpServer, "proxy.test");
    EXPECT_EQ(s.systemProxy.httpPort, 3128);
}
