// The mail queue and its sender thread against the SMTP test peer on 127.0.0.1, with a data file
// of their own and, where the hour matters, a clock the test moves.

#include "app/mail/MailQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FaultVfs.h"
#include "common/MailTestServers.h"
#include "app/messages/MainMessages.h"
#include "app/mail/MailQueueAlerts.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Email.h"
#include "app/store/Preferences.h"
#include "app/store/PreferencesCopy.h"
#include "app/store/SiteSchema.h"
#include "app/util/DebugLog.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"

using mailtest::SmtpPeer;
using namespace std::chrono_literals;

namespace {

const char* const kQueueFullDetails =
    "Your configured maximum number of mails in the mail queue (2) reached. Mail not sent. Consider increasing the "
    "maximum number of mails in the mail queue in the Setup menu. The site(s) have been marked as unread in the site "
    "list instead.";

// Both clocks of the queue, moved by the test.
struct FakeClock {
    std::atomic<int64_t> wall{1'765'000'000};
    std::atomic<int64_t> steady{500'000};

    MailQueue::Clock clock()
    {
        return {[this] { return wall.load(); }, [this] { return steady.load(); }};
    }
    void advanceMinutes(int64_t minutes)
    {
        wall += minutes * 60;
        steady += minutes * 60;
    }
};

struct Alert {
    std::string text;
    uint32_t color;
    std::string details;
    bool aboutTestMail;
};

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Long enough for a few passes of the queue (one every 500 ms when idle); used only to show
// that something does not happen.
void letPassesRun()
{
    std::this_thread::sleep_for(1500ms);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class MailQueueTest : public testing::Test {
protected:
    MailQueueTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        config.dataFilePath = dir.file("hrwick.dat");
        EXPECT_TRUE(config.DB_Open(false));
        config.db->execDML((emailQueueCreateSql() + ";").c_str());
        Preferences& p = config.Pref;
        p.max_emails_in_queue = 50;
        p.max_emails_per_hour = 100;
        p.email_delay_before_retrying_after_error = 1;
        p.max_number_of_email_send_errors = 100;
        p.email_send_delay_after_startup = 0;
        p.smtp_server = "127.0.0.1";
        p.smtp_port = peer.port();
        p.smtp_timeout = 10;
        p.smtp_max_session_time = 600;
        p.max_emails_before_logging_off = 100;
        p.smtp_reconnect_delay = 0;
        config.publishPreferences();
    }

    ~MailQueueTest() override
    {
        if (queue)
            queue->stop(true);
    }

    void changePrefs(const std::function<void(Preferences&)>& change)
    {
        change(config.Pref);
        config.publishPreferences();
    }

    void start(MailQueue::Clock clock = MailQueue::systemClock())
    {
        const int64_t started = clock.now();
        queue = std::make_unique<MailQueue>(config, mainWindow, started, std::move(clock));
    }

    static Email mail(const std::string& subject)
    {
        Email m;
        m.to_email = "reader@example.test";
        m.to_name = "Reader";
        m.from_email = "watcher@example.test";
        m.from_name = "Harrowick";
        m.subject = subject;
        m.body = "<html><body>" + subject + "</body></html>\r\n";
        return m;
    }

    // A test mail of the preferences dialog: it carries settings of its own.
    Email testMail(const std::string& subject)
    {
        Email m = mail(subject);
        m.is_test = true;
        m.prefs = clonePreferences(&config.Pref);
        return m;
    }

    bool add(const std::string& subject)
    {
        Email m = mail(subject);
        return queue->addMail(&m);
    }

    int rows()
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        return config.db->execScalar("SELECT count(*) FROM email_queue;");
    }

    bool rowExists(int id)
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        return config.db->execScalar(("SELECT count(*) FROM email_queue WHERE id=" + std::to_string(id) + ";").c_str()) ==
               1;
    }

    // The subjects the peer stored, in arrival order.
    std::vector<std::string> delivered() const
    {
        std::vector<std::string> subjects;
        for (int n = 1;; ++n) {
            std::string message = peer.message(n);
            if (message.empty())
                return subjects;
            size_t at = message.find("\r\nSubject: ");
            size_t end = at == std::string::npos ? at : message.find("\r\n", at + 2);
            subjects.push_back(at == std::string::npos ? "?" : message.substr(at + 11, end - at - 11));
        }
    }

