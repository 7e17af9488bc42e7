/*
 * Checks the error report dialog in two stages: the form on its own, then the whole
 * showErrorReport() call against an HTTPS server in the same process. The base fixture gives each
 * test a temporary folder with a crash file and a page in it. The flow fixture adds a server
 * shared by its whole suite, a sink that records message boxes, and run(), which answers the modal
 * dialog from a timer. The flow tests then look at the requests the server recorded, the files
 * left in the folder and the boxes shown. Because the server outlives each test, SetUp() has to
 * reset its POST status and records.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include "GuiTestApp.h"
#include "app/check/Downloader.h"
#include "app/check/HttpTestServer.h"
#include "app/forms/FormErrorReportSrc.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace {

// Follows links, so a link whose target is gone counts as absent, as does a path that stat() fails
// on for another reason. The link test uses lstat() instead to see the link itself.
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class FormErrorReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before a test body constructs its form, since Qt
        // widgets need one.
        guiTestApp();
        hwtest::writeFile(crash, "Signal: 8 (SIGFPE)\nVersion: 320\nBacktrace:\n./harrowick(+0x1234)\n");
        hwtest::writeFile(page, "<html>private page</html>");
    }
    // Declared ahead of the two paths because their initialisers call dir.file(), and members are
    // initialised in the order of declaration.
    hwtest::TempDir dir;
    std::string crash = dir.file("hrwick.elf");
    std::string page = dir.file("hrwick.html");
};

TEST_F(FormErrorReportTest, ShowsReportUntickedAndEmptyMail)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(true);
    EXPECT_EQ(form.windowTitle(), QString("Error report"));
    EXPECT_EQ(form.Label_Caption2->text(),
              QString("Please help us improve Harrowick by sending us the problem report below."));
    form.show();
    // The report text is checked after show(); the crash file was only named before it.
    EXPECT_TRUE(form.MemoFeedback->toPlainText().startsWith("Signal: 8 (SIGFPE)"));
    EXPECT_TRUE(form.CheckSubmit->isEnabled());
    EXPECT_FALSE(form.CheckSubmit->isChecked());
    EXPECT_FALSE(form.CheckAttachPage->isChecked());
    EXPECT_FALSE(form.CheckAttachPage->isEnabled()); // only with a tick to send
    EXPECT_EQ(form.findChild<QCheckBox*>("CheckAttachPage")->text(), QString("Also send the last page shown"));
}

TEST_F(FormErrorReportTest, EmptyReportDisablesAndTypingEnablesUnticked)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(true);
    form.show();
    // Ticked first, so that emptying the memo has a tick to take away. The box must lose both its
    // tick and its enabled state.
    form.CheckSubmit->setChecked(true);
    form.MemoFeedback->clear();
    EXPECT_FALSE(form.CheckSubmit->isEnabled());
    EXPECT_FALSE(form.CheckSubmit->isChecked());
    QTest::keyClicks(form.MemoUserInfo, "what I did");
    EXPECT_FALSE(form.CheckSubmit->isEnabled()); // the description does not count
    QTest::keyClicks(form.MemoFeedback, "x");
    EXPECT_TRUE(form.CheckSubmit->isEnabled());
    // Getting text back enables the box but does not bring the old tick back: the user has to
    // agree to sending again.
    EXPECT_FALSE(form.CheckSubmit->isChecked());
}

TEST_F(FormErrorReportTest, IncompatibleShellExtensionBlocksSubmit)
{
    // Replaces the crash file from SetUp() before the form is told of it. Naming this module in
    // the report is enough to bring the notice and block sending, although sending is otherwise
    // possible here.
    hwtest::writeFile(crash, "Module: C:\\Windows\\TzShell.dll\n");
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(true);
    form.show();
    EXPECT_TRUE(form.MemoFeedback->toPlainText().startsWith(
        "INCOMPATIBLE SOFTWARE DETECTED!\n\nA problem has occurred and it has been detected that you have TzShell.dll,\n"));
    // The start and the end together fix the order, notice first and the untouched report last,
    // without spelling out the text between them.
    EXPECT_TRUE(form.MemoFeedback->toPlainText().endsWith("UNINSTALL this program to avoid this error.\n\n\nModule: C:\\Windows\\TzShell.dll\n"));
    EXPECT_FALSE(form.CheckSubmit->isEnabled());
    EXPECT_FALSE(form.CheckSubmit->isChecked());
}

TEST_F(FormErrorReportTest, SecondReportKeepsDescriptionAndClearsMail)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(true);
    form.show();
    QTest::keyClicks(form.EditEmail, "me@example.org");
    QTest::keyClicks(form.MemoUserInfo, "opened the about box");
    form.ButtonOK->click();
    EXPECT_FALSE(form.isVisible());
    // The same form object is shown again, so its widgets still hold the first round's contents,
    // and a field is empty only if opening cleared it.
    form.show();
    EXPECT_TRUE(form.EditEmail->text().isEmpty());
    EXPECT_EQ(form.MemoUserInfo->toPlainText(), QString("opened the about box"));
}

// Brought back from minimised, the report is as it was left: the typed address and the ticks
// stay. Opened anew, the address is empty and both boxes unticked, as every opening sets them.
TEST_F(FormErrorReportTest, BackFromMinimisedTheAddressAndTicksAreAsTheyWereLeft)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(true);
    form.show();
    QTest::keyClicks(form.EditEmail, "me@example.org");
    form.CheckSubmit->setChecked(true);
    // Second in order, as a user has to do it: this box is enabled only while the one for sending
    // is ticked.
    form.CheckAttachPage->setChecked(true);
    // Asserted, because without a real trip through the minimised state the checks below would
    // pass without testing anything.
    ASSERT_TRUE(minimiseAndRestore(form));
    EXPECT_EQ(form.EditEmail->text(), QString("me@example.org"));
    EXPECT_TRUE(form.CheckSubmit->isChecked());
    EXPECT_TRUE(form.CheckAttachPage->isChecked());
    EXPECT_TRUE(form.CheckAttachPage->isEnabled());

    form.close();
    form.show(); // opened anew
    EXPECT_TRUE(form.EditEmail->text().isEmpty());
    EXPECT_FALSE(form.CheckSubmit->isChecked());
    EXPECT_FALSE(form.CheckAttachPage->isChecked());
    EXPECT_FALSE(form.CheckAttachPage->isEnabled());
}

TEST_F(FormErrorReportTest, WideHeaderWidensTheForm)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    // Set before show(), so that the width worked out on opening takes the long text into account.
    form.Label_Caption3->setText(QString(200, 'W'));
    form.show();
    // Uses the width the text asks for, not the width the label was given, so a clipped label
    // fails. With the label at x = 8 and a size hint of 2000, the form has to be at least 2012
    // wide.
    const int labelRight = form.Label_Caption3->mapTo(&form, QPoint(0, 0)).x() + form.Label_Caption3->sizeHint().width();
    EXPECT_GE(form.width(), labelRight + 4);
    // The minimum follows the widened size, so the user cannot shrink the form until the header is
    // cut off.
    EXPECT_GE(form.minimumWidth(), form.width());
}

TEST_F(FormErrorReportTest, NoReportHostDisablesSubmit)
{
    TFormErrorReport form;
    form.setCrashFile(crash);
    form.setSubmitPossible(false);
    form.show();
    EXPECT_FALSE(form.CheckSubmit->isEnabled());
    // Typing here enables the box when a report host exists. Without one the edit must not undo
    // the block.
    QTest::keyClicks(form.MemoFeedback, "more");
    EXPECT_FALSE(form.CheckSubmit->isEnabled());
}

// The texts promise only what happens: no going on-line when nothing can be sent, and no claim
// that nothing personal goes when the dialog offers a mail address, a description and a page.
TEST_F(FormErrorReportTest, TextsSayWhatWillHappen)
{
    struct Case {
        bool submitPossible;
        const char* caption3;
    } cases[] = {
        {true, "Tick the box below and click OK to send the information above to our website; without the "
               "tick nothing is sent."},
        {false, "This copy of Harrowick has no address to send reports to: nothing will be sent. Click OK to "
                "close."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submitPossible);
        TFormErrorReport form;
        form.setCrashFile(crash);
        form.setSubmitPossible(c.submitPossible);
        form.show();
        EXPECT_EQ(form.Label_Caption3->text().toStdString(), c.caption3);
        const std::string intro = form.MemoIntro->toPlainText().toStdString();
        // find() gives npos when the text is absent, so the first check demands absence and the
        // next one presence. Both hold with and without a report host.
        EXPECT_EQ(intro.find("No personal information"), std::string::npos) << intro;
        EXPECT_NE(intro.find("Only what this window shows is sent"), std::string::npos) << intro;
        form.close();
    }
}

// The whole report, in process, against the HTTPS test server.
class ErrorReportFlowTest : public FormErrorReportTest {
protected:
    // One server serves every test of the suite, so whatever a test changes in it stays until
    // SetUp() puts it back.
    static void SetUpTestSuite() { server = new hwtest::HttpTestServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        FormErrorReportTest::SetUp();
        // Undoes the 500 that ServerErrorKeepsFilesWithoutThanks leaves behind, whatever order the
        // tests run in.
        setPostStatus(200);
    }
    static void setPostStatus(int code)
    {
        // The answer to later POSTs is chosen by a request to the server itself. An ASSERT in this
        // helper leaves only the helper, not the test that called it.
        Downloader control{DownloaderSettings{}};
        std::string redirect, error;
        bool temporary = false;
        ASSERT_TRUE(control.get(server->url("/poststatus?code=" + std::to_string(code)), "", "", redirect, temporary,
                                error));
        // Has to come after the request above, which would otherwise be counted with the report:
        // tests expect exactly one record, or none.
        server->clearRecords();
    }
    std::string address() const
    {
        // Built on each call from the port the server is listening on. The 0 and the 2 come back
        // as i=0&n=2 in the target that the sending test expects.
        return crashReportAddress("localhost:" + std::to_string(server->httpsPort()), 0, 2, "");
    }
    // Runs the report; `answer` acts on the dialog while it is open.
    bool run(const std::string& addr, std::function<void(TFormErrorReport&)> answer)
    {
        TFormErrorReport form;
        // Queued before showErrorReport(), which does not return while its dialog is open; the
        // dialog's own event loop fires the timer. Capturing by reference is sound because run()
        // is still on the stack at that point.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), &form);
            // Both states are read before `answer` acts, so they describe the dialog as it opened.
            seenTicked = form.CheckSubmit->isChecked();
            seenEnabled = form.CheckSubmit->isEnabled();
            answer(form);
            // Pressed here for every test, so an `answer` only fills in the form and need not
            // close it. Without the click the dialog would stay open and the test would hang.
            form.ButtonOK->click();
        });
        UserInfo system;
        system.osVersion = "Test OS";
        return showErrorReport(form, crash, addr, page, system, server->caFile());
    }
    platform::RecordingMessageSink sink;
    // Declared after the sink whose address it holds, so it is destroyed first and does not
    // outlast it.
    platform::ScopedMessageSink installed{&sink};
    // These starting values are the reverse of what the test without a tick expects, so there a
    // callback that never ran shows up as a failure.
    bool seenTicked = true;
    bool seenEnabled = false;
    static hwtest::HttpTestServer* server;
};

hwtest::HttpTestServer* ErrorReportFlowTest::server = nullptr;

TEST_F(ErrorReportFlowTest, OkWithoutTickSendsNothingAndDeletesTheReport)
{
    // The result says that a report was shown, not that it was sent: it is true here without a
    // request, and true again after the server's error 500.
    ASSERT_TRUE(run(address(), [](TFormErrorReport&) {}));
    EXPECT_FALSE(seenTicked);
    EXPECT_TRUE(seenEnabled);
    EXPECT_TRUE(server->records().empty());
    EXPECT_FALSE(exists(crash));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ErrorReportFlowTest, TickSendsOnePostWithReportAndUserInfo)
{
    ASSERT_TRUE(run(address(), [](TFormErrorReport& form) {
        form.CheckSubmit->setChecked(true);
        QTest::keyClicks(form.EditEmail, "me@example.org");
    }));
    std::vector<hwtest::RecordedRequest> requests = server->records();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The method and the full target are compared, so a change in the order of the query fields
    // fails as well.
    EXPECT_EQ(requests[0].target, "/error3.html?i=0&n=2&v=320");
    const std::string body = server->postBody(1);
    EXPECT_NE(body.find("Signal: 8 (SIGFPE)"), std::string::npos);
    EXPECT_NE(body.find("Email...............: me@example.org\nProduct version.....: 320\n"), std::string::npos);
    EXPECT_NE(body.find("Operating System....: Test OS\n"), std::string::npos);
    // run() passes the page's path every time. Its text stays out because only the box for sending
    // was ticked, not the one for the page.
    EXPECT_EQ(body.find("private page"), std::string::npos);
    EXPECT_FALSE(exists(crash));
    // The user information is written to a file of its own, named after the crash file, and both
    // go once the server has accepted the report.
    EXPECT_FALSE(exists(userInfoPath(crash)));
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Problem report sent successfully - thank you!");
}

// What goes out is the technical information as the dialog shows it, after the user's edits.
TEST_F(ErrorReportFlowTest, TheEditedTechnicalInformationIsWhatIsSent)
{
    ASSERT_TRUE(run(address(), [](TFormErrorReport& form) {
        form.MemoFeedback->setPlainText("Signal: (removed by the user)\nVersion: 320\n");
        // Ticked after the text is replaced, since a memo that becomes empty takes the tick away.
        form.CheckSubmit->setChecked(true);
    }));
    ASSERT_EQ(server->records().size(), 1u);
    const std::string body = server->postBody(1);
    EXPECT_NE(body.find("Signal: (removed by the user)\nVersion: 320\n"), std::string::npos) << body;
    // The crash file still held these two pieces when the dialog opened, so finding either would
    // mean that the file was sent instead of the edited memo.
    EXPECT_EQ(body.find("SIGFPE"), std::string::npos);
    EXPECT_EQ(body.find("./harrowick(+0x1234)"), std::string::npos);
}

TEST_F(ErrorReportFlowTest, ServerErrorKeepsFilesWithoutThanks)
{
    setPostStatus(500);
    ASSERT_TRUE(run(address(), [](TFormErrorReport& form) { form.CheckSubmit->setChecked(true); }));
    // The request did reach the server, so the files below are kept because of its answer and not
    // because sending was skipped.
    EXPECT_EQ(server->records().size(), 1u);
    EXPECT_TRUE(exists(crash));
    EXPECT_TRUE(exists(userInfoPath(crash)));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ErrorReportFlowTest, NoAddressDisablesBoxAndConnectsNowhere)
{
    // Qt lets code tick a disabled box, so the tick is forced here, and still no request may go
    // out.
    ASSERT_TRUE(run("", [](TFormErrorReport& form) { form.CheckSubmit->setChecked(true); }));
    EXPECT_FALSE(seenEnabled);
    EXPECT_TRUE(server->records().empty());
    EXPECT_FALSE(exists(crash));
}

// Without a report host (the build setting, empty by default) nothing can be sent: the dialog
// shows what was recorded and the file that keeps it, and none of the fields that only a sent
// report would carry. With a host it offers them all. The report is kept where the dialog said,
// and the next start does not show it again.
TEST_F(ErrorReportFlowTest, WithoutAReportHostTheDialogShowsTheReportAndWhereItIsKept)
{
    const struct {
        bool hostSet;
        bool offersSending;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostSet);
        // Written afresh in each round, as the round before removed it. The short text can be
        // compared whole with the memo and the kept file.
        hwtest::writeFile(crash, "Signal: 8 (SIGFPE)\nVersion: 320\n");
        setMakerAddressesForTesting(c.hostSet ? std::optional<std::string>("localhost:" + std::to_string(server->httpsPort()))
                                              : std::optional<std::string>(std::string()),
                                    std::nullopt, std::nullopt);
        const std::string addr = crashReportAddress(crashReportHost(), 0, 2, "");
        // The override is needed only while the address is built. It is cleared before the first
        // ASSERT, so a test that ends early does not leave it set for the next one.
        setMakerAddressesForTesting(std::nullopt, std::nullopt, std::nullopt);
        std::map<std::string, bool> shown;
        QString reportFileText;
        QString memo;
        bool memoReadOnly = false;
        // Everything is collected while the dialog is open: after OK the widgets are no longer
        // visible, and the form is gone once run() returns.
        ASSERT_TRUE(run(addr, [&](TFormErrorReport& form) {
            for (const char* name : {"Label_Caption2", "MemoIntro", "Label_Email", "EditEmail", "Label_UserInfo",
                                     "MemoUserInfo", "CheckSubmit", "CheckAttachPage", "Label_ReportFile",
                                     "Label_Caption3", "MemoFeedback", "ButtonOK"}) {
                auto* widget = form.findChild<QWidget*>(name);
                // A widget that does not exist counts as not shown, so a wrong name fails by name
                // below instead of crashing here.
                shown[name] = widget && widget->isVisible();
            }
            if (auto* label = form.findChild<QLabel*>("Label_ReportFile"))
                reportFileText = label->text();
            memo = form.MemoFeedback->toPlainText();
            memoReadOnly = form.MemoFeedback->isReadOnly();
        }));
        EXPECT_EQ(memo, QString("Signal: 8 (SIGFPE)\nVersion: 320\n"));
        EXPECT_EQ(memoReadOnly, !c.offersSending); // nothing would read an edit
        for (const char* name : {"Label_Caption2", "MemoIntro", "Label_Email", "EditEmail", "Label_UserInfo",
                                 "MemoUserInfo", "CheckSubmit", "CheckAttachPage"})
            EXPECT_EQ(shown[name], c.offersSending) << name;
        for (const char* name : {"Label_Caption3", "MemoFeedback", "ButtonOK"})
            EXPECT_TRUE(shown[name]) << name;
        EXPECT_EQ(shown["Label_ReportFile"], !c.offersSending);
        // Holds in both rounds: with a host the dialog offers sending, but nobody ticks the box.
        EXPECT_TRUE(server->records().empty());
        EXPECT_FALSE(exists(crash)); // never shown again
        std::vector<std::string> kept;
        // The kept file is found by pattern, since the test does not know its full name
        // beforehand.
        for (const QString& name : QDir(QString::fromStdString(dir.path())).entryList({"hrwick-crash-*.txt"}, QDir::Files))
            kept.push_back(dir.file(name.toStdString()));
        if (c.offersSending) {
            EXPECT_TRUE(kept.empty());
            // With a host, OK without a tick deletes the report and keeps no copy, so the
            // remaining checks belong to the round without one.
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(reportFileText.contains(QString::fromStdString(kept[0]))) << reportFileText.toStdString();
        EXPECT_EQ(hwtest::readFile(kept[0]), "Signal: 8 (SIGFPE)\nVersion: 320\n");
        struct stat st;
        ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries. What is left must be
        // reading and writing for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The round without a host comes first. Left in place, its file would be found by the next
        // round's search, which expects none.
        std::remove(kept[0].c_str());
    }
}

TEST_F(ErrorReportFlowTest, NoReportFileShowsNothing)
{
    std::remove(crash.c_str());
    TFormErrorReport form;
    // Returns at once without a dialog, so no timer is needed to press OK.
    EXPECT_FALSE(showErrorReport(form, crash, address(), page, UserInfo{}, server->caFile()));
    EXPECT_TRUE(server->records().empty());
}

// A link in the crash file's place is no report of ours, with a report host or without: no dialog
// shows what it points at, nothing is sent or moved, and that file keeps its text and its mode.
TEST_F(ErrorReportFlowTest, ALinkInTheReportsPlaceShowsNothing)
{
    const std::string users = dir.file("users.txt");
    ASSERT_TRUE(hwtest::writeFile(users, "Signal: 8 (SIGFPE)\nthe user's own text\n"));
    // Set explicitly so that the umask plays no part. It differs from the 0600 of a kept report,
    // so a mode change made through the link would be noticed.
    ASSERT_EQ(chmod(users.c_str(), 0644), 0);
    ASSERT_EQ(std::remove(crash.c_str()), 0);
    ASSERT_EQ(symlink(users.c_str(), crash.c_str()), 0);
    for (const std::string& addr : {std::string(), address()}) {
        SCOPED_TRACE(addr);
        bool opened = false;
        TFormErrorReport form;
        // The form is the timer's context, so the callback is dropped if the form goes first.
        // Should a dialog open after all, the click closes it and the test fails instead of
        // hanging.
        QTimer::singleShot(0, &form, [&] {
            opened = QApplication::activeModalWidget() == &form;
            if (opened)
                form.ButtonOK->click();
        });
        EXPECT_FALSE(showErrorReport(form, crash, addr, page, UserInfo{}, server->caFile()));
        // No dialog loop ran to fire the timer, so it is given its chance here, while the form and
        // `opened` still exist.
        QApplication::processEvents();
        EXPECT_FALSE(opened);
        struct stat st;
        // lstat() looks at the link, and the stat() further down follows it to the user's file, so
        // replacing the one or altering the other is caught.
        ASSERT_EQ(lstat(crash.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(users.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(hwtest::readFile(users), "Signal: 8 (SIGFPE)\nthe user's own text\n");
        const QDir folder(QString::fromStdString(dir.path()));
        // Wider than the search for kept reports: any ending, and system entries too, which is
        // where Qt lists broken links. A link moved under such a name would be found.
        EXPECT_TRUE(folder.entryList({"hrwick-crash-*"}, QDir::AllEntries | QDir::System).isEmpty());
    }
    EXPECT_TRUE(server->records().empty());
    EXPECT_TRUE(sink.boxes().empty());
}

} // namespace
