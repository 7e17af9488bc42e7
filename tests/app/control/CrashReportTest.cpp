#include "app/control/CrashReport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/check/Downloader.h"
#include "app/check/HttpTestServer.h"
#include "common/ChildProcess.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

UserInfo sampleInfo()
{
    UserInfo info;
    info.email = "me@example.org";
    info.osVersion = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64";
    info.colorDepth = 24;
    info.screenHeight = 1080;
    info.screenWidth = 1920;
    info.desktopHeight = 1080;
    info.desktopWidth = 3840;
    info.longDateFormat = "dddd, d MMMM yyyy";
    info.shortDateFormat = "dd/MM/yyyy";
    info.longTimeFormat = "HH:mm:ss";
    info.shortTimeFormat = "HH:mm";
    info.description = "Clicked check all.\nThen it vanished.";
    return info;
}

TEST(CrashReportTest, UserInfoTextIsExact)
{
    EXPECT_EQ(userInfoText(sampleInfo()),
              "Email...............: me@example.org\n"
              "Product version.....: 320\n"
              "---------------------------------------\n"
              "Operating System....: Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64\n"
              "Colors..............: 24-bit\n"
              "Screen height.......: 1080\n"
              "Screen width........: 1920\n"
              "Desktop height......: 1080\n"
              "Desktop width.......: 3840\n"
              "Long date format....: dddd, d MMMM yyyy\n"
              "Short date format...: dd/MM/yyyy\n"
              "Long time format....: HH:mm:ss\n"
              "Short time format...: HH:mm\n"
              "---------------------------------------\n"
              "Clicked check all.\nThen it vanished.\n");
}

TEST(CrashReportTest, UnknownColourDepth)
{
    for (int depth : {0, -1}) {
        UserInfo info = sampleInfo();
        info.colorDepth = depth;
        EXPECT_NE(userInfoText(info).find("\nColors..............: Unknown\nScreen height"), std::string::npos);
    }
}