    bool waitForDelivered(size_t count) { return eventually([&] { return delivered().size() >= count; }); }

    // Every alert posted so far (MAIL_QUEUE_POPUP, wParam 0, with its record).
    const std::vector<Alert>& alerts()
    {
        for (platform::PostedMessage& m : mainWindow.takeAll()) {
            EXPECT_EQ(m.message, MAIL_QUEUE_POPUP);
            EXPECT_EQ(m.wParam, 0);
            EXPECT_EQ(m.lParam, 0);
            const PopupPrefs* p = m.payloadAs<PopupPrefs>();
            EXPECT_NE(p, nullptr);
            if (!p)
                continue;
            EXPECT_EQ(p->closeDelay, 0);
            EXPECT_EQ(p->linkCursor, -21);
            EXPECT_EQ(p->linkColor, 0xFF0000u);
            EXPECT_EQ(p->linkStyle, 1);
            EXPECT_EQ(p->linkText, "Click to read details");
            m_alerts.push_back({p->text, p->color, p->details, p->aboutTestMail});
        }
        return m_alerts;
    }

    bool waitForAlerts(size_t count) { return eventually([&] { return alerts().size() >= count; }); }

    hwtest::TempDir dir;
    platform::RecordingMessageSink boxes;
    platform::ScopedMessageSink scopedBoxes{&boxes};
    SmtpPeer peer{"plain"};
    Configuration config;
    platform::QueueMessageTarget mainWindow;
    std::unique_ptr<MailQueue> queue;

private:
    std::vector<Alert> m_alerts;
};

} // namespace

TEST_F(MailQueueTest, HourLimit)
{
    struct Case {
        int limit;
        int mails;
        int64_t stepMinutes;
        size_t deliveredBefore;
        size_t deliveredAfter;
    } cases[] = {
        {2, 3, 60, 2, 3},   // two sends in one minute count 2; the third goes when they leave the hour
        {2, 3, 59, 2, 2},   // still inside the hour
        {0, 1, 60, 0, 0},   // 0: nothing is ever sent
        {1, 2, 1440, 1, 2}, // a minute a day old is not counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", step " + std::to_string(c.stepMinutes));
        SmtpPeer rowPeer("plain");
        changePrefs([&](Preferences& p) {
            p.max_emails_per_hour = c.limit;
            p.smtp_port = rowPeer.port();
        });
        FakeClock clock;
        platform::QueueMessageTarget window;
        MailQueue rowQueue(config, window, clock.wall, clock.clock());
        for (int i = 0; i < c.mails; ++i) {
            Email m = mail("Mail " + std::to_string(i));
            ASSERT_TRUE(rowQueue.addMail(&m));
        }
        platform::PostedMessage alert;
        ASSERT_TRUE(window.waitAndTake(alert, 30s));
        const PopupPrefs* p = alert.payloadAs<PopupPrefs>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->text, "Sending email failed");
        EXPECT_EQ(p->color, kMailAlertRed);
        EXPECT_EQ(p->details, "Your configured maximum number of emails to send per\r\nhour (" +
                                  std::to_string(c.limit) + ") reached. Mail not sent. It will be sent later.");
        letPassesRun();
        EXPECT_EQ(rowPeer.dataReceived(), int(c.deliveredBefore));
        EXPECT_EQ(window.size(), 0u) << "the per-hour alert is posted once";

        clock.advanceMinutes(c.stepMinutes);
        if (c.deliveredAfter > c.deliveredBefore)
            EXPECT_TRUE(eventually([&] { return rowPeer.dataReceived() == int(c.deliveredAfter); }));
        else
            letPassesRun();
        EXPECT_EQ(rowPeer.dataReceived(), int(c.deliveredAfter));
        EXPECT_EQ(window.size(), 0u);
        // Sent mails leave the list once the pass has taken them back.
        EXPECT_TRUE(eventually([&] { return rowQueue.size() == c.mails - int(c.deliveredAfter); }));
        rowQueue.stop(true);
        rowQueue.clear();
    }
}

