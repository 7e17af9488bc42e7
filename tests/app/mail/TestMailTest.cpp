// The Setup dialog's test mail: its fill from the dialog's settings, and its way through a real
// mail queue on a data file of its own to the SMTP test peer on 127.0.0.1.

#include "app/mail/TestMail.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/MailTestServers.h"
#include "app/messages/MainMessages.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Preferences.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferencesCompare.h"
#include "app/store/SiteSchema.h"
#include "common/ScopedEnv.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"

using namespace std::chrono_literals;
using namespace testmail;

namespace {

// 2026-03-04 05:06:07 UTC
constexpr int64_t kNow = 1772600767;
const std::string kHome = "http://home.test";

// Polls the condition every 20 ms and gives up after 30 seconds, so a mail that never arrives
// fails the test instead of hanging it. The condition runs many times on the test's own thread;
// callers use that to gather messages bit by bit.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A mail of the running program's own, as a watched page's change queues it.
Email standardMail()
{
    Email mail;
    mail.to_email = "reader@example.test";
    mail.from_email = "watcher@example.test";
    mail.subject = "standard";
    mail.body = "<html></html>";
    return mail;
}

// Holds two sets of settings that must not mix: config.Pref, those of the running program, which
// has no mail server, and dialog, whose server is the local test peer. A mail that reaches the
// peer can therefore only have been sent with the dialog's settings. Tests that need a queue call
// start() after their last change to config.Pref.
class TestMailTest : public testing::Test {
protected:
    TestMailTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        // The member tz has set TZ to UTC by now, as members are built before this body runs.
        // tzset makes the C library take it over for local times.
        tzset();
        config.setStartupPreferences();
        config.dataFilePath = dir.file("hrwick.dat");
        EXPECT_TRUE(config.DB_Open(false));
        // The queue's table is created by hand on the fresh data file, before any MailQueue is
        // made on it.
        config.db->execDML((emailQueueCreateSql() + ";").c_str());
        Preferences& p = config.Pref;
        // The running program has no mail server and waits an hour after start-up.
        p.smtp_server = "";
        p.email_send_delay_after_startup = 59;
        p.max_emails_in_queue = 50;
        p.max_emails_per_hour = 100;
        // Has to follow the changes to config.Pref; tests that change more of them publish again
        // before start().
        config.publishPreferences();
        // A copy: what is set on dialog from here on does not reach config.Pref.
        dialog = config.Pref;
        dialog.smtp_server = "127.0.0.1";
        dialog.smtp_port = peer.port();
        dialog.smtp_timeout = 10;
        dialog.smtp_max_session_time = 600;
        dialog.max_emails_before_logging_off = 100;
        dialog.smtp_reconnect_delay = 0;
        dialog.email_to_address = "reader@example.test";
        dialog.email_to_name = "Reader";
        dialog.email_from_address = "watcher@example.test";
        dialog.email_from_name = "Watcher";
        dialog.email_subject = "%name% at %time%";
        // Type 0 gives the fixed HTML body, type 1 the custom body from the settings.
        dialog.email_content_type = 0;
    }

    ~TestMailTest() override
    {
        // Tests that never call start() have no queue. Otherwise it is stopped here, while the
        // configuration, the window and the peer it works with still exist.
        if (queue)
            queue->stop(true);
    }

    // Started now: the standard mails wait out the start-up delay.
    void start() { queue = std::make_unique<MailQueue>(config, mainWindow, static_cast<int64_t>(std::time(nullptr))); }

    // Reads the peer's messages from number 1 up to the first empty one and returns their subjects
    // in order of arrival, with "?" for a message without a subject line.
    std::vector<std::string> deliveredSubjects() const
    {
        std::vector<std::string> subjects;
        for (int n = 1;; ++n) {
            const std::string message = peer.message(n);
            if (message.empty())
                return subjects;
            const size_t at = message.find("\r\nSubject: ");
            // The search starts at + 2 to pass the CR LF in front of "Subject:", or it would find
            // that one again. The prefix is 11 characters long, hence at + 11 below. A folded
            // subject would be cut at its first fold; the test mail's has 42 characters and fits
            // on one line.
            const size_t end = at == std::string::npos ? at : message.find("\r\n", at + 2);
            subjects.push_back(at == std::string::npos ? "?" : message.substr(at + 11, end - at - 11));
        }
    }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse: config takes its folders from dir, scopedBoxes points to boxes, and the queue is
    // given config and mainWindow.
    hwtest::ScopedEnv tz{"TZ", "UTC"};
    hwtest::TempDir dir;
    platform::RecordingMessageSink boxes;
    platform::ScopedMessageSink scopedBoxes{&boxes};
    mailtest::SmtpPeer peer{"plain"};
    Configuration config;
    platform::QueueMessageTarget mainWindow;
    std::unique_ptr<MailQueue> queue;
    Preferences dialog;
};

} // namespace

