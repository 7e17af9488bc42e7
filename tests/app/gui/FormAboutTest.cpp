/*
 * Checks the about box through the keys typed into it: a typed word triggers a test crash, the
 * debug options or a diagnostics dump in the memo. The fixture's hooks stand in for the program
 * and record what the box asks for, so each test builds the dialogs, types or clicks, then reads
 * the counters and lists. A word that opens a modal dialog holds up the typing until that dialog
 * closes, so the step that works on it has to be queued on a timer first. The last test, outside
 * the fixture, presses F1 in two dialogs and compares the help pages asked for.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiTestApp.h"
#include "app/control/CrashReport.h"
#include "app/forms/FormAboutSrc.h"
#include "app/forms/FormDebugOptionsSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"
#include "app/util/ProgramVersion.h"
#include "common/TestEnv.h"

namespace {

class FormAboutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt needs its application object before any widget is built.
        guiTestApp();
        // The log mask and the memory flag outlive a test, so both are kept here and put back in
        // TearDown.
        m_mask = debugLogMask();
        m_memory = debugLogToMemory();
        hooks.savePreferences = [this] { ++saves; };
        hooks.showDumpButton = [this](bool visible) { dumpButton.push_back(visible); };
        // Reads the same `prefs` that the debug options dialog is built on, so a tick accepted
        // there is what this hook reports next.
        hooks.logToMemory = [this] { return prefs.log_to_memory; };
        hooks.testCrash = [this] { ++crashes; };
        hooks.openURL = [this](const std::string& url) { opened.push_back(url); };
        hooks.lockOwners = [] { return std::string("Global locks locked by...\nsitesLock....: No-one\n"); };
        // The dump test finds these values again as Top=10, Left=20, Width=32, Height=32 and
        // Visible=no: top comes before left.
        hooks.dropWindow = [] { return DiagnosticsInput::Window{10, 20, 32, 32, false}; };
    }
    void TearDown() override
    {
        // Addresses set by a link test would otherwise carry over into the tests after it.
        setMakerAddressesForTesting(std::nullopt, std::nullopt, std::nullopt);
        setDebugLogMask(m_mask);
        setDebugLogToMemory(m_memory);
    }
    // Sends the keys one at a time to `target`, which may be the box or a child of it. Each click
    // is handled before the next is sent.
    void type(QWidget& target, const char* keys)
    {
        for (const char* k = keys; *k; ++k)
            QTest::keyClick(&target, *k);
    }

    Preferences prefs;
    AboutHooks hooks;
    int saves = 0;
    int crashes = 0;
    // Each visibility the box asked for, in order; the last entry is the button's present state.
    std::vector<bool> dumpButton;
    std::vector<std::string> opened;

private:
    uint32_t m_mask = 0;
    bool m_memory = false;
};

TEST_F(FormAboutTest, SequencesTypedIntoTheBox)
{
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    // Built last and so destroyed first, while the two dialogs handed to it still exist.
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    type(about, "CRXASH"); // a foreign key in the middle
    EXPECT_EQ(crashes, 0);
    // The last five keys spell CRASH, yet nothing fires: the second C ends the run without
    // starting a new one, so R, A, S and H match nothing.
    type(about, "CRCRASH"); // the first key repeated after the second
    EXPECT_EQ(crashes, 0);
    // The broken attempts leave nothing behind, so a clean run counts at once.
    type(about, "CRASH");
    EXPECT_EQ(crashes, 1);
    type(about, "CRAS");
    about.close();
    about.show(); // reopened: every sequence starts again
    type(about, "H");
    EXPECT_EQ(crashes, 1);
    // Keys typed while the OK button has the focus count too.
    type(*about.findChild<QPushButton*>("ButtonOK"), "CRASH");
    EXPECT_EQ(crashes, 2);
}

TEST_F(FormAboutTest, DebugOptionsSaveAndDumpButtonFollowsLogToMemory)
{
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        // Fires inside the modal dialog's own event loop, which starts when the G of LOG is typed
        // below.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TFormDebugOptions*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->CheckLogToMemory->setChecked(tick);
            dialog->ButtonOK->click();
        });
        type(about, "LOG");
        // Stops the test before back() is called on an empty list, which is undefined.
        ASSERT_FALSE(dumpButton.empty());
        EXPECT_EQ(dumpButton.back(), tick);
    }
    // One save for each of the two rounds closed with OK.
    EXPECT_EQ(saves, 2);
}

// Brought back from minimised, the about box and the debug options are as they were left: a
// sequence typed half-way goes on, the ticks stay as the user set them. Opened anew, the ticks are
// the settings' again.
TEST_F(FormAboutTest, BackFromMinimisedTheBoxesAreAsTheyWereLeft)
{
    // Changes the minimised flag alone and leaves the window's other state flags as they are.
    // Events are processed after each change so that the dialog has reacted before the next one.
    const auto minimiseAndRestore = [](QWidget& window) {
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        QCoreApplication::processEvents();
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        QCoreApplication::processEvents();
    };
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    type(about, "CRAS");
    minimiseAndRestore(about);
    type(about, "H");
    EXPECT_EQ(crashes, 1) << "the sequence began again";

    // The setting and the tick are made to differ, so a tick read again from the settings on
    // restore would show as cleared.
    prefs.log_to_memory = false;
    debugOptions.show();
    debugOptions.CheckLogToMemory->setChecked(true);
    minimiseAndRestore(debugOptions);
    EXPECT_TRUE(debugOptions.CheckLogToMemory->isChecked()) << "the tick was read from the settings again";
    debugOptions.close();
    debugOptions.show(); // opened anew
    EXPECT_FALSE(debugOptions.CheckLogToMemory->isChecked());
    debugOptions.close();
}

TEST_F(FormAboutTest, DiagnosticsGoToTheMemoWithEncode)
{
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    QString shown;
    bool encodeVisible = false;
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &memo);
        // Text and button are read while the memo is open, since a closed dialog's button no
        // longer counts as visible.
        shown = memo.Memo->toPlainText();
        encodeVisible = memo.ButtonEncode->isVisible();
        memo.ButtonOK->click();
    });
    type(about, "DUMP");
    // Pins only the major version of SQLite, so a newer 3.x library still passes.
    EXPECT_TRUE(shown.startsWith("Components and libraries\n========================\nSQLite: 3.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Monitor  0:\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Top=10\nLeft=20\nWidth=32\nHeight=32\nVisible=no\n"));
    EXPECT_TRUE(shown.contains("sitesLock....: No-one\n"));
    EXPECT_TRUE(shown.endsWith("Last mail status\n================\nNone."));
    EXPECT_TRUE(encodeVisible);
}

// The box names the program with the version this build carries: the text that the default user
// agent also shows, which agrees with the number that addresses carry (320 is "3.2").
TEST_F(FormAboutTest, ShowsTheVersionOfTheBuild)
{
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    auto* title = about.findChild<QLabel*>("Label_About1");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text().toStdString(), "Harrowick " HW_PROGRAM_VERSION_TEXT);
    // For 320, 320 / 100 gives 3 and 320 / 10 % 10 gives 2, so "3.2". The last digit is dropped:
    // 325 would give "3.2" as well.
    EXPECT_EQ(HW_PROGRAM_VERSION_TEXT,
              std::to_string(PROGRAM_VERSION_NUMBER / 100) + "." + std::to_string(PROGRAM_VERSION_NUMBER / 10 % 10));
}

TEST_F(FormAboutTest, LinksHiddenWithoutAddresses)
{
    // Empty strings, unlike nullopt, set the home and support addresses to nothing; with no link
    // file either, no address is left to show.
    setMakerAddressesForTesting(std::nullopt, std::string(), std::string());
    hooks.homeLinkFile = [] { return std::string("/nonexistent/hrwick-home.url"); };
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);
    about.show();
    EXPECT_FALSE(about.findChild<QLabel*>("URLHomePage")->isVisible());
    EXPECT_FALSE(about.findChild<QLabel*>("URLSupport")->isVisible());
    // The handlers are called directly because a hidden label can't be clicked; even so they must
    // open nothing.
    about.URLHomePageClick();
    about.URLSupportClick();
    EXPECT_TRUE(opened.empty());
}

TEST_F(FormAboutTest, HomeLinkFileIsReadNotRun)
{
    hwtest::TempDir dir;
    const std::string link = dir.file("hrwick-home.url");
    setMakerAddressesForTesting(std::nullopt, std::string("https://maker.example/"), std::string("help@maker.example"));
    hooks.homeLinkFile = [link] { return link; };
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, hooks);

    // A web address in the link file wins and keeps its query. A file: or javascript: target is
    // passed over for the home address set above. Both CRLF and LF line ends occur.
    const struct {
        const char* contents;
        const char* target;
    } cases[] = {
        {"[InternetShortcut]\r\nURL=https://home.example/?aid=7\r\n", "https://home.example/?aid=7"},
        {"[InternetShortcut]\nURL=file:///usr/bin/xterm\n", "https://maker.example/"},
        {"[InternetShortcut]\nURL=javascript:alert(1)\n", "https://maker.example/"},
    };
    // One box serves all the cases while the file changes under it, so the file has to be read at
    // each click, not once when the box is built.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        hwtest::writeFile(link, c.contents);
        // Leaves only this click's address in the list, so the comparison also proves that exactly
        // one was opened.
        opened.clear();
        about.URLHomePageClick();
        EXPECT_EQ(opened, std::vector<std::string>{c.target});
    }
    about.show();
    EXPECT_TRUE(about.findChild<QLabel*>("URLSupport")->isVisible());
    opened.clear();
    about.URLSupportClick();
    // The bare support address gains its mailto: prefix on the way to the hook.
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:help@maker.example"});
}

} // namespace

#include "app/forms/DialogHelp.h"
#include "app/forms/FormErrorReportSrc.h"

namespace {

TEST(DialogHelpTest, F1OpensTheDialogsHelpPage)
{
    guiTestApp();
    std::vector<int> asked;
    setDialogHelpOpener([&](int context) { asked.push_back(context); });
    Preferences prefs;
    TFormDebugOptions debugOptions(prefs);
    TFormMemo memo;
    TFormAbout about(debugOptions, memo, AboutHooks{});
    TFormErrorReport report;
    for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&report)}) {
        dialog->show();
        QApplication::setActiveWindow(dialog);
        // The focus widget belongs to the active window, so F1 is sent only once this dialog is
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, EVENT_WAIT_MS));
        // The key goes where a user's would, to the focused child; the dialog itself gets it only
        // when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_F1);
        dialog->close();
    }
    // The opener refers to the local `asked`, so it is removed before that list goes out of scope.
    setDialogHelpOpener(nullptr);
    // One request per dialog, in the order shown: 79000 from the about box, 99200 from the error
    // report.
    EXPECT_EQ(asked, (std::vector<int>{79000, 99200}));
}

} // namespace