TEST_F(MailQueueTest, FullQueueRefusesMailsAndAlertsOncePerRun)
{
    changePrefs([](Preferences& p) {
        p.max_emails_in_queue = 2;
        p.email_send_delay_after_startup = 60; // holds every standard mail back
    });
    start();
    EXPECT_TRUE(add("one"));
    EXPECT_TRUE(add("two"));
    EXPECT_FALSE(add("three"));
    EXPECT_FALSE(add("four"));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].text, "Mail queue full");
    EXPECT_EQ(alerts()[0].color, kMailAlertRed);
    EXPECT_EQ(alerts()[0].details, kQueueFullDetails);
    EXPECT_EQ(rows(), 2);

    // One accepted mail, and the next refusal alerts again.
    changePrefs([](Preferences& p) { p.max_emails_in_queue = 3; });
    EXPECT_TRUE(add("five"));
    EXPECT_FALSE(add("six"));
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[1].text, "Mail queue full");
    EXPECT_TRUE(contains(alerts()[1].details, "mail queue (3) reached"));
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(queue->size(), 3);
    EXPECT_EQ(peer.dataReceived(), 0);
}

TEST_F(MailQueueTest, UnreachableServerAlertsAtTheLimitAndTheMailArrivesLater)
{
    const int closedPort = hwtest::closedPort();
    changePrefs([&](Preferences& p) {
        p.smtp_port = closedPort;
        p.max_number_of_email_send_errors = 3;
    });
    start();
    ASSERT_TRUE(add("patient"));
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts()[0].text, "Sending email failed");
    EXPECT_EQ(alerts()[0].color, kMailAlertRed);
    EXPECT_EQ(alerts()[0].details.rfind("Sending email:", 0), 0u) << alerts()[0].details;
    EXPECT_TRUE(contains(alerts()[0].details, "SMTP: About to connect to 127.0.0.1 port " + std::to_string(closedPort)));
    // Nobody answered: no login was refused.
    EXPECT_FALSE(contains(alerts()[0].details, "refused the user name or password")) << alerts()[0].details;
    EXPECT_EQ(rows(), 1);

    // The server is there now.
    changePrefs([&](Preferences& p) { p.smtp_port = peer.port(); });
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered()[0], "patient");
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
}

TEST_F(MailQueueTest, FailureAlertComesAtTheThirdFailureInARow)
{
    peer.answerData(451);
    changePrefs([](Preferences& p) {
        p.max_number_of_email_send_errors = 3;
        // Counted in whole seconds: at least one second passes before the fourth try.
        p.email_delay_before_retrying_after_error = 2;
    });
    start();
    ASSERT_TRUE(add("deferred"));
    ASSERT_TRUE(waitForAlerts(1));
    // The next try comes only after the retry wait of 1 s.
    EXPECT_EQ(peer.refused(), 3);
    EXPECT_TRUE(contains(alerts()[0].details, "451")) << alerts()[0].details;
    EXPECT_FALSE(alerts()[0].aboutTestMail);
    EXPECT_EQ(rows(), 1);

    peer.answerNormally();
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_TRUE(eventually([&] { return rows() == 0; }));
    EXPECT_EQ(alerts().size(), 1u);
}

TEST_F(MailQueueTest, RefusedMailDoesNotHoldUpTheNextOne)
{
    peer.answerData(550, 0, "Subject: refused for good");
    start();
    ASSERT_TRUE(add("refused for good"));
    ASSERT_TRUE(eventually([&] { return peer.refused() >= 1; }));
    ASSERT_TRUE(add("next in line"));
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered(), std::vector<std::string>{"next in line"});
    EXPECT_TRUE(eventually([&] { return rows() == 1 && queue->size() == 1; }));
    // The refused mail is still retried.
    EXPECT_TRUE(eventually([&] { return peer.refused() >= 2; }));
    EXPECT_EQ(rows(), 1);
}

TEST_F(MailQueueTest, LatestTestMailGoesFirst)
{
    changePrefs([](Preferences& p) { p.max_emails_per_hour = 0; }); // hold everything
    start();
    Email first = testMail("first test");
    Email second = testMail("second test");
    ASSERT_TRUE(queue->addMail(&first));
    ASSERT_TRUE(queue->addMail(&second));
    ASSERT_TRUE(waitForAlerts(1)); // the per-hour alert: nothing went out
    changePrefs([](Preferences& p) { p.max_emails_per_hour = 100; });
    ASSERT_TRUE(waitForDelivered(2));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"second test", "first test"}));
    ASSERT_TRUE(waitForAlerts(3));
    EXPECT_EQ(alerts()[1].text, "Email sent OK!");
    EXPECT_EQ(alerts()[2].text, "Email sent OK!");
}

