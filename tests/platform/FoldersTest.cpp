/*
 * Checks where the program looks for its data, configuration, documents, temporary and program
 * folders, and how it creates the data folder. Most tests set the environment variables for one
 * scope, ask for a folder and compare the path, which shows that each call follows the current
 * environment. The last test runs a child process to see how the path of a replaced program is
 * read.
 */
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "common/ChildProcess.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"

using hwtest::ScopedEnv;

namespace {

// Gives the permission bits with setuid, setgid and sticky, or 0 when the path cannot be read, so
// a missing folder never passes for one with mode 0700.
mode_t modeOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST(FoldersTest, UserDataFolderFollowsXdgDataHome)
{
    hwtest::TempDir dir;
    {
        ScopedEnv data("XDG_DATA_HOME", (dir.path() + "/data/").c_str());
        EXPECT_EQ(platform::userDataFolder(), dir.path() + "/data/Harrowick");
    }
    // Unset, empty and relative values must all fall back to the folder under HOME. The cast gives
    // the list one element type, which a bare nullptr beside string literals would not allow.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv home("HOME", dir.path().c_str());
        ScopedEnv data("XDG_DATA_HOME", value);
        EXPECT_EQ(platform::userDataFolder(), dir.path() + "/.local/share/Harrowick");
    }
}

TEST(FoldersTest, XdgBaseFoldersFollowTheirVariables)
{
    hwtest::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    struct Case {
        const char* variable;
        std::string (*folder)();
        const char* fallback;
    } cases[] = {
        {"XDG_DATA_HOME", platform::dataHomeFolder, "/.local/share"},
        {"XDG_CONFIG_HOME", platform::configHomeFolder, "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            // Both trailing slashes must go: "/base//" is returned as "/base".
            ScopedEnv set(c.variable, (dir.path() + "/base//").c_str());
            EXPECT_EQ(c.folder(), dir.path() + "/base");
        }
        for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path"}) {
            ScopedEnv set(c.variable, value);
            EXPECT_EQ(c.folder(), dir.path() + c.fallback);
        }
    }
}

TEST(FoldersTest, EnsureUserDataFolderCreatesPrivateFolder)
{
    hwtest::TempDir dir;
    // Neither "a" nor "b" exists yet, so the missing parents have to be created too.
    ScopedEnv data("XDG_DATA_HOME", (dir.path() + "/a/b").c_str());
    std::string error;
    ASSERT_TRUE(platform::ensureUserDataFolder(&error)) << error;
    EXPECT_EQ(modeOf(dir.path() + "/a/b/Harrowick"), 0700u);
    EXPECT_TRUE(platform::ensureUserDataFolder(&error)); // exists already
}

TEST(FoldersTest, EnsureUserDataFolderFailsOnAFile)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("plain"), "x"));
    ScopedEnv data("XDG_DATA_HOME", dir.file("plain").c_str());
    std::string error;
    EXPECT_FALSE(platform::ensureUserDataFolder(&error));
    EXPECT_FALSE(error.empty());
}

TEST(FoldersTest, DocumentsFolderSources)
{
    hwtest::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    // The "cfg" folder is not there yet, so the first lookup without the variable finds no
    // user-dirs.dirs and takes the default.
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str());
    {
        ScopedEnv documents("XDG_DOCUMENTS_DIR", "/srv/docs/");
        EXPECT_EQ(platform::documentsFolder(), "/srv/docs");
    }
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    // Nothing names one: the folder the desktops make by default, never the home folder itself.
    EXPECT_EQ(platform::documentsFolder(), dir.path() + "/Documents");
    // The folder has to come first, as writeFile creates none.
    ASSERT_TRUE(platform::makeFolders(dir.path() + "/cfg", 0700));
    // The documents entry stands after a comment and another folder's entry, so both must be
    // passed over, and its $HOME must be replaced by the value of HOME.
    ASSERT_TRUE(hwtest::writeFile(dir.path() + "/cfg/user-dirs.dirs",
                                  "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    EXPECT_EQ(platform::documentsFolder(), dir.path() + "/Dokumente");
}

TEST(FoldersTest, TempFolder)
{
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp/");
        EXPECT_EQ(platform::tempFolder(), "/var/tmp");
    }
    ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(platform::tempFolder(), "/tmp");
}

TEST(FoldersTest, ProgramFolder)
{
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    // The name must end the path: in "/b/platform_tests" it is found at 3, which is 17 - 14. The
    // test executable therefore has to keep this name.
    EXPECT_EQ(exe.find("platform_tests"), exe.size() - std::string("platform_tests").size());
    EXPECT_EQ(platform::programFolder(), exe.substr(0, exe.rfind('/')));
    platform::setProgramFolder("/opt/hw/");
    EXPECT_EQ(platform::programFolder(), "/opt/hw");
    // An empty folder drops the override, which would otherwise stay for later tests in this
    // process.
    platform::setProgramFolder("");
    EXPECT_EQ(platform::programFolder(), exe.substr(0, exe.rfind('/')));
}

// A program replaced while it runs (an update) still lives where it did: the kernel marks the
// process's link " (deleted)", and an autostart entry written from it named no file.
TEST(FoldersTest, TheProgramFileOfAReplacedProgramIsWhereItLives)
{
    hwtest::TempDir dir;
    const std::string program = dir.file("sleeper");
    ASSERT_TRUE(hwtest::writeFile(program, hwtest::readFile("/bin/sleep")));
    // The copy is written as plain data, so it needs the execute bit before it can be started.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const pid_t pid = hwtest::spawnProcess({program, "30"});
    ASSERT_GT(pid, 0);
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // Waits at most 200 times 10 ms, about two seconds; the check below reports a child that never
    // got there.
    for (int i = 0; i < 200 && platform::programFileOf(link) != program; ++i)
        usleep(10000); // until the child runs the copy
    EXPECT_EQ(platform::programFileOf(link), program);

    // Linux refuses to write into a program file that is running, so the name is removed first and
    // then given to a new file. The child keeps running the old one.
    ASSERT_EQ(unlink(program.c_str()), 0);
    ASSERT_TRUE(hwtest::writeFile(program, "the new version"));
    EXPECT_EQ(platform::programFileOf(link), program);
    hwtest::stopProcess(pid, std::chrono::seconds(1));
    EXPECT_EQ(platform::programFileOf(dir.file("no such link")), "");
}

} // namespace