TEST(CrashReportTest, AddressTable)
{
    const struct {
        const char* host;
        int installation;
        int sites;
        const char* affiliate;
        const char* address;
    } cases[] = {
        {"reports.example.org", 0, 12, "", "https://reports.example.org/error3.html?i=0&n=12&v=320"},
        {"reports.example.org", 4711, 0, "aid=77", "https://reports.example.org/error3.html?i=4711&n=0&v=320&aid=77"},
        {"localhost:8443", 0, 3, "", "https://localhost:8443/error3.html?i=0&n=3&v=320"},
        {"", 5, 5, "aid=1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(crashReportAddress(c.host, c.installation, c.sites, c.affiliate), c.address);
    }
}

TEST(CrashReportTest, IgnoredRoutinesStayData)
{
    EXPECT_EQ(ignoredRoutine("RegisterTarget"), IgnoredRoutine::Ignore);
    EXPECT_EQ(ignoredRoutine("TPNGObject.RaiseError"), IgnoredRoutine::OutOfMemory);
    EXPECT_EQ(ignoredRoutine("registertarget"), IgnoredRoutine::None); // case-sensitive, whole name
    EXPECT_EQ(ignoredRoutine("main"), IgnoredRoutine::None);
}

TEST(CrashReportTest, UserInfoSitsNextToTheCrashFile)
{
    EXPECT_EQ(userInfoPath("/home/u/.local/share/Harrowick/hrwick.elf"), "/home/u/.local/share/Harrowick/userinfo.txt");
}

// A crash file with a report, as the hooks leave it.
struct ReportFiles {
    hwtest::TempDir dir;
    std::string crash = dir.file("hrwick.elf");
    std::string page = dir.file("hrwick.html");
    ReportFiles()
    {
        hwtest::writeFile(crash, "Signal: 8 (SIGFPE)\nBacktrace:\n");
        hwtest::writeFile(page, "<html>logged-in page</html>");
    }
    bool exists(const std::string& path) const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // The time of the crash file, which names the report kept from it; -1 when it has none.
    time_t crashTime() const
    {
        struct stat st;
        return stat(crash.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
    }
    // The name a report kept from the crash file takes: its local time and then `suffix` ("-2"
    // for the second one of the same second). Empty when the time cannot be read.
    std::string keptName(const std::string& suffix = "") const
    {
        const time_t time = crashTime();
        std::tm local{};
        char stamp[32];
        if (time == time_t(-1) || !localtime_r(&time, &local) ||
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
            return "";
        return dir.file(std::string("hrwick-crash-") + stamp + suffix + ".txt");
    }
};

// A report that cannot be sent is kept under the time of its crash, private, and never in place
// of one kept before: two crashes within the same second are both kept.
TEST(CrashReportKeepTest, KeptReportsNeverReplaceEachOther)
{
    ReportFiles files;
    hwtest::writeFile(userInfoPath(files.crash), "old");
    const time_t crashTime = files.crashTime();
    ASSERT_NE(crashTime, time_t(-1));
    const std::string first = files.keptName();
    const std::string second = files.keptName("-2");
    ASSERT_NE(first, "");
    EXPECT_EQ(keepCrashReport(files.crash), first);
    EXPECT_FALSE(files.exists(files.crash));
    EXPECT_FALSE(files.exists(userInfoPath(files.crash)));
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    hwtest::writeFile(files.crash, "Signal: 11 (SIGSEGV)\n");
    const timespec times[2] = {{crashTime, 0}, {crashTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, files.crash.c_str(), times, 0), 0);
    EXPECT_EQ(keepCrashReport(files.crash), second);
    EXPECT_EQ(hwtest::readFile(first), "Signal: 8 (SIGFPE)\nBacktrace:\n");
    EXPECT_EQ(hwtest::readFile(second), "Signal: 11 (SIGSEGV)\n");
    EXPECT_EQ(keepCrashReport(files.crash), ""); // nothing left to keep
}

// The kept report is made private on the file itself, never through a link: not when a link
// stands in the crash file's place (it is no report of ours: it stays, and so does the mode of
// what it points at), nor when one stands where the kept name goes (the report takes the next
// name). Nor does anything else in the crash file's place count as a report.
TEST(CrashReportKeepTest, KeepingNeverFollowsALink)
{
    struct Case {
        const char* what;
        bool linkAsCrashFile;  // the crash file is a link to the user's file
        bool linkAtKeptName;   // a link to the user's file where the kept report would go
        bool fifoAsCrashFile;
    };
    const Case cases[] = {
        {"a link as the crash file", true, false, false},
        {"a link where the kept name goes", false, true, false},
        {"a FIFO as the crash file", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportFiles files;
        const std::string users = files.dir.file("users.txt");
        ASSERT_TRUE(hwtest::writeFile(users, "the user's"));
        ASSERT_EQ(chmod(users.c_str(), 0644), 0);
        const std::string keptName = files.keptName();
        const std::string nextName = files.keptName("-2");
        ASSERT_NE(keptName, "");
        struct stat st;
        if (c.linkAsCrashFile || c.fifoAsCrashFile) {
            ASSERT_EQ(unlink(files.crash.c_str()), 0);
            if (c.linkAsCrashFile) {
                ASSERT_EQ(symlink(users.c_str(), files.crash.c_str()), 0);
            } else {
                ASSERT_EQ(mkfifo(files.crash.c_str(), 0644), 0);
            }
        }
        if (c.linkAtKeptName) {
            ASSERT_EQ(symlink(users.c_str(), keptName.c_str()), 0);
        }

        const std::string kept = keepCrashReport(files.crash);

        ASSERT_EQ(stat(users.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(hwtest::readFile(users), "the user's");
        if (c.linkAsCrashFile || c.fifoAsCrashFile) {
            EXPECT_EQ(kept, "");
            ASSERT_EQ(lstat(files.crash.c_str(), &st), 0); // left where it was
            EXPECT_EQ(S_ISLNK(st.st_mode), c.linkAsCrashFile);
            EXPECT_EQ(S_ISFIFO(st.st_mode), c.fifoAsCrashFile);
        } else {
            EXPECT_EQ(kept, nextName);
            ASSERT_EQ(lstat(kept.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(hwtest::readFile(kept), "Signal: 8 (SIGFPE)\nBacktrace:\n");
            ASSERT_EQ(lstat(keptName.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// The report of an exception caught in the event loop gives its time as a date and time with
// its zone, as the signal reports do.
TEST(CrashReportTest, ExceptionReportTimeReadsWithItsZone)
{
    const struct {
        int64_t time;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1797253778, "2026-12-14 13:09:38 UTC"},
        {4102444799, "2099-12-31 23:59:59 UTC"},
        {4107542400, "2100-03-01 00:00:00 UTC"},
    };
    hwtest::TempDir dir;
    const std::string crash = dir.file("hrwick.elf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(writeExceptionReport(crash, "std::bad_alloc", "std::bad_alloc", c.time));
        EXPECT_EQ(hwtest::readFile(crash), std::string("Caught exception: std::bad_alloc\nwhat(): std::bad_alloc\n"
                                                       "Version: 320\nTime: ") +
                                               c.text + "\n");
    }
}

class CrashReportSendTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new hwtest::HttpTestServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        server->clearRecords();
        setPostStatus(200);
    }
    static void setPostStatus(int code)
    {
        // The server's own control route, over plain http on 127.0.0.1.
        Downloader control{DownloaderSettings{}};
        std::string redirect, error;
        bool temporary = false;
        ASSERT_TRUE(control.get(server->url("/poststatus?code=" + std::to_string(code)), "", "", redirect, temporary,
                                error))
            << error;
        server->clearRecords();
    }
    std::string address() const
    {
        return crashReportAddress("localhost:" + std::to_string(server->httpsPort()), 0, 3, "");
    }
    static hwtest::HttpTestServer* server;
};

hwtest::HttpTestServer* CrashReportSendTest::server = nullptr;

TEST_F(CrashReportSendTest, UntickedSendsNothingAndDeletesBoth)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink installed(&sink);
    ReportFiles files;
    hwtest::writeFile(userInfoPath(files.crash), "old");
    CrashReportChoice choice;
    EXPECT_EQ(finishCrashReport(files.crash, choice, address(), files.page, server->caFile()),
              CrashReportOutcome::Discarded);
    EXPECT_FALSE(files.exists(files.crash));
    EXPECT_FALSE(files.exists(userInfoPath(files.crash)));
    EXPECT_TRUE(files.exists(files.page));
    EXPECT_TRUE(server->records().empty());
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(CrashReportSendTest, TickedPostsOnceAndThanks)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink installed(&sink);
    ReportFiles files;
    CrashReportChoice choice;
    choice.submit = true;
    choice.userInfo = sampleInfo();
    EXPECT_EQ(finishCrashReport(files.crash, choice, address(), files.page, server->caFile()),
              CrashReportOutcome::Sent);
    std::vector<hwtest::RecordedRequest> requests = server->records();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].via, "https");
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/error3.html?i=0&n=3&v=320");
    std::string body = server->postBody(1);
    EXPECT_NE(body.find("name=\"report\""), std::string::npos);
    EXPECT_NE(body.find("Signal: 8 (SIGFPE)"), std::string::npos);
    EXPECT_NE(body.find("name=\"userinfo\""), std::string::npos);
    EXPECT_NE(body.find("Email...............: me@example.org\n"), std::string::npos);
    EXPECT_EQ(body.find("logged-in page"), std::string::npos); // the page only with its own tick
    EXPECT_FALSE(files.exists(files.crash));
    EXPECT_FALSE(files.exists(userInfoPath(files.crash)));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].kind, platform::MessageKind::Notice);
    EXPECT_EQ(sink.boxes()[0].text, "Problem report sent successfully - thank you!");
}

TEST_F(CrashReportSendTest, PageGoesOnlyWithItsOwnTick)
{
    ReportFiles files;
    CrashReportChoice choice;
    choice.submit = true;
    choice.attachPage = true;
    EXPECT_EQ(finishCrashReport(files.crash, choice, address(), files.page, server->caFile()),
              CrashReportOutcome::Sent);
    std::string body = server->postBody(1);
    EXPECT_NE(body.find("name=\"page\""), std::string::npos);
    EXPECT_NE(body.find("logged-in page"), std::string::npos);
}

TEST_F(CrashReportSendTest, ServerErrorKeepsBothFilesAndDoesNotThank)
{
    setPostStatus(500);
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink installed(&sink);
    ReportFiles files;
    CrashReportChoice choice;
    choice.submit = true;
    EXPECT_EQ(finishCrashReport(files.crash, choice, address(), files.page, server->caFile()),
              CrashReportOutcome::Failed);
    EXPECT_EQ(server->records().size(), 1u);
    EXPECT_TRUE(files.exists(files.crash));
    EXPECT_TRUE(files.exists(userInfoPath(files.crash)));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(CrashReportSendTest, UntrustedCertificateSendsNothing)
{
    ReportFiles files;
    CrashReportChoice choice;
    choice.submit = true;
    EXPECT_EQ(finishCrashReport(files.crash, choice, address(), files.page, ""), CrashReportOutcome::Failed);
    EXPECT_TRUE(server->records().empty());
    EXPECT_TRUE(files.exists(files.crash));
}

TEST_F(CrashReportSendTest, NoAddressNoConnection)
{
    ReportFiles files;
    CrashReportChoice choice;
    choice.submit = true;
    EXPECT_EQ(finishCrashReport(files.crash, choice, "", files.page, server->caFile()),
              CrashReportOutcome::Discarded);
    EXPECT_TRUE(server->records().empty());
    EXPECT_FALSE(files.exists(files.crash));
}

// Every writer of a report, and of the user-information file, replaces a link that stands in the
// file's place instead of writing through it: the file the link points at keeps its text and its
// mode, a link to a name no file has makes no file there, and the report is written as a private
// file of its own. The signal handler's writer runs in the crash probe, which dies as a crash does;
// the reports the dialog ends with are kept because the server refuses them, so they can be read.
TEST_F(CrashReportSendTest, EveryReportWriterReplacesALinkInItsPlace)
{
    struct Writer {
        const char* what;
        bool atUserInfo; // the link stands in the user-information file's place, else the report's
        std::function<bool(const ReportFiles&)> write;
        std::string text;     // the written file begins with it
        std::string alsoText; // and holds this further on; empty for nothing more
    };
    const auto probe = [](const std::string& how, int signal) {
        return [how, signal](const ReportFiles& files) {
            int status = 0;
            const pid_t pid = hwtest::spawnProcess({HW_CRASH_PROBE, files.crash, how});
            return pid > 0 && hwtest::waitForExit(pid, std::chrono::seconds(30), &status) && WIFSIGNALED(status) &&
                   WTERMSIG(status) == signal;
        };
    };
    const auto finish = [this](const std::string& reportText) {
        return [this, reportText](const ReportFiles& files) {
            CrashReportChoice choice;
            choice.submit = true;
            choice.userInfo = sampleInfo();
            choice.reportText = reportText;
            return finishCrashReport(files.crash, choice, address(), files.page, server->caFile()) ==
                       CrashReportOutcome::Failed &&
                   server->records().size() == 1;
        };
    };
    const Writer writers[] = {
        {"the signal handler's report of a fault", false, probe("segv", SIGSEGV), "Signal: 11 (SIGSEGV)\n", ""},
        {"the report of an exception nobody caught", false, probe("throw", SIGABRT),
         "Uncaught exception: std::runtime_error\nwhat(): probe failure for the report\n", "\nSignal: 6 (SIGABRT)\n"},
        {"the report of an exception caught in the event loop", false,
         [](const ReportFiles& files) {
             return writeExceptionReport(files.crash, "std::bad_alloc", "std::bad_alloc", 0);
         },
         "Caught exception: std::bad_alloc\nwhat(): std::bad_alloc\nVersion: 320\n", ""},
        {"the report as the dialog's technical information left it", false, finish("Signal: 8 (SIGFPE)\nedited\n"),
         "Signal: 8 (SIGFPE)\nedited\n", ""},
        {"the user-information file", true, finish(""), userInfoText(sampleInfo()), ""},
    };
    setPostStatus(500);
    for (const Writer& w : writers) {
        for (bool toAFile : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (toAFile ? ", a link to the user's file" : ", a link to no file"));
            server->clearRecords();
            ReportFiles files;
            const std::string place = w.atUserInfo ? userInfoPath(files.crash) : files.crash;
            const std::string users = files.dir.file(toAFile ? "users.txt" : "no-such-file.txt");
            if (toAFile) {
                ASSERT_TRUE(hwtest::writeFile(users, "the user's"));
                ASSERT_EQ(chmod(users.c_str(), 0644), 0);
            }
            ASSERT_TRUE(unlink(place.c_str()) == 0 || errno == ENOENT);
            ASSERT_EQ(symlink(users.c_str(), place.c_str()), 0);

            EXPECT_TRUE(w.write(files));

            struct stat st;
            if (toAFile) {
                EXPECT_EQ(hwtest::readFile(users), "the user's");
                ASSERT_EQ(stat(users.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0644u);
            } else {
                EXPECT_NE(lstat(users.c_str(), &st), 0) << "a file was made where the link pointed";
            }
            ASSERT_EQ(lstat(place.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const std::string written = hwtest::readFile(place);
            EXPECT_EQ(written.rfind(w.text, 0), 0u) << written;
            if (!w.alsoText.empty()) {
                EXPECT_NE(written.find(w.alsoText), std::string::npos) << written;
            }
        }
    }
}

TEST(CrashReportUploadTest, RefusesPlainHttp)
{
    std::string error;
    CrashReportUpload upload{"http://127.0.0.1:1/error3.html", "/nonexistent", "/nonexistent", "", ""};
    EXPECT_EQ(uploadCrashReport(upload, &error), 0);
    EXPECT_FALSE(error.empty());
}

} // namespace
