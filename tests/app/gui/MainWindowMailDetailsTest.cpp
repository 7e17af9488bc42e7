// The details behind the e-mail alert while Setup is open: a test mail sent from Setup fails (or an
// alert was up before Setup opened), and "Click to read details" opens the transcript in a window
// the user can read and close while Setup still runs. Clicks go through the windows, as the user's
// do, so that a window a modal dialog blocks does not take them.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "common/MailTestServers.h"
#include "app/forms/AlertWindow.h"
#include "app/forms/FormMainSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/FormPreferencesSrc.h"
#include "app/forms/LinkLabel.h"
#include "app/mail/MailQueue.h"
#include "app/mail/MailQueueAlerts.h"
#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/store/Email.h"

namespace {

// The visible information window, if one is up.
TFormMemo* shownMemo()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* memo = qobject_cast<TFormMemo*>(top); memo && memo->isVisible())
            return memo;
    return nullptr;
}

// A left click on `widget` as the window system delivers it: to the widget's window, which a
// modal dialog may block (a click handed to the widget itself would pass any dialog).
void clickThroughItsWindow(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), widget->rect().center()));
}

// What the user met clicking an alert's details link: whether the information window opened, its
// text, and whether its OK button took the click that closes it.
struct DetailsSeen {
    bool opened = false;
    QString text;
    bool closedByItsButton = false;
};

DetailsSeen readDetailsThroughTheAlert(LinkLabel* link)
{
    DetailsSeen seen;
    clickThroughItsWindow(link);
    seen.opened = QTest::qWaitFor([] { return shownMemo() != nullptr; }, EVENT_WAIT_MS);
    if (TFormMemo* memo = shownMemo()) {
        seen.text = memo->Memo->toPlainText();
        clickThroughItsWindow(memo->ButtonOK);
        seen.closedByItsButton = QTest::qWaitFor([] { return shownMemo() == nullptr; }, EVENT_WAIT_MS);
        if (TFormMemo* left = shownMemo())
            left->close();
    }
    return seen;
}

class MainWindowMailDetailsTest : public MainWindowFixture {
protected:
    // With `programViewer` the details open in the program's own window, else in m_viewer.
    void begin(bool programViewer = true)
    {
        m_programDetailsViewer = programViewer;
        program = start();
        spin();
        w = program->window();
        ASSERT_NE(w, nullptr);
        alert = w->findChild<AlertWindow*>("AlertEmailQueue");
        ASSERT_NE(alert, nullptr);
        status = alert->findChild<QLabel*>("LabelEmailStatus");
        link = alert->findChild<LinkLabel*>("LabelEmailStatusDetails");
        ASSERT_NE(status, nullptr);
        ASSERT_NE(link, nullptr);
    }

    // Mail goes in plain SMTP, without a login, to the server on 127.0.0.1:`port`. The caller
    // publishes the preferences.
    Preferences& sendTo(int port)
    {
        Preferences& p = program->configuration()->Pref;
        p.smtp_server = "127.0.0.1";
        p.smtp_port = port;
        p.smtp_timeout = 10;
        p.smtp_authentication = false;
        p.smtp_ssl = false;
        p.pop_before_smtp = false;
        p.email_to_address = "reader@example.test";
        p.email_from_address = "watcher@example.test";
        return p;
    }

    // Opens Setup from the menu and runs `work` on it while it is up; `work` ends it. False when
    // Setup did not come up.
    bool runInSetup(const std::function<void(TFormPreferences& setup)>& work)
    {
        bool ran = false;
        QTimer turn; // goes with this call, should Setup never come up
        turn.setSingleShot(true);
        QObject::connect(&turn, &QTimer::timeout, w, [&] {
            auto* setup = qobject_cast<TFormPreferences*>(QApplication::activeModalWidget());
            if (!setup)
                return;
            ran = true;
            work(*setup);
        });
        turn.start(0);
        w->findChild<QAction*>("MenuFileSetup")->trigger();
        return ran;
    }

    ProgramStart* program = nullptr;
    TFormMain* w = nullptr;
    AlertWindow* alert = nullptr;
    QLabel* status = nullptr;
    LinkLabel* link = nullptr;
};

TEST_F(MainWindowMailDetailsTest, TheDetailsOfAFailedTestMailOpenOverSetup)
{
    begin();
    ASSERT_NE(w->mailQueue, nullptr);
    sendTo(hwtest::closedPort()); // the test mail fails at once
    program->configuration()->publishPreferences();

    bool failed = false;
    DetailsSeen seen;
    ASSERT_TRUE(runInSetup([&](TFormPreferences& setup) {
        setup.findChild<QTabWidget*>("PageControl")->setCurrentWidget(setup.findChild<QWidget*>("TabEmail"));
        setup.findChild<QPushButton*>("ButtonSendTestEmail")->click();
        failed = QTest::qWaitFor(
            [&] { return alert->isVisible() && status->text() == "Sending email failed"; }, EVENT_WAIT_MS);
        if (failed)
            seen = readDetailsThroughTheAlert(link);
        EXPECT_EQ(QApplication::activeModalWidget(), &setup) << "Setup is still running";
        setup.findChild<QPushButton*>("ButtonCancel")->click();
    }));
    ASSERT_TRUE(failed) << status->text().toStdString();
    EXPECT_TRUE(seen.opened) << "the details window did not open";
    EXPECT_TRUE(seen.closedByItsButton) << "the details window does not take the user's clicks";
    EXPECT_TRUE(seen.text.contains("Sending email:")) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains("127.0.0.1")) << seen.text.toStdString();
    EXPECT_FALSE(alert->isVisible());
}

