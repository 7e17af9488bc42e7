/*
 * Tests what surrounds the program's start-up: the report left by an earlier run, the optional
 * splash screen, and the path of the last page file. Each test works in its own temporary folder,
 * which serves as both store folders of its Configuration. SetUp and TearDown set and reset state
 * held outside the fixture, so one test's settings do not reach the next.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "GuiTestApp.h"
#include "app/control/CrashReport.h"
#include "app/control/LinkDrop.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/forms/ProgramDialogs.h"
#include "app/store/Configuration.h"
#include "common/TestEnv.h"
#include "platform/MessageTarget.h"

namespace {

class ProgramDialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = dynamic_cast<HarrowickApplication*>(guiTestApp());
        ASSERT_NE(app, nullptr);
        setMakerAddressesForTesting(std::string(), std::nullopt, std::nullopt);
    }
    void TearDown() override
    {
        app->setExceptionReport("", nullptr);
        setMakerAddressesForTesting(std::nullopt, std::nullopt, std::nullopt);
    }
    HarrowickApplication* app = nullptr;
    // Must stay declared before config, whose initializer reads dir.path(); members are built in
    // this order and destroyed in reverse.
    hwtest::TempDir dir;
    Configuration config{StoreFolders{dir.path() + "/", dir.path() + "/"}};
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
};

TEST_F(ProgramDialogsTest, ReportOfAnEarlierRunIsShownWhenStartUpEnds)
{
    const std::string crash = dir.file("hrwick.elf");
    hwtest::writeFile(crash, "Signal: 11 (SIGSEGV)\n");
    ProgramDialogs dialogs(config, links, mainWindow);
    // Starts as true so that the check below fails if the callback never reaches the form.
    bool shownEnabled = true;
    QString shownText;
    // Queued before startupEnded, which blocks while the modal report is open. The timer fires
    // inside that dialog's loop, reads the form and clicks OK, which lets the call return.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TFormErrorReport*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shownEnabled = form->CheckSubmit->isEnabled();
        shownText = form->MemoFeedback->toPlainText();
        form->ButtonOK->click();
    });
    dialogs.startupEnded(*app, crash, 4);
    EXPECT_EQ(shownText, QString("Signal: 11 (SIGSEGV)\n"));
    EXPECT_FALSE(shownEnabled); // no report host in this build
    struct stat st;
    // stat has to fail: showing the report also removes its file, so the second request finds
    // nothing.
    EXPECT_NE(stat(crash.c_str(), &st), 0);
    EXPECT_FALSE(dialogs.showPendingReport(crash, 4)); // nothing left to show
}

TEST_F(ProgramDialogsTest, SplashOnlyWhenAskedFor)
{
    config.Pref.show_splash_screen = false;
    EXPECT_EQ(showSplashIfWanted(config), nullptr);
    config.Pref.show_splash_screen = true;
    std::unique_ptr<TFormSplash> splash = showSplashIfWanted(config);
    // Fatal on null, because the next lines dereference the splash.
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_GT(splash->shownTime, 0);
}

TEST_F(ProgramDialogsTest, LastPageIsInThePersonalFolder)
{
    // With a folder /tmp/x the expected path is /tmp/x/Harrowick/hrwick.html.
    EXPECT_EQ(lastPageFile(config), dir.path() + "/Harrowick/hrwick.html");
}

} // namespace