TEST_F(MailQueueTest, TestMailSkipsTheStartupDelayButNotTheHourLimit)
{
    changePrefs([](Preferences& p) {
        p.email_send_delay_after_startup = 60;
        p.max_emails_per_hour = 1;
    });
    FakeClock clock;
    start(clock.clock());
    ASSERT_TRUE(add("standard"));
    Email test = testMail("test one");
    ASSERT_TRUE(queue->addMail(&test));
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered(), std::vector<std::string>{"test one"});
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts()[0].text, "Email sent OK!");
    EXPECT_EQ(alerts()[0].color, kMailAlertGrey);
    EXPECT_TRUE(alerts()[0].aboutTestMail);
    EXPECT_TRUE(contains(alerts()[0].details, "Email delivery OK")) << alerts()[0].details;

    // Past the start-up delay the standard mail goes: the test mail was not counted in the hour.
    clock.advanceMinutes(60);
    ASSERT_TRUE(waitForDelivered(2));
    EXPECT_EQ(delivered()[1], "standard");

    // The hour's one mail is spent: a test mail waits too.
    Email late = testMail("test two");
    ASSERT_TRUE(queue->addMail(&late));
    ASSERT_TRUE(waitForAlerts(2));
    EXPECT_EQ(alerts()[1].text, "Sending email failed");
    EXPECT_TRUE(contains(alerts()[1].details, "hour (1) reached"));
    letPassesRun();
    EXPECT_EQ(delivered().size(), 2u);
    EXPECT_EQ(queue->size(), 1);
}

TEST_F(MailQueueTest, FailedTestMailIsDroppedAtOnce)
{
    peer.answerData(550);
    start();
    Email test = testMail("bad settings");
    ASSERT_TRUE(queue->addMail(&test));
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts()[0].text, "Sending email failed");
    EXPECT_EQ(alerts()[0].color, kMailAlertRed);
    EXPECT_TRUE(contains(alerts()[0].details, "550")) << alerts()[0].details;
    EXPECT_TRUE(alerts()[0].aboutTestMail);
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
    letPassesRun();
    EXPECT_EQ(peer.refused(), 1);
    EXPECT_EQ(alerts().size(), 1u);
}

TEST_F(MailQueueTest, StoredMailsAreQueuedInIdOrderAtStartup)
{
    for (int id : {5, 2, 9}) {
        Email m = mail("Row " + std::to_string(id));
        ASSERT_TRUE(config.DB_insertEmail(&m));
        config.db->execDML(("UPDATE email_queue SET id=" + std::to_string(id) + " WHERE id=" + std::to_string(m.id) +
                            ";")
                               .c_str());
    }
    start();
    // The start-up load holds nothing while it queues: a pass may run at the same time.
    ASSERT_TRUE(queue->loadStoredMails());
    ASSERT_TRUE(waitForDelivered(3));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"Row 2", "Row 5", "Row 9"}));
    EXPECT_TRUE(eventually([&] { return rows() == 0; }));
}

