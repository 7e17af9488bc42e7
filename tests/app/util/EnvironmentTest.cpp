/*
 * Checks how the program deals with its surroundings: user folders, screens, system version,
 * autostart entries and shortcut files. The placement and version functions receive their input as
 * arguments, so tables of cases cover them without a real screen. The folder and autostart tests
 * rely on the environment variables pointing into a temporary folder. The file search tests build
 * their own small tree through the fixture's make().
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/util/Autostart.h"
#include "app/util/FileSearch.h"
#include "app/util/MonitorPlacement.h"
#include "app/util/OsVersion.h"
#include "app/util/ShellFolders.h"
#include "common/TestEnv.h"
#include "platform/Folders.h"

namespace {

TEST(ShellFoldersTest, CodesMapToXdgFolders)
{
    // The test main has pointed HOME and the XDG variables into a temporary folder.
    const std::string home = std::getenv("HOME");
    std::string out = "unchanged";
    ASSERT_TRUE(getSpecialFolder(SPECIAL_FOLDER_APPDATA, out));
    EXPECT_EQ(out, std::string(std::getenv("XDG_DATA_HOME")) + "/");
    ASSERT_TRUE(getSpecialFolder(SPECIAL_FOLDER_DOCUMENTS, out));
    EXPECT_EQ(out, home + "/Documents/");
    // A code without a folder must return false and leave the caller's string alone, so a known
    // value is put in first.
    out = "unchanged";
    for (int code : {1, 3, 5, int(SPECIAL_FOLDER_FAVORITES), 99}) {
        EXPECT_FALSE(getSpecialFolder(code, out)) << code;
        EXPECT_EQ(out, "unchanged");
    }
}

TEST(ShellFoldersTest, TempPathIsThePrivateUserFolder)
{
    const std::string temp = getTempPath();
    EXPECT_EQ(temp, platform::userDataFolder() + "/");
    struct stat st{};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    // The folder must exist after the call and be open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string out;
    getTempPath(out);
    EXPECT_EQ(out, temp);
}

TEST(ShellFoldersTest, BrowseForFolderUsesInstalledPicker)
{
    std::string out = "old";
    EXPECT_FALSE(browseForFolder(out)); // no picker installed
    setFolderBrowser([](std::string& chosen) { chosen = "/srv/pages"; return true; });
    EXPECT_TRUE(browseForFolder(out));
    EXPECT_EQ(out, "/srv/pages");
    // A picker that returns false, as on cancel, must not disturb the earlier choice.
    setFolderBrowser([](std::string&) { return false; });
    out = "old";
    EXPECT_FALSE(browseForFolder(out));
    EXPECT_EQ(out, "old");
    // The picker is process-wide, so it is taken out again for later tests.
    setFolderBrowser(nullptr);
}

struct PlacementCase {
    const char* name;
    ScreenRect form;
    std::vector<ScreenRect> monitors;
    int mouseX, mouseY;
    ScreenRect expected;
};

TEST(MonitorPlacementTest, Table)
{
    const ScreenRect primary{0, 0, 1920, 1080};
    const ScreenRect right{1920, 0, 1280, 1024};
    // Coordinates grow to the right and downwards. Below the bottom, 1200 - 1080 gives 120. Far
    // below, 1150 - 1080 gives 70, but 70 + 1050 passes 1080, so the top becomes 20. Above, -900 +
    // 1080 gives 180. A form that is too large is cut to the monitor less 20 on both sides, such
    // as 1920 - 40 = 1880. Without monitors the size is kept and only the position is set.
    const PlacementCase cases[] = {
        {"fits on primary", {100, 100, 800, 600}, {primary}, 500, 500, {100, 100, 800, 600}},
        {"exactly the monitor: moved right by 20 and 40 narrower", {0, 0, 1920, 1080}, {primary}, 500, 500,
         {20, 0, 1880, 1080}},
        {"below the bottom: up one monitor height", {100, 1200, 800, 600}, {primary}, 500, 500,
         {100, 120, 800, 600}},
        {"far below: up one monitor height, then top to 20", {100, 1150, 800, 1050}, {primary}, 500, 500,
         {100, 20, 800, 1050}},
        {"above the monitor: down one monitor height", {100, -900, 800, 600}, {primary}, 500, 500,
         {100, 180, 800, 600}},
        {"mouse on second monitor: moved over by its width", {100, 100, 800, 600}, {primary, right}, 2000, 500,
         {1920 + 20, 100, 800, 600}},
        {"too tall: shrunk", {100, 100, 800, 1500}, {primary}, 500, 500, {100, 20, 800, 1080 - 20 - 20}},
        {"too wide: shrunk", {100, 100, 2500, 600}, {primary}, 500, 500, {20, 100, 1920 - 20 - 20, 600}},
        {"mouse at 0,0 matches nothing: fallback to the first above the form", {100, 100, 800, 600},
         {primary, right}, 0, 0, {100, 100, 800, 600}},
        {"no monitors", {500, 500, 800, 600}, {}, 0, 0, {20, 20, 800, 600}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect r = placeOnActiveMonitor(c.form, c.monitors, c.mouseX, c.mouseY);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(MonitorPlacementTest, FirstPlacementIsCentredInsideTheWorkArea)
{
    struct Case {
        const char* name;
        int width, height;
        ScreenRect area;
        ScreenRect expected;
    };
    // The window manager's title bar takes 32 pixels above the window; 20 are kept on each side.
    const Case cases[] = {
        {"fits: centred, its title bar inside", 767, 620, {0, 0, 1280, 1000}, {256, 206, 767, 620}},
        {"a panel above the work area", 767, 620, {0, 32, 1280, 968}, {256, 222, 767, 620}},
        {"too tall for a small screen: shrunk", 767, 620, {0, 0, 1024, 568}, {128, 52, 767, 496}},
        {"too wide: shrunk", 1500, 400, {100, 0, 1024, 768}, {120, 200, 984, 400}},
        {"a second screen", 767, 620, {1920, 0, 1280, 1000}, {2176, 206, 767, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect r = firstPlacement(c.width, c.height, c.area);
        EXPECT_EQ(r, c.expected) << r.left << "," << r.top << " " << r.width << "x" << r.height;
        // These bounds must hold in every case; the first includes the title bar above the window.
        EXPECT_GE(r.top - 32, c.area.top);
        EXPECT_LE(r.top + r.height, c.area.top + c.area.height);
        EXPECT_GE(r.left, c.area.left);
        EXPECT_LE(r.left + r.width, c.area.left + c.area.width);
    }
}

TEST(MonitorPlacementTest, CentredPlacementStaysInsideTheWorkArea)
{
    const ScreenRect area{0, 24, 1280, 776};
    const struct {
        const char* name;
        ScreenRect over;
        ScreenRect expected;
    } cases[] = {
        {"centred on the window", {100, 100, 800, 600}, {300, 250, 400, 300}},
        {"centred on the work area", area, {440, 262, 400, 300}},
        {"a window off the right edge", {1100, 100, 800, 600}, {880, 250, 400, 300}},
        {"a window above the top: room for the title bar", {100, -300, 800, 400}, {300, 56, 400, 300}},
        {"a window below the bottom", {100, 700, 800, 600}, {300, 500, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect r = centredPlacement(400, 300, c.over, area);
        EXPECT_EQ(r, c.expected) << r.left << "," << r.top << " " << r.width << "x" << r.height;
    }
}

TEST(OsVersionTest, ComposedText)
{
    const char* debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    // PRETTY_NAME wins over NAME with VERSION, and either kind of quote is removed. An empty
    // kernel name drops the release and machine as well, and the comma appears only between two
    // parts. ID alone is not enough to name a system.
    const struct { const char* osRelease; const char* kernel; const char* expected; } cases[] = {
        {debian, "Linux", "Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64"},
        {debian, "", "Debian GNU/Linux 12 (bookworm)"},
        {"", "Linux", "Linux 6.1.0 x86_64"},
        {"NAME=Arch\nVERSION='rolling'\n", "Linux", "Arch rolling, Linux 6.1.0 x86_64"},
        {"ID=x\n", "", "Could not determine OS version"},
        {"", "", "Could not determine OS version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(composeOSVersionText(c.osRelease, c.kernel, "6.1.0", "x86_64"), c.expected);
    }
}

TEST(OsVersionTest, ThisSystemIsKnown)
{
    std::string text;
    EXPECT_EQ(getOSVersionText(text), OS_CODE_LINUX);
    // A distribution's name need not contain "Linux", but the kernel part does.
    EXPECT_NE(text.find("Linux"), std::string::npos) << text;
}

TEST(AutostartEntryTest, WritesTheProgramWithItsParameters)
{
    const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/harrowick.desktop";
    ASSERT_TRUE(setAutostart(true, "Harrowick", "minimized"));
    const std::string content = hwtest::readFile(path);
    // The leading line feed ties Exec to the start of a line. The quotes keep a path with spaces
    // in one piece.
    EXPECT_NE(content.find("\nExec=\"" + platform::executablePath() + "\" minimized\n"), std::string::npos)
        << content;
    EXPECT_FALSE(setAutostart(false, "Harrowick", "minimized"));
    removeAutostart("Harrowick");
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    removeAutostart("Harrowick"); // nothing left: no error
    ASSERT_TRUE(setAutostart(true, "../../evil", ""));
    // Each of the six dots and slashes in "../../" becomes an underscore, so the name cannot lead
    // out of the autostart folder.
    EXPECT_EQ(access((std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/______evil.desktop").c_str(), F_OK), 0);
}

class FileSearchTest : public ::testing::Test {
protected:
    // Creates the parent folders too, so a test can name a nested file directly. The full path is
    // returned for comparison with search results.
    std::string make(const std::string& relative, const std::string& content = "x")
    {
        const std::string path = m_dir.file(relative);
        platform::makeFolders(path.substr(0, path.rfind('/')), 0700);
        hwtest::writeFile(path, content);
        return path;
    }
    hwtest::TempDir m_dir;
};

TEST_F(FileSearchTest, FindsMatchingFilesAtAnyDepth)
{
    const std::string a = make("a.url");
    const std::string b = make("sub/b.url");
    const std::string c = make("sub/deeper/c.url");
    make("upper.URL");
    make("sub/notes.txt");
    // The earlier entry shows that results are appended to the list, not put in its place. The
    // name upper.URL must be missing, as the pattern respects case.
    std::vector<std::string> found = {"kept"};
    findFilesRecursive(m_dir.path(), "*.url", found);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], "kept");
    std::vector<std::string> rest(found.begin() + 1, found.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{a, b, c}));
}

TEST_F(FileSearchTest, WalksInNameOrderAndListsRegularFilesOnly)
{
    // Files are created out of order, so the expected sequence cannot come from creation order.
    // Folders and files are sorted together: inner comes before x.url.
    make("two/y.url");
    make("one/x.url");
    make("one/inner/z.url");
    make("b.url");
    make("a.url");
    make("target.txt", "URL=http://outside/\n");
    // The link points to a regular file and has a matching name, yet it must not be listed.
    ASSERT_EQ(symlink(m_dir.file("target.txt").c_str(), m_dir.file("link.url").c_str()), 0);
    ASSERT_EQ(mkfifo(m_dir.file("pipe.url").c_str(), 0600), 0);
    std::vector<std::string> found;
    findFilesRecursive(m_dir.path(), "*.url", found);
    // Avoids a double slash if the folder's path already ends in one.
    const std::string base = m_dir.path() + (m_dir.path().back() == '/' ? "" : "/");
    EXPECT_EQ(found, (std::vector<std::string>{base + "a.url", base + "b.url", base + "one/inner/z.url",
                                               base + "one/x.url", base + "two/y.url"}));
    // A pipe named like a shortcut is neither waited on nor read.
    EXPECT_EQ(readUrlFromShortcut(m_dir.file("pipe.url")), "");
}

TEST_F(FileSearchTest, EmptyMissingAndLoopingFolders)
{
    std::vector<std::string> found;
    findFilesRecursive("", "*", found);
    findFilesRecursive(m_dir.file("missing"), "*", found);
    EXPECT_TRUE(found.empty());
    make("loop/f.url");
    // The link leads back to its own parent. Following it would find f.url again at each level, so
    // exactly one result proves it is not entered.
    ASSERT_EQ(symlink(m_dir.file("loop").c_str(), m_dir.file("loop/back").c_str()), 0);
    findFilesRecursive(m_dir.path(), "*.url", found);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(FileSearchTest, ReadUrlFromShortcut)
{
    // The first "URL=" in the text counts, wherever it stands in a line and in either case, which
    // is why BASEURL gives the base address. Spaces and line ends around the address are removed,
    // while its own capitals stay. Neither a late key nor a long address may be cut off.
    const struct { const char* name; std::string content; std::string url; } cases[] = {
        {"plain", "[InternetShortcut]\r\nURL=http://Example.com/Page\r\n", "http://Example.com/Page"},
        {"baseurl first", "[DEFAULT]\nBASEURL=http://base/\n[InternetShortcut]\nURL=http://real/\n", "http://base/"},
        {"lower case key", "url=  http://x/  \n", "http://x/"},
        {"none", "[InternetShortcut]\nIconIndex=0\n", ""},
        {"desktop link", "[Desktop Entry]\nType=Link\nURL=https://d/\n", "https://d/"},
        {"key beyond 254", std::string(300, 'a') + "URL=http://late/\n", "http://late/"},
        {"long address whole", "URL=http://long.test/" + std::string(400, 'p') + "\r\n",
         "http://long.test/" + std::string(400, 'p')},
        {"no line feed at the end", "URL=http://last/", "http://last/"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readUrlFromShortcut(make(std::string(c.name) + ".url", c.content)), c.url);
    }
    EXPECT_EQ(readUrlFromShortcut(""), "");
    EXPECT_EQ(readUrlFromShortcut(m_dir.file("missing.url")), "");
    EXPECT_EQ(readUrlFromShortcut(m_dir.path()), ""); // a folder
    // The file exceeds the limit by the 16 bytes of its first line. It is refused as a whole,
    // although a valid address stands at the very start.
    const std::string big = make("big.url", "URL=http://big/\n" + std::string(MAX_SHORTCUT_FILE_SIZE, 'x'));
    EXPECT_EQ(readUrlFromShortcut(big), "");
}

} // namespace