TEST_F(TestMailTest, SampleTimes)
{
    // The expected texts are kNow in UTC, which is also the local time under the fixture's TZ.
    const SampleTimes t = sampleTimes(kNow);
    EXPECT_EQ(t.time, "2026-03-04 05:06:07");
    EXPECT_EQ(t.stime, "20260304 050607");
}

TEST_F(TestMailTest, PlaceholderTable)
{
    const SampleTimes t = sampleTimes(kNow);
    struct Row {
        std::string text, subject, body;
    };
    // Subject and body differ in one row: %notes% and %error% are filled in the body only and stay
    // as they are in a subject. Names are matched by exact case, and an unknown one is left
    // standing.
    const std::vector<Row> rows = {
        {"%url%", kHome, kHome},
        {"%name% and %name%", "Harrowick Test Mail and Harrowick Test Mail",
         "Harrowick Test Mail and Harrowick Test Mail"},
        {"%time%|%stime%", "2026-03-04 05:06:07|20260304 050607", "2026-03-04 05:06:07|20260304 050607"},
        {"%group%", "Group Name", "Group Name"},
        {"%notes% %error%", "%notes% %error%", "Notes go here No error"},
        {"%URL% %id%", "%URL% %id%", "%URL% %id%"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(fillSubject(r.text, kHome, t), r.subject) << r.text;
        EXPECT_EQ(fillBody(r.text, kHome, t), r.body) << r.text;
    }
    // No home site in this build: "%url%" becomes empty.
    EXPECT_EQ(fillSubject("[%url%]", "", t), "[]");
}

TEST_F(TestMailTest, WithoutAHomeSiteASampleAddressFillsTheSubject)
{
    dialog.email_subject = DEFAULT_EMAIL_SUBJECT;
    dialog.email_content_type = 1;
    dialog.email_custom_body = "Changed: %url%";
    // The sample address comes from buildTestMail, not from the fill functions: given an empty
    // address, fillSubject makes "%url%" empty, as the table test shows.
    auto mail = buildTestMail(dialog, kNow, "");
    EXPECT_EQ(mail->subject, "HW: http://www.example.com/ change found at 2026-03-04 05:06:07");
    EXPECT_EQ(mail->body, "Changed: http://www.example.com/");
    mail = buildTestMail(dialog, kNow, kHome);
    EXPECT_EQ(mail->subject, "HW: " + std::string(kHome) + " change found at 2026-03-04 05:06:07");
}

TEST_F(TestMailTest, BuiltFromTheDialogSettings)
{
    // The custom body is set while the content type is still 0, so the first mail must ignore it;
    // the second, with type 1, must use it with its placeholder filled in.
    dialog.email_custom_body = "Custom %notes%\r\n";
    dialog.email_attach_new_version = true;
    auto mail = buildTestMail(dialog, kNow, kHome);
    EXPECT_TRUE(mail->is_test);
    EXPECT_EQ(mail->to_email, "reader@example.test");
    EXPECT_EQ(mail->to_name, "Reader");
    EXPECT_EQ(mail->from_email, "watcher@example.test");
    EXPECT_EQ(mail->from_name, "Watcher");
    EXPECT_EQ(mail->subject, "Harrowick Test Mail at 2026-03-04 05:06:07");
    EXPECT_EQ(mail->content_type, 0);
    EXPECT_EQ(mail->body, "<html><body>Test <b>HTML</b> email sent from Harrowick</body></html>");
    EXPECT_EQ(mail->attach_old_version, "");
    EXPECT_EQ(mail->attach_new_version, "<HTML><BODY>New version of a web page...</BODY></HTML>");
    EXPECT_EQ(mail->attach_new_version_with_changes, "");
    ASSERT_TRUE(mail->prefs);
    // The mail carries a copy of the settings, equal in every column but not the dialog's own
    // object, so later changes in the dialog do not alter a mail already built.
    EXPECT_NE(mail->prefs.get(), &dialog);
    EXPECT_TRUE(differingPreferenceColumns(*mail->prefs, dialog).empty());

    // Turns each attachment choice round, so that every one of the three is seen both filled and
    // empty.
    dialog.email_content_type = 1;
    dialog.email_attach_old_version = true;
    dialog.email_attach_new_version = false;
    dialog.email_attach_new_version_with_changes = true;
    mail = buildTestMail(dialog, kNow, kHome);
    EXPECT_EQ(mail->content_type, 1);
    EXPECT_EQ(mail->body, "Custom Notes go here\r\n");
    EXPECT_EQ(mail->attach_old_version, "<HTML><BODY>Old version of a web page...</BODY></HTML>");
    EXPECT_EQ(mail->attach_new_version, "");
    EXPECT_EQ(mail->attach_new_version_with_changes,
              "<HTML><BODY>New version of a web page with changes highlighted...</BODY></HTML>");
}

TEST_F(TestMailTest, NoQueue)
{
    auto mail = buildTestMail(dialog, kNow, kHome);
    EXPECT_EQ(queueTestMail(nullptr, *mail, mainWindow), QueueResult::NoQueue);
    // Without a queue there is no "queued" notice either.
    EXPECT_EQ(mainWindow.size(), 0u);
}

TEST_F(TestMailTest, QueuedAheadWithItsOwnSettingsAndTheRunningOnesUntouched)
{
    // Both the settings and their published snapshot are kept here and compared at the end, to
    // show that sending with the dialog's settings changed neither.
    const Preferences before = config.Pref;
    const auto snapshot = config.preferencesSnapshot();
    start();
    Email standard = standardMail();
    // The standard mail is queued first, so the test mail has to overtake it.
    ASSERT_TRUE(queue->addMail(&standard));

    auto mail = buildTestMail(dialog, kNow, kHome);
    ASSERT_EQ(queueTestMail(queue.get(), *mail, mainWindow), QueueResult::Queued);
    EXPECT_GT(mail->id, 0);

    // The notice first, then the queue's own report.
    platform::PostedMessage notice;
    ASSERT_TRUE(mainWindow.waitAndTake(notice, 30s));
    EXPECT_EQ(notice.message, MAIL_QUEUE_POPUP);
    const PopupPrefs* p = notice.payloadAs<PopupPrefs>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, "Test mail queued.");
    EXPECT_EQ(p->color, 0x808080u);
    EXPECT_EQ(p->closeDelay, 2000);
    EXPECT_EQ(p->linkCursor, 0);
    EXPECT_EQ(p->linkColor, 0xFF000008u);
    EXPECT_EQ(p->linkStyle, 0);
    EXPECT_EQ(p->linkText, "Please wait for status");
    EXPECT_EQ(p->details, "");
    EXPECT_TRUE(p->aboutTestMail);

    // Sent with the dialog's server although the running program has none; the standard mail
    // keeps waiting out the start-up delay.
    ASSERT_TRUE(eventually([&] { return !deliveredSubjects().empty(); }));
    // The queue's own report follows.
    std::vector<std::string> reports;
    // takeAll empties the window's queue, so reports must live outside the lambda to keep what
    // earlier rounds found. Messages with another payload are passed over.
    EXPECT_TRUE(eventually([&] {
        for (const platform::PostedMessage& m : mainWindow.takeAll())
            if (const PopupPrefs* alert = m.payloadAs<PopupPrefs>())
                reports.push_back(alert->text);
        return !reports.empty();
    }));
    EXPECT_EQ(reports, std::vector<std::string>{"Email sent OK!"});
    EXPECT_EQ(deliveredSubjects(), std::vector<std::string>{"Harrowick Test Mail at 2026-03-04 05:06:07"});
    // What is left is the standard mail; the test mail went out of the queue once it was sent.
    EXPECT_EQ(queue->size(), 1);

    // Nothing of the running program's settings changed.
    EXPECT_TRUE(differingPreferenceColumns(before, config.Pref).empty());
    EXPECT_EQ(config.preferencesSnapshot(), snapshot);
}