TEST_F(MailQueueTest, ClearWaitsForTheSendAndDeletesOnlyItsOwnRows)
{
    changePrefs([](Preferences& p) { p.max_emails_per_hour = 1; });
    peer.answerData(0, 2.0);
    start();
    ASSERT_TRUE(add("in flight"));
    ASSERT_TRUE(eventually([&] { return peer.dataReceived() == 1; }));
    // Stored meanwhile by someone else: not one of the entries clear() destroys.
    Email other = mail("stored meanwhile");
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        ASSERT_TRUE(config.DB_insertEmail(&other));
    }
    EXPECT_TRUE(queue->clear());
    // clear() returned after the send: the peer has the mail.
    EXPECT_EQ(delivered(), std::vector<std::string>{"in flight"});
    EXPECT_EQ(queue->size(), 0);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(rowExists(other.id));

    // The cleared send was not taken back: no alert, and the hour's one mail is still free.
    peer.answerNormally();
    ASSERT_TRUE(add("after clear"));
    ASSERT_TRUE(waitForDelivered(2));
    EXPECT_EQ(delivered()[1], "after clear");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(MailQueueTest, MailWhoseRowHasGoneIsDroppedUncounted)
{
    struct Case {
        bool test;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test ? "test mail" : "standard mail");
        SmtpPeer rowPeer("plain");
        changePrefs([&](Preferences& p) {
            p.smtp_port = rowPeer.port();
            // Holds the mail: the start-up delay a standard one, the hour limit a test mail.
            p.email_send_delay_after_startup = 60;
            p.max_emails_per_hour = c.test ? 0 : 1;
        });
        platform::QueueMessageTarget window;
        MailQueue rowQueue(config, window, std::time(nullptr));
        Email m = c.test ? testMail("vanishing") : mail("vanishing");
        ASSERT_TRUE(rowQueue.addMail(&m));
        if (c.test) {
            platform::PostedMessage hourAlert;
            ASSERT_TRUE(window.waitAndTake(hourAlert, 30s));
        }
        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            ASSERT_TRUE(config.deleteEmail(m.id));
        }
        changePrefs([](Preferences& p) {
            p.email_send_delay_after_startup = 0;
            p.max_emails_per_hour = 1;
        });
        ASSERT_TRUE(eventually([&] { return rowQueue.size() == 0; }));
        EXPECT_EQ(rowPeer.dataReceived(), 0);
        if (c.test) {
            platform::PostedMessage alert;
            ASSERT_TRUE(window.waitAndTake(alert, 30s));
            const PopupPrefs* p = alert.payloadAs<PopupPrefs>();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->text, "Sending email failed");
            EXPECT_EQ(p->details, "Mail could not be loaded from the mail queue.");
            EXPECT_TRUE(p->aboutTestMail);
        }
        // Not counted: the hour's one mail still goes.
        Email next = mail("next");
        ASSERT_TRUE(rowQueue.addMail(&next));
        EXPECT_TRUE(eventually([&] { return rowPeer.dataReceived() == 1; }));
        EXPECT_TRUE(eventually([&] { return rows() == 0; }));
        rowQueue.stop(true);
        EXPECT_EQ(window.size(), 0u);
    }
}

TEST_F(MailQueueTest, StopAbortsASlowTransferAndKeepsTheRow)
{
    // The server keeps silent for five minutes and the mail's time-out would wait two: a stop
    // that waited for either would take minutes, one that aborts takes a moment even on a busy
    // machine.
    changePrefs([](Preferences& p) { p.smtp_timeout = 120; });
    peer.answerData(0, 300.0);
    start();
    ASSERT_TRUE(add("cut short"));
    ASSERT_TRUE(eventually([&] { return peer.dataReceived() == 1; }));
    auto before = std::chrono::steady_clock::now();
    queue->stop(true);
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 60s) << "stop waited for the transfer";
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(alerts().empty());
    // Both threads are joined: nothing moves any more, and no new mail is taken.
    EXPECT_FALSE(add("after stop"));
    EXPECT_EQ(peer.dataReceived(), 1);
    EXPECT_EQ(rows(), 1);
    queue.reset();
    EXPECT_EQ(rows(), 1);
}

