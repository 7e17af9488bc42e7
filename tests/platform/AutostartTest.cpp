/*
 * Checks how an autostart entry is built, written, found and removed. The Exec line is compared as
 * plain text; the other tests point the configuration variables at a temporary folder, so real
 * entries are left alone.
 */
#include "platform/Autostart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

using hwtest::ScopedEnv;

namespace {

TEST(AutostartTest, ExecLineQuotesAndEscapes)
{
    // In the third row the quote, dollar sign, backquotes and backslash each get a backslash, and
    // the percent sign is doubled, since a single one starts a field code in an Exec line. Empty
    // parameters leave no space after the closing quote.
    const struct { const char* program; const char* params; const char* exec; } cases[] = {
        {"/usr/bin/harrowick", "minimized", "\"/usr/bin/harrowick\" minimized"},
        {"/opt/My Apps/harrowick", "", "\"/opt/My Apps/harrowick\""},
        {"/a\"b/$x`y`\\z%1", "minimized", "\"/a\\\"b/\\$x\\`y\\`\\\\z%%1\" minimized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(platform::autostartExecLine(c.program, c.params), c.exec);
    }
}

TEST(AutostartTest, WritesAndRemovesTheFile)
{
    hwtest::TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string path = dir.path() + "/autostart/harrowick.desktop";
    EXPECT_EQ(platform::autostartFilePath("harrowick"), path);

    std::string error;
    ASSERT_TRUE(platform::writeAutostartFile("harrowick", "Harrowick", "/usr/bin/harrowick", "minimized", &error))
        << error;
    const std::string content = hwtest::readFile(path);
    EXPECT_EQ(content.rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides make this match a whole line, so extra text after the
    // parameters would fail.
    EXPECT_NE(content.find("\nExec=\"/usr/bin/harrowick\" minimized\n"), std::string::npos);
    EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(content.find("\nName=Harrowick\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Written over the first entry, which must be replaced without an error.
    ASSERT_TRUE(platform::writeAutostartFile("harrowick", "Harrowick", "/opt/h", "", &error));
    EXPECT_NE(hwtest::readFile(path).find("\nExec=\"/opt/h\"\n"), std::string::npos);

    EXPECT_TRUE(platform::removeAutostartFile("harrowick"));
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(platform::removeAutostartFile("harrowick")); // missing is fine
}

TEST(AutostartTest, DefaultsToHomeConfig)
{
    hwtest::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    // The test program's main sets this variable for the whole run, so HOME decides only once it
    // is out of the way.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::autostartFilePath("harrowick"), dir.path() + "/.config/autostart/harrowick.desktop");
}

TEST(AutostartTest, UnwritableFolderIsReported)
{
    hwtest::TempDir dir;
    // A plain file under the folder's name blocks the write even for root, whom permission bits
    // would not stop.
    ASSERT_TRUE(hwtest::writeFile(dir.file("autostart"), "a file, not a folder"));
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    std::string error;
    EXPECT_FALSE(platform::writeAutostartFile("harrowick", "Harrowick", "/usr/bin/harrowick", "minimized", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
