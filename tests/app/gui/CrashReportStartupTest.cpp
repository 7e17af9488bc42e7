/*
 * Starts the program twice around a hand-written crash file and checks that the second start shows
 * the file's text with sending unticked, then moves the file aside once OK is clicked.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include "MainWindowTestSupport.h"
#include "app/forms/FormErrorReportSrc.h"
#include "app/store/Configuration.h"

namespace {

class CrashReportStartupTest : public MainWindowFixture {};

TEST_F(CrashReportStartupTest, ReportOfACrashOpensTheConsentDialogAtTheNextStart)
{
    ProgramStart* first = start();
    ASSERT_NE(first, nullptr);
    spin();
    // The path comes from the running first start; the file is written only after the stop, so
    // only the second start can find it.
    const std::string crashFile = first->configuration()->GetCrashFilename();
    stop();
    ASSERT_TRUE(hwtest::writeFile(crashFile, "Signal: 8 (SIGFPE)\nBacktrace:\n"));

    QString shown;
    // Starts true so that the check for false below fails if the dialog was never read.
    bool ticked = true;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TFormErrorReport*>(QApplication::activeModalWidget());
        if (!form)
            return;
        shown = form->MemoFeedback->toPlainText();
        ticked = form->CheckSubmit->isChecked();
        form->ButtonOK->click();
        answer.stop();
    });
    // Runs before the second start, since a modal dialog may hold control until this timer clicks
    // OK.
    answer.start();
    ASSERT_NE(start(), nullptr);
    spin();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answer.isActive(); }, EVENT_WAIT_MS));
    EXPECT_EQ(shown, QString("Signal: 8 (SIGFPE)\nBacktrace:\n"));
    EXPECT_FALSE(ticked);
    // Not sent (no report host): kept beside it under a name of its own, not shown again.
    struct stat st;
    EXPECT_NE(stat(crashFile.c_str(), &st), 0);
    const QFileInfo crashInfo(QString::fromStdString(crashFile));
    EXPECT_EQ(crashInfo.dir().entryList({"hrwick-crash-*.txt"}, QDir::Files).size(), 1);
}

} // namespace