// A check that ends during the shut-down cannot leave a mail behind for the next start: once
// the queue is stopping it stores nothing more, whether or not the sender is told to stop.
TEST_F(MailQueueTest, AMailOfferedOnceTheQueueIsStoppingIsRefusedUnstored)
{
    struct Case {
        const char* name;
        std::function<void(MailQueue&)> stopping;
    } cases[] = {
        {"queue thread stopped", [](MailQueue& q) { q.stop(false); }},
        {"sender stopped too", [](MailQueue& q) { q.stop(true); }},
        {"stop announced", [](MailQueue& q) { q.refuseNewMails(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::QueueMessageTarget window;
        MailQueue rowQueue(config, window, std::time(nullptr));
        Email before = mail("before");
        ASSERT_TRUE(rowQueue.addMail(&before));
        const int stored = rows();
        c.stopping(rowQueue);
        EXPECT_TRUE(rowQueue.isShuttingDown());
        Email late = mail("late");
        EXPECT_FALSE(rowQueue.addMail(&late));
        EXPECT_EQ(late.id, 0);
        EXPECT_EQ(rows(), stored);
        EXPECT_EQ(rowQueue.size(), 1);
        rowQueue.stop(true);
        rowQueue.clear();
    }
}

// Switches the debug log to memory for the mail queue's lines while it lives.
class QueueLogInMemory {
public:
    QueueLogInMemory()
    {
        setDebugLogToMemory(true);
        setDebugLogMask(DBG_MAIL_QUEUE);
        m_from = debugLogMemoryText().size();
    }
    ~QueueLogInMemory()
    {
        setDebugLogMask(0);
        setDebugLogToMemory(false);
    }
    bool has(const std::string& text) const { return debugLogMemoryText().find(text, m_from) != std::string::npos; }

private:
    size_t m_from = 0;
};

TEST_F(MailQueueTest, AFailedMailIsRetriedOnlyOnceTheWaitHasPassed)
{
    peer.answerData(451);
    changePrefs([](Preferences& p) { p.email_delay_before_retrying_after_error = 5; });
    QueueLogInMemory log;
    FakeClock clock;
    start(clock.clock());
    ASSERT_TRUE(add("deferred"));
    ASSERT_TRUE(eventually([&] { return peer.refused() == 1; }));
    peer.answerNormally();

    // Passes run, but the wait is measured on the queue's clock, which has not moved.
    ASSERT_TRUE(eventually([&] { return log.has("MailQueue::OnQueueTimer: END - in error state. Retrying in 5 seconds"); }));
    clock.steady += 4;
    ASSERT_TRUE(eventually([&] { return log.has("MailQueue::OnQueueTimer: END - in error state. Retrying in 1 seconds"); }));
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(peer.refused(), 1);

    clock.steady += 1; // the whole wait: the mail goes
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered()[0], "deferred");
    EXPECT_TRUE(log.has("MailQueue::OnQueueTimer: Was in error state, but retry wait time (5 seconds) has passed. Retrying."));
    EXPECT_TRUE(eventually([&] { return rows() == 0; }));
}

// The write that proves the data file takes a send leaves the row as it was: each mail goes out
// in the form it was queued in, whatever the order of mails and passes.
TEST_F(MailQueueTest, AMailGoesOutInTheContentTypeItWasQueuedWith)
{
    struct Case {
        const char* subject;
        int contentType;
        const char* received;
    } cases[] = {{"html first", 0, "text/html"}, {"plain", 1, "text/plain"}, {"html after plain", 0, "text/html"}};
    start();
    for (const Case& c : cases) {
        Email m = mail(c.subject);
        m.content_type = c.contentType;
        ASSERT_TRUE(queue->addMail(&m));
    }
    ASSERT_TRUE(waitForDelivered(std::size(cases)));
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].subject);
        const mailtest::InspectedMail received = mailtest::inspectMail(peer.message(int(n) + 1));
        EXPECT_EQ(received.one("subject"), cases[n].subject);
        EXPECT_EQ(received.one("content_type"), cases[n].received);
    }
}

// Another program reads the data file and keeps its read lock: the queue's write before a send
// cannot commit, so nothing goes out until the reader lets go.
TEST_F(MailQueueTest, AMailWaitsWhileTheDataFileCannotCommitItsWrite)
{
    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 60; }); // held back
    start();
    ASSERT_TRUE(add("waits for the reader"));
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        config.db->setBusyTimeout(100);
    }
    QueueLogInMemory log;
    CppSQLite3DB reader;
    reader.open(config.dataFilePath.c_str());
    reader.execDML("BEGIN;");
    ASSERT_EQ(reader.execScalar("SELECT count(*) FROM email_queue;"), 1);

    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 0; });
    EXPECT_TRUE(eventually([&] { return log.has("The database takes no writes; mail"); }));
    letPassesRun();
    EXPECT_TRUE(delivered().empty()) << "sent although the data file could not commit the write";
    EXPECT_EQ(rows(), 1);

    reader.execDML("COMMIT;");
    reader.close();
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered(), std::vector<std::string>{"waits for the reader"});
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
}

namespace {

// The queue on a data file whose disk runs full and has room again, through the store tests'
// fault layer under SQLite.
class MailQueueDiskTest : public MailQueueTest {
protected:
    MailQueueDiskTest()
    {
        config.DB_Close();
        faultvfs::install(faultvfs::Mode::Count);
        EXPECT_TRUE(config.DB_Open(false)); // the connection goes through the fault layer
    }
    ~MailQueueDiskTest() override
    {
        if (queue)
            queue->stop(true);
        queue.reset();
        config.DB_Close();
        faultvfs::uninstall();
    }