TEST_F(TestMailTest, RefusedByAFullQueue)
{
    // With room for one mail, the standard mail below fills the queue. It cannot leave in the
    // meantime, as the start-up delay holds it back.
    config.Pref.max_emails_in_queue = 1;
    config.publishPreferences();
    start();
    Email standard;
    standard.subject = "standard";
    ASSERT_TRUE(queue->addMail(&standard));
    auto mail = buildTestMail(dialog, kNow, kHome);
    EXPECT_EQ(queueTestMail(queue.get(), *mail, mainWindow), QueueResult::Refused);
    // The window may have received other alerts, but none may claim that the test mail was queued.
    for (const platform::PostedMessage& m : mainWindow.takeAll()) {
        const PopupPrefs* p = m.payloadAs<PopupPrefs>();
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->text, "Test mail queued.");
    }
    EXPECT_EQ(queue->size(), 1);
}

// A test mail queued while a failed mail waits out its retry wait goes out first and at once; the
// waiting mail is tried again only after it. The notice and the result of the test are marked as
// about the test mail, the waiting mail's second failure is not.
TEST_F(TestMailTest, QueuedWhileAFailedMailWaitsItGoesFirstAndItsAlertsAreMarked)
{
    // A second peer serves as the running program's mail server and answers the mail data with
    // 550, a permanent SMTP failure. The dialog keeps the accepting peer, so the place where a
    // mail arrives tells whose settings were used.
    mailtest::SmtpPeer refusing("plain");
    ASSERT_NE(refusing.port(), 0);
    refusing.answerData(550);
    Preferences& p = config.Pref;
    p.smtp_server = "127.0.0.1";
    p.smtp_port = refusing.port();
    p.smtp_timeout = 10;
    p.email_send_delay_after_startup = 0;
    p.max_number_of_email_send_errors = 1; // every failure is reported
    // A wait this long keeps the standard mail waiting while the test mail is built and queued
    // below.
    p.email_delay_before_retrying_after_error = 3600;
    config.publishPreferences();
    start();
    Email standard = standardMail();
    ASSERT_TRUE(queue->addMail(&standard));
    platform::PostedMessage failed;
    // The first failure is taken out of the window before the test mail is queued. This proves
    // that the standard mail is in its retry wait and keeps its alert out of the list gathered
    // below.
    ASSERT_TRUE(mainWindow.waitAndTake(failed, 30s));
    ASSERT_NE(failed.payloadAs<PopupPrefs>(), nullptr);
    EXPECT_EQ(failed.payloadAs<PopupPrefs>()->text, "Sending email failed");
    EXPECT_FALSE(failed.payloadAs<PopupPrefs>()->aboutTestMail);
    ASSERT_EQ(refusing.refused(), 1);

    auto mail = buildTestMail(dialog, kNow, kHome);
    ASSERT_EQ(queueTestMail(queue.get(), *mail, mainWindow), QueueResult::Queued);
    // Each alert's text, marked "(test)" when it is about the test mail.
    std::vector<std::string> reports;
    EXPECT_TRUE(eventually([&] {
        for (const platform::PostedMessage& m : mainWindow.takeAll())
            if (const PopupPrefs* alert = m.payloadAs<PopupPrefs>())
                reports.push_back(alert->text + (alert->aboutTestMail ? " (test)" : ""));
        // Waits for three alerts: the notice, the test's result and the second failure of the
        // standard mail. Comparing the whole list then checks their order and marks, and shows up
        // any extra alert taken along with them.
        return reports.size() >= 3;
    }));
    EXPECT_EQ(reports, (std::vector<std::string>{"Test mail queued. (test)", "Email sent OK! (test)",
                                                 "Sending email failed"}));
    EXPECT_EQ(deliveredSubjects(), std::vector<std::string>{"Harrowick Test Mail at 2026-03-04 05:06:07"});
    // The standard mail was tried again with the running program's own server and refused a second
    // time; the dialog's peer above saw only the test mail.
    EXPECT_EQ(refusing.refused(), 2);
}