// An alert that was up before Setup opened stays usable while Setup runs, and after Setup the
// details open over the main window as before.
TEST_F(MainWindowMailDetailsTest, AnAlertUpBeforeSetupOpensStaysUsable)
{
    begin();
    const std::string transcript = "Sending email:\r\nSMTP: 550 mailbox unavailable";
    ASSERT_TRUE(w->messageTarget().post(MAIL_QUEUE_POPUP, 0, 0,
                                        mailAlert("Sending email failed", kMailAlertRed, transcript)));
    spin();
    ASSERT_TRUE(alert->isVisible());

    DetailsSeen seen;
    ASSERT_TRUE(runInSetup([&](TFormPreferences& setup) {
        seen = readDetailsThroughTheAlert(link);
        setup.findChild<QPushButton*>("ButtonCancel")->click();
    }));
    EXPECT_TRUE(seen.opened) << "the details window did not open";
    EXPECT_TRUE(seen.closedByItsButton) << "the details window does not take the user's clicks";
    EXPECT_TRUE(seen.text.contains("550 mailbox unavailable")) << seen.text.toStdString();

    // With no dialog up.
    ASSERT_TRUE(w->messageTarget().post(MAIL_QUEUE_POPUP, 0, 0,
                                        mailAlert("Sending email failed", kMailAlertRed, transcript)));
    spin();
    ASSERT_TRUE(alert->isVisible());
    seen = readDetailsThroughTheAlert(link);
    EXPECT_TRUE(seen.opened);
    EXPECT_TRUE(seen.closedByItsButton);
    EXPECT_TRUE(seen.text.contains("550 mailbox unavailable")) << seen.text.toStdString();
}

// A test mail sent from Setup while a queued mail waits to be retried: the test ends the wait, so
// the queued mail is tried again right after the test mail went out, and fails again. The alert
// goes on showing the test's own result and details; the queued mail's failure comes up once the
// test's alert has been closed.
TEST_F(MainWindowMailDetailsTest, ATestMailShowsItsOwnResultWhenAQueuedMailsRetryFailsRightAfterIt)
{
    mailtest::SmtpPeer refusing("plain"), accepting("plain");
    ASSERT_NE(refusing.port(), 0);
    ASSERT_NE(accepting.port(), 0);
    refusing.answerData(550);
    begin(false);
    ASSERT_NE(w->mailQueue, nullptr);
    Preferences& p = sendTo(refusing.port());
    p.email_send_delay_after_startup = 0;
    p.max_number_of_email_send_errors = 1; // every failure is reported
    p.email_delay_before_retrying_after_error = 3600;
    program->configuration()->publishPreferences();
    int alertsTaken = 0;
    w->setMessageObserver([&](int message) { alertsTaken += message == MAIL_QUEUE_POPUP; });

    Email queued;
    queued.to_email = "reader@example.test";
    queued.from_email = "watcher@example.test";
    queued.subject = "A watched page changed";
    queued.body = "<html><body>changed</body></html>";
    ASSERT_TRUE(w->mailQueue->addMail(&queued));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertsTaken == 1; }, EVENT_WAIT_MS));
    ASSERT_EQ(status->text().toStdString(), "Sending email failed");
    ASSERT_EQ(refusing.refused(), 1);
    alert->close();

    bool allCame = false;
    ASSERT_TRUE(runInSetup([&](TFormPreferences& setup) {
        setup.findChild<QTabWidget*>("PageControl")->setCurrentWidget(setup.findChild<QWidget*>("TabEmail"));
        setup.findChild<QLineEdit*>("EditSMTPPort")->setText(QString::number(accepting.port()));
        setup.findChild<QPushButton*>("ButtonSendTestEmail")->click();
        // "Test mail queued.", the test's result and the queued mail's second failure.
        allCame = QTest::qWaitFor([&] { return alertsTaken == 4; }, EVENT_WAIT_MS);
        setup.findChild<QPushButton*>("ButtonCancel")->click();
    }));
    EXPECT_TRUE(allCame) << alertsTaken << " alerts";
    EXPECT_NE(accepting.message(1), "") << "the test mail did not arrive";
    EXPECT_EQ(refusing.refused(), 2) << "the queued mail was not tried again";

    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(status->text().toStdString(), "Email sent OK!");
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(m_viewer.shown.size(), 1u);
    const std::string testDetails = m_viewer.shown[0].text.toStdString();
    EXPECT_NE(testDetails.find("port " + std::to_string(accepting.port())), std::string::npos) << testDetails;
    EXPECT_NE(testDetails.find("Email delivery OK"), std::string::npos) << testDetails;
    // No refusal among the server's replies: the digits alone are in a port such as 55077.
    EXPECT_EQ(testDetails.find("RECV [550"), std::string::npos) << testDetails;

    // Reading the details closed the test's alert: the queued mail's failure shows now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }, EVENT_WAIT_MS));
    EXPECT_EQ(status->text().toStdString(), "Sending email failed");
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(m_viewer.shown.size(), 2u);
    const std::string retryDetails = m_viewer.shown[1].text.toStdString();
    EXPECT_NE(retryDetails.find("550 Refused by the test peer"), std::string::npos) << retryDetails;
    EXPECT_EQ(retryDetails.find("Email delivery OK"), std::string::npos) << retryDetails;
}

} // namespace