    // From now on every write that needs new space fails, in the data file and its journal.
    void diskFull()
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        faultvfs::install(faultvfs::Mode::FailWritesFrom, 1);
    }
    void spaceFreed()
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        faultvfs::install(faultvfs::Mode::Count);
    }

    // The end and the next start: the queue stops, the data file is closed and opened again,
    // and a new queue loads what it holds.
    void restart()
    {
        queue->stop(true);
        queue.reset();
        {
            DbLockGuard lock(config, __FILE__, __LINE__);
            config.DB_Close();
            ASSERT_TRUE(config.DB_Open(false));
        }
        start();
        ASSERT_TRUE(queue->loadStoredMails());
    }
};

} // namespace

// A mail offered while the disk is full cannot be stored: it is kept in memory (and counts as
// queued), stored once there is room again and sent then, once. A mail stored before the disk
// filled is not sent while the data file cannot record that it went.
TEST_F(MailQueueDiskTest, AMailQueuedWhileTheDiskIsFullIsKeptAndGoesOutOnceSpaceIsBack)
{
    struct Case {
        const char* name;
        bool storedBefore;
    } cases[] = {{"offered while full", false}, {"stored before the disk filled", true}};
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 60; }); // held back
        start();
        const std::string subject = std::string("kept: ") + c.name;
        if (c.storedBefore) {
            ASSERT_TRUE(add(subject));
            EXPECT_EQ(rows(), 1);
        }
        diskFull();
        if (!c.storedBefore) {
            EXPECT_TRUE(add(subject)) << "a kept mail counts as queued";
            EXPECT_EQ(rows(), 0);
        }
        EXPECT_EQ(queue->size(), 1);
        changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 0; });
        letPassesRun();
        EXPECT_EQ(delivered().size(), sent) << "sent while the data file could not record it";
        EXPECT_EQ(queue->size(), 1);

        spaceFreed();
        ASSERT_TRUE(waitForDelivered(sent + 1));
        EXPECT_EQ(delivered().back(), subject);
        EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
        ++sent;

        restart();
        letPassesRun();
        EXPECT_EQ(delivered().size(), sent);
        EXPECT_EQ(rows(), 0);
        queue->stop(true);
        queue.reset();
    }
}

// A mail is sent while a result group is open; the disk runs full before the pass deletes its
// row, so the group's commit and the delete fail. The delete is not forgotten: once there is
// room it reaches the data file, and after a restart the mail does not go out again.
TEST_F(MailQueueDiskTest, ASentMailWhoseDeleteMeetsAFailingResultGroupDoesNotComeBack)
{
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        config.db->execDML("CREATE TABLE result_rows (id INTEGER PRIMARY KEY, page BLOB);");
    }
    peer.answerData(0, 2.0); // the transfer lasts long enough to fill the disk meanwhile
    start();
    ASSERT_TRUE(add("sent while full"));
    ASSERT_TRUE(eventually([&] { return peer.dataReceived() == 1; }));
    {
        // A check result waits in the open group when the disk runs full.
        DbLockGuard lock(config, __FILE__, __LINE__);
        ASSERT_TRUE(config.DB_beginResultGroup());
        config.db->execDML("INSERT INTO result_rows(page) VALUES(zeroblob(20000));");
        faultvfs::install(faultvfs::Mode::FailWritesFrom, 1);
    }
    ASSERT_TRUE(waitForDelivered(1));
    peer.answerNormally(); // a second send would arrive at once
    letPassesRun(); // the pass takes the mail back and tries to delete its row
    EXPECT_EQ(delivered().size(), 1u);

    spaceFreed();
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        config.DB_beginResultGroup();
        config.db->execDML("INSERT INTO result_rows(page) VALUES('again');");
        EXPECT_TRUE(config.DB_commitResultGroup());
    }
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));

    restart();
    EXPECT_EQ(rows(), 0);
    letPassesRun();
    EXPECT_EQ(delivered().size(), 1u) << "the mail went out again after the restart";
    EXPECT_EQ(queue->size(), 0);
}

// The end, after the queue has stopped: a kept mail is stored when the data file takes it (and
// goes at the next start); when it does not, the end is told, for it to say so.
TEST_F(MailQueueDiskTest, TheEndStoresAKeptMailOrTellsThatItCannot)
{
    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 60; }); // held back
    start();
    diskFull();
    ASSERT_TRUE(add("kept at the end"));
    queue->stop(true);
    const MailQueue::KeptMails kept = queue->saveKeptMails();
    EXPECT_EQ(kept.unstored, 1);
    EXPECT_EQ(kept.undeleted, 0);
    EXPECT_EQ(rows(), 0);
    spaceFreed();
    EXPECT_TRUE(queue->saveKeptMails().none());
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(queue->saveKeptMails().none());

    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 0; });
    restart();
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered(), std::vector<std::string>{"kept at the end"});
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
}

// A test mail queued while the disk is full is kept at the head of the queue: once it is stored
// it goes out at once, ahead of a mail that the start-up delay holds back.
TEST_F(MailQueueDiskTest, ATestMailQueuedWhileTheDiskIsFullGoesBeforeAMailHeldByTheStartupDelay)
{
    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 60; });
    FakeClock clock;
    start(clock.clock());
    ASSERT_TRUE(add("held by the start-up delay"));
    diskFull();
    Email test = testMail("test while full");
    ASSERT_TRUE(queue->addMail(&test));
    EXPECT_EQ(queue->size(), 2);
    letPassesRun();
    EXPECT_TRUE(delivered().empty());

    spaceFreed();
    ASSERT_TRUE(waitForDelivered(1));
    EXPECT_EQ(delivered(), std::vector<std::string>{"test while full"});
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(alerts()[0].text, "Email sent OK!");
    EXPECT_TRUE(eventually([&] { return rows() == 1 && queue->size() == 1; }));
    letPassesRun();
    EXPECT_EQ(delivered().size(), 1u) << "the start-up delay did not hold the standard mail";

    clock.advanceMinutes(60);
    ASSERT_TRUE(waitForDelivered(2));
    EXPECT_EQ(delivered()[1], "held by the start-up delay");
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
}
// The queue is emptied while a sent mail waits for its delete and the disk is full: the deletes
// that fail are not forgotten. clear() says so, a pass makes them once there is room, and after a
// restart nothing goes out, neither the sent mail nor the one the user chose to delete.
TEST_F(MailQueueDiskTest, EmptyingTheQueueWhileTheDiskIsFullDeletesItsRowsOnceThereIsRoom)
{
    peer.answerData(0, 2.0); // the transfer lasts long enough to fill the disk meanwhile
    start();
    ASSERT_TRUE(add("sent before the queue was emptied"));
    ASSERT_TRUE(eventually([&] { return peer.dataReceived() == 1; }));
    ASSERT_TRUE(add("deleted by the user"));
    diskFull();
    ASSERT_TRUE(waitForDelivered(1));
    peer.answerNormally(); // a second send would arrive at once
    letPassesRun();        // the pass takes the mail back and cannot delete its row
    EXPECT_EQ(rows(), 2);

    EXPECT_FALSE(queue->clear()) << "the rows could not be deleted";
    EXPECT_EQ(rows(), 2);
    letPassesRun();
    EXPECT_EQ(rows(), 2);

    spaceFreed();
    EXPECT_TRUE(eventually([&] { return rows() == 0 && queue->size() == 0; }));
    restart();
    letPassesRun();
    EXPECT_EQ(delivered(), std::vector<std::string>{"sent before the queue was emptied"});
    EXPECT_EQ(rows(), 0);
}

// The end after the queue was emptied while the disk was full: the rows that emptying could not
// delete are deleted when the data file takes it, and told otherwise; none goes out afterwards.
TEST_F(MailQueueDiskTest, TheEndDeletesTheRowsOfAnEmptiedQueueOrTellsThatItCannot)
{
    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 60; }); // held back
    start();
    ASSERT_TRUE(add("one"));
    ASSERT_TRUE(add("two"));
    diskFull();
    Email kept = mail("kept in memory");
    ASSERT_TRUE(queue->addMail(&kept));
    EXPECT_FALSE(queue->clear());
    queue->stop(true);
    const MailQueue::KeptMails left = queue->saveKeptMails();
    EXPECT_EQ(left.unstored, 0) << "a mail only memory held went with the emptied queue";
    EXPECT_EQ(left.undeleted, 2);
    EXPECT_EQ(rows(), 2);

    spaceFreed();
    EXPECT_TRUE(queue->saveKeptMails().none());
    EXPECT_EQ(rows(), 0);
    changePrefs([](Preferences& p) { p.email_send_delay_after_startup = 0; });
    restart();
    letPassesRun();
    EXPECT_TRUE(delivered().empty());
}
