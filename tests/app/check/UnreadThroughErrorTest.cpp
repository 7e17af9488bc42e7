// An unread mark that a failed check did not set outlives the failure: a change the user has not
// read, or the user's own Mark as unread, stays through the failed check, its error alert, its
// error mail under "mark as read after the e-mail", a restart, and the check that downloads the
// page again. Only the mark that the error's alert set goes with the error. Whole rounds of the
// real download queue, the real check and the window's real take-in (CheckResultIntake), while a
// user presses Check on the failing site and edits its notes before its result comes in.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CheckStoreFixture.h"
#include "EditingEditor.h"
#include "HttpTestServer.h"
#include "StatusRecordingTarget.h"
#include "WindowRound.h"
#include "app/check/DownloadQueue.h"
#include "app/check/SiteCheck.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/control/GroupCommands.h"
#include "app/control/PageView.h"
#include "app/control/SiteCommands.h"
#include "app/mail/MailQueue.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"


namespace {

constexpr int64_t kCheckTime = 1765000000;

// One page on a port of its own that can stop listening (a refused connection) and listen again
// on the same port. The port stays the page's while nothing listens: the socket stays bound, by
// the port's number (bound to port 0, a socket gives its port back as it stops listening), and
// the system gives a port in use to no server or client asking for one.
class PagePort {
public:
    PagePort()
    {
        // The number from a socket that lets the page's socket share it for the moment. Both
        // share it, as a page server's socket must: it listens again while the connections it
        // closed still wait out their time on the port.
        const int on = 1;
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = hwtest::loopbackAddress(0);
        socklen_t length = sizeof address;
        if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no port for the page");
        m_port = ntohs(address.sin_port);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        address = hwtest::loopbackAddress(m_port);
        const bool bound = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(holder);
        if (!bound)
            throw std::runtime_error("the page could not have its port");
        restart();
    }
    ~PagePort()
    {
        stop();
        ::close(m_listener);
    }
    PagePort(const PagePort&) = delete;
    PagePort& operator=(const PagePort&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/page.html"; }
    void setBody(const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = body;
    }
    // Nothing listens on the port: a connection is refused. The socket stays bound.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        ::shutdown(m_listener, SHUT_RDWR);
    }
    void restart()
    {
        if (::listen(m_listener, 16) != 0)
            throw std::runtime_error("the page port could not listen");
        m_stop = false;
        m_thread = std::thread([this] { serve(); });
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string body;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                body = m_body;
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            ::close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_body;
};

std::string page(const std::string& news)
{
    return "<html><head><title>Watched</title></head>\n<body>\n"
           "<p>The quick brown fox jumps over the lazy dog.</p>\n<p>"
        + news + "</p>\n</body></html>\n";
}

class UnreadThroughErrorTest : public testing::Test {
protected:
    UnreadThroughErrorTest() { start(true); }
    ~UnreadThroughErrorTest() override { end(); }

    // The program's start: the data file opened (made on the first start), the sites loaded,
    // the mail queue, the check queue and the window's take-in made.
    void start(bool first)
    {
        config = std::make_unique<Configuration>(StoreFolders{dir.path() + "/", dir.path() + "/program/"});
        if (first) {
            openCheckStore(*config, dir.file("hrwick.dat"));
        } else {
            config->dataFilePath = dir.file("hrwick.dat");
            ASSERT_TRUE(config->DB_Open(false));
            DbLockGuard db(*config, __FILE__, __LINE__);
            ASSERT_TRUE(config->DB_loadAllSites());
        }
        Preferences& p = config->Pref;
        p.dl_total_timeout = 20;
        p.dl_max_concurrent = 2;
        p.max_emails_in_queue = 50;
        p.max_emails_per_hour = 100;
        p.email_send_delay_after_startup = 600; // the error mails stay in the queue's table
        p.email_to_address = "reader@example.test";
        p.email_from_address = "watcher@example.test";
        p.email_subject = "%name%";
        p.mark_site_as_read_after_email_sent = markReadAfterMail;
        config->publishPreferences();
        {
            // A read waits 100 ms for a held file instead of the program's minute.
            DbLockGuard db(*config, __FILE__, __LINE__);
            config->db->setBusyTimeout(100);
        }
        mailQueue = std::make_unique<MailQueue>(*config, mailTarget, kCheckTime);
        SiteCheck::Environment env{*config};
        env.now = [] { return kCheckTime; };
        env.offlineWaitMilliseconds = 1;
        env.mailQueue = [this] { return mailQueue.get(); };
        check = std::make_unique<SiteCheck>(env);
        queue = std::make_unique<DownloadQueue>(*config, target, timer, check->body());
        target.queue = queue.get();
        locks = std::make_unique<MainWindowLocks>(*config);
        CheckResultIntake::Hooks hooks;
        hooks.queueSite = [this](TrackedSite* site, bool force, int64_t time) { queue->addSite(site, time, force); };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) { queue->slotFreed(id, record); };
        hooks.now = [] { return kCheckTime; };
        intake = std::make_unique<CheckResultIntake>(*config, *locks, hooks);
    }

    // The program's end: the queues stop and the data file is closed.
    void end()
    {
        queue.reset();
        intake.reset();
        if (mailQueue)
            mailQueue->stop(true);
        mailQueue.reset();
        check.reset();
        locks.reset();
        if (config) {
            DbLockGuard db(*config, __FILE__, __LINE__);
            config->DB_Close();
        }
        config.reset();
    }

    TrackedSite* restart(std::string id) // a copy: the record goes with the end
    {
        end();
        start(false);
        return config->findSiteById(id);
    }

    TrackedSite* addSite(const std::string& url)
    {
        auto* site = new TrackedSite;
        config->setNewSiteDefaults(site);
        site->url = url;
        site->name = "Site";
        {
            DbLockGuard db(*config, __FILE__, __LINE__);
            EXPECT_TRUE(config->DB_insertSite(site));
        }
        site->next = config->siteList;
        config->siteList = site;
        return site;
    }

    void store(TrackedSite* site)
    {
        DbLockGuard db(*config, __FILE__, __LINE__);
        ASSERT_TRUE(config->DB_updateSite(site, false));
    }

    // A round of checks of the site, taken in by the window (see WindowRound).
    void runRound(TrackedSite* site, const std::function<void()>& whileChecked = nullptr,
                  const std::function<void()>& beforeTakeIn = nullptr)
    {
        ASSERT_TRUE((WindowRound{*queue, target, timer, *intake}.run(site, whileChecked, beforeTakeIn)));
    }

    // A site with error alerts, read, whose check then failed: unread by the error's own mark.
    TrackedSite* siteMarkedUnreadByItsError(const std::string& name)
    {
        server.setSwitch(name, page("Nothing new."));
        TrackedSite* site = addSite(server.switchUrl(name));
        site->error_alert = true;
        store(site);
        runRound(site);
        server.setSwitch(name, page("Internal error"), 500);
        runRound(site);
        EXPECT_EQ(site->error_status, kSiteCheckFailedMarkedUnread);
        expectUnread(site, true);
        return site;
    }

    std::string stored(const std::string& column, const TrackedSite* site)
    {
        return storeScalar(*config, "SELECT " + column + " FROM site WHERE id=" + site->id + ";");
    }

    // The read state as the list, the unread count and the data file hold it.
    void expectUnread(const TrackedSite* site, bool unread)
    {
        EXPECT_EQ(site->unread, unread);
        EXPECT_EQ(config->unreadSiteIds.count(site->id), unread ? 1u : 0u);
        EXPECT_EQ(stored("unread", site), unread ? "1" : "0");
    }

    hwtest::TempDir dir;
    hwtest::HttpTestServer server;
    PagePort port;
    bool markReadAfterMail = false;
    std::unique_ptr<Configuration> config;
    std::unique_ptr<MainWindowLocks> locks;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    platform::QueueMessageTarget mailTarget;
    StatusRecordingTarget target;
    platform::ManualTimer timer;
    std::unique_ptr<MailQueue> mailQueue;
    std::unique_ptr<SiteCheck> check;
    std::unique_ptr<DownloadQueue> queue;
    std::unique_ptr<CheckResultIntake> intake;
};

enum class Failure { ServerError, Refused, HeldFile };
enum class Before { Change, UsersMark, Read };

struct Case {
    Before before;
    Failure failure;
    bool errorAlert;
    bool markReadAfterMail; // the site mails its errors, and a sent mail marks it read
    bool restart;           // the program ends and starts between the error and the recovery
};

std::string caseName(const Case& c)
{
    const char* before[] = {"change", "users-mark", "read"};
    const char* failure[] = {"server-error", "refused", "held-file"};
    return std::string(before[static_cast<int>(c.before)]) + "-" + failure[static_cast<int>(c.failure)]
        + (c.errorAlert ? "-alert" : "-no-alert") + (c.markReadAfterMail ? "-mail-marks-read" : "")
        + (c.restart ? "-restart" : "");
}

std::vector<Case> unreadCases()
{
    std::vector<Case> cases;
    for (Before before : {Before::Change, Before::UsersMark})
        for (Failure failure : {Failure::ServerError, Failure::Refused, Failure::HeldFile})
            for (bool alert : {false, true})
                for (bool markRead : {false, true}) {
                    if (markRead && !alert)
                        continue; // no error mail without the error alert
                    cases.push_back({before, failure, alert, markRead, before == Before::UsersMark && markRead});
                }
    // The other side: a site the user had read gets the error's own mark, which the recovery
    // takes back; an error mail under the mark-read setting leaves it read.
    for (Failure failure : {Failure::ServerError, Failure::Refused, Failure::HeldFile})
        for (bool alert : {false, true})
            cases.push_back({Before::Read, failure, alert, false, failure == Failure::HeldFile && alert});
    cases.push_back({Before::Read, Failure::ServerError, true, true, false});
    cases.push_back({Before::Read, Failure::HeldFile, true, true, false});
    return cases;
}

} // namespace

// Every case: the first check stores the page, the second finds a change (the site is then read
// by the user, or marked unread by the user, or left unread), the third fails, the fourth
// downloads the page as it was after the change. Only the error's own mark goes with the error.
TEST_F(UnreadThroughErrorTest, OnlyTheErrorsOwnUnreadMarkGoesWithTheError)
{
    for (const Case& c : unreadCases()) {
        const std::string name = caseName(c);
        SCOPED_TRACE(name);
        markReadAfterMail = c.markReadAfterMail;
        config->Pref.mark_site_as_read_after_email_sent = c.markReadAfterMail;
        config->publishPreferences();
        const bool onPort = c.failure == Failure::Refused;
        auto serve = [&](const std::string& body, int status = 200) {
            if (onPort)
                port.setBody(body);
            else
                server.setSwitch(name, body, status);
        };
        serve(page("Nothing new."));
        TrackedSite* site = addSite(onPort ? port.url() : server.switchUrl(name));
        site->error_alert = c.errorAlert;
        store(site);
        runRound(site);
        ASSERT_EQ(site->error_status, kSiteNoError) << site->error_message;
        serve(page("Fresh news arrived today."));
        runRound(site);
        ASSERT_EQ(site->num_updates, 1);
        ASSERT_TRUE(site->unread);
        if (c.before != Before::Change) {
            ASSERT_TRUE(markSitesRead(*config, {site}, true));
            if (c.before == Before::UsersMark) {
                ASSERT_TRUE(markSitesRead(*config, {site}, false));
            }
        }
        const bool unreadBefore = c.before != Before::Read;
        expectUnread(site, unreadBefore);
        if (c.markReadAfterMail) {
            site->notify_by_email = true; // from now on: no change mail has made it read
            store(site);
        }
        const std::string mailsBefore = storeScalar(*config, "SELECT count(*) FROM email_queue;");

        // The failing check, with the user pressing Check on it and editing its notes.
        CppSQLite3DB holder;
        if (c.failure == Failure::ServerError)
            serve(page("Internal error"), 500);
        else if (c.failure == Failure::Refused)
            port.stop();
        else {
            holder.open(config->dataFilePath.c_str());
            holder.execDML("BEGIN EXCLUSIVE;");
        }
        const std::string notes = "read on Mondays (" + name + ")";
        runRound(
            site, [&] { queue->addSite(site, 0, false); },
            [&] {
                if (c.failure == Failure::HeldFile)
                    holder.execDML("ROLLBACK;"); // the check has ended: the file is free before the take-in
                EditingEditor editor([&](TrackedSite& s) { s.notes = notes; });
                ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, site));
            });
        ASSERT_NE(site->error_status, kSiteNoError);
        EXPECT_EQ(site->num_checks, 3);
        EXPECT_EQ(site->notes, notes);
        // A held file keeps the error mail in the queue's memory until a later pass stores it.
        if (c.errorAlert && c.markReadAfterMail && c.failure != Failure::HeldFile) {
            EXPECT_NE(storeScalar(*config, "SELECT count(*) FROM email_queue;"), mailsBefore) << "no error mail";
        }
        const bool unreadAfterError = unreadBefore || (c.errorAlert && !c.markReadAfterMail);
        expectUnread(site, unreadAfterError);
        EXPECT_EQ(stored("error_status", site), std::to_string(site->error_status));

        const std::string id = site->id;
        if (c.restart) {
            site = restart(id);
            ASSERT_NE(site, nullptr);
            expectUnread(site, unreadAfterError);
        }
        // The page is back as it was after the change.
        if (c.failure == Failure::Refused)
            port.restart();
        serve(page("Fresh news arrived today."));
        runRound(site);
        EXPECT_EQ(site->error_status, kSiteNoError) << site->error_message;
        EXPECT_EQ(stored("error_status", site), "0");
        EXPECT_EQ(site->num_updates, 1) << "the page did not change";
        expectUnread(site, unreadBefore);
        EXPECT_TRUE(sink.boxes().empty());
    }
}

// The user's read during the failing check decides: an error's mark on a site the user marked
// read meanwhile stays away, and one the user set meanwhile is the user's and outlives the error.
TEST_F(UnreadThroughErrorTest, AMarkTheUserChangesDuringTheFailingCheckIsTheUsers)
{
    struct Row {
        const char* name;
        bool unreadBefore;    // the site before the failing check
        bool userMarksUnread; // what the user does while it runs
        bool unreadAfterError;
        bool unreadAfterRecovery;
    };
    const Row rows[] = {
        {"read-then-marked-unread", false, true, true, true},
        {"unread-then-marked-read", true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        server.setSwitch(name, page("Nothing new."));
        TrackedSite* site = addSite(server.switchUrl(name));
        site->error_alert = true;
        store(site);
        runRound(site);
        server.setSwitch(name, page("Fresh news arrived today."));
        runRound(site);
        ASSERT_TRUE(site->unread);
        if (!row.unreadBefore) {
            ASSERT_TRUE(markSitesRead(*config, {site}, true));
        }

        server.setSwitch(name, page("Internal error"), 500);
        runRound(site, nullptr, [&] {
            SitesLockGuard sites(*locks);
            ASSERT_TRUE(markSitesRead(*config, {site}, !row.userMarksUnread));
        });
        ASSERT_NE(site->error_status, kSiteNoError);
        expectUnread(site, row.unreadAfterError);

        server.setSwitch(name, page("Fresh news arrived today."));
        runRound(site);
        EXPECT_EQ(site->error_status, kSiteNoError);
        expectUnread(site, row.unreadAfterRecovery);
    }
}

// The error's own mark, once the user has read the site and marked it unread again, is the
// user's: it outlives a restart and the recovery.
TEST_F(UnreadThroughErrorTest, TheErrorsMarkReadAndSetAgainByTheUserIsTheUsers)
{
    TrackedSite* site = siteMarkedUnreadByItsError("again");
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(pageview::markSiteRead(*config, *locks, site, kCheckTime, {})); // the user opens it
    expectUnread(site, false);
    EXPECT_EQ(site->error_status, kSiteCheckFailed);
    EXPECT_EQ(stored("error_status", site), "1") << "the data file holds what memory no longer does";
    {
        SitesLockGuard sites(*locks);
        ASSERT_TRUE(markSitesRead(*config, {site}, false)); // and marks it unread
    }
    site = restart(site->id);
    ASSERT_NE(site, nullptr);
    expectUnread(site, true);

    server.setSwitch("again", page("Nothing new."));
    runRound(site);
    EXPECT_EQ(site->error_status, kSiteNoError);
    expectUnread(site, true);
}

// While the check that brings the page back runs, the user reads the site that only the error's
// alert made unread and marks it unread again: two marks that leave the flag as it was, and the
// mark is the user's. It outlives the recovery, in memory and in the data file.
TEST_F(UnreadThroughErrorTest, TheErrorsMarkReadAndSetAgainDuringTheRecoveryIsTheUsers)
{
    struct Row {
        const char* name;
        std::function<void(TrackedSite*)> read; // how the user reads the site
    };
    const Row rows[] = {
        {"page-view", [this](TrackedSite* s) { ASSERT_TRUE(pageview::markSiteRead(*config, *locks, s, kCheckTime, {})); }},
        {"mark-as-read", [this](TrackedSite* s) { ASSERT_TRUE(markSitesRead(*config, {s}, true)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("during-") + row.name;
        TrackedSite* site = siteMarkedUnreadByItsError(name);
        ASSERT_FALSE(HasFailure());

        server.setSwitch(name, page("Nothing new."));
        runRound(site, nullptr, [&] {
            row.read(site);
            SitesLockGuard sites(*locks);
            ASSERT_TRUE(markSitesRead(*config, {site}, false));
        });
        EXPECT_EQ(site->error_status, kSiteNoError);
        expectUnread(site, true);
    }
}

// While the check that brings the page back runs, the user marks the site that only the error's
// alert made unread, and the data file refuses the mark: it was never given, so the recovery takes
// the error's mark away and the site ends read, as it was before the error.
TEST_F(UnreadThroughErrorTest, AMarkRefusedDuringTheRecoveryIsNotTheUsers)
{
    struct Row {
        const char* name;
        std::function<bool(TrackedSite*)> mark; // the user's mark; false when refused
    };
    const Row rows[] = {
        {"mark-as-read", [this](TrackedSite* s) { return markSitesRead(*config, {s}, true); }},
        {"mark-as-unread", [this](TrackedSite* s) { return markSitesRead(*config, {s}, false); }},
        {"group-mark-as-read",
         [this](TrackedSite*) {
             MsgData_MarkGroupAsRead data;
             data.allSites = true;
             data.markRead = true;
             return markGroup(*config, data, nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("refused-") + row.name;
        TrackedSite* site = siteMarkedUnreadByItsError(name);
        ASSERT_FALSE(HasFailure());

        server.setSwitch(name, page("Nothing new."));
        runRound(site, nullptr, [&] {
            SitesLockGuard sites(*locks);
            DbLockGuard db(*config, __FILE__, __LINE__);
            config->db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;");
            EXPECT_FALSE(row.mark(site));
            config->db->execDML("DROP TRIGGER refuse;");
        });
        EXPECT_EQ(site->error_status, kSiteNoError);
        expectUnread(site, false);
        EXPECT_EQ(sink.boxes().size(), 1u) << "the refusal was not told";
        sink.clear();
    }
}

// Mark as unread on a site that only the error's alert made unread changes no flag, but the mark
// is the user's from then on: stored with the site, it outlives a restart and the recovery.
TEST_F(UnreadThroughErrorTest, MarkAsUnreadOnTheErrorsMarkMakesItTheUsers)
{
    TrackedSite* site = siteMarkedUnreadByItsError("mark");
    ASSERT_FALSE(HasFailure());

    {
        SitesLockGuard sites(*locks);
        ASSERT_TRUE(markSitesRead(*config, {site}, false));
    }
    EXPECT_EQ(site->error_status, kSiteCheckFailed);
    EXPECT_EQ(stored("error_status", site), "1");
    expectUnread(site, true);
    site = restart(site->id);
    ASSERT_NE(site, nullptr);
    server.setSwitch("mark", page("Nothing new."));
    runRound(site);
    EXPECT_EQ(site->error_status, kSiteNoError);
    expectUnread(site, true);
}

// A second failed check in a row finds the mark the first one's alert set: still the error's own,
// so the recovery takes it away, while a change not yet read stays unread through both.
TEST_F(UnreadThroughErrorTest, ASecondFailureInARowLeavesTheErrorsOwnMarkTheErrors)
{
    struct Row {
        const char* name;
        bool changeUnread; // a change not yet read before the failures
        bool markReadAfterMail;
    };
    const Row rows[] = {
        {"read", false, false},
        {"read-mail-marks-read", false, true},
        {"change", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("twice-") + row.name;
        config->Pref.mark_site_as_read_after_email_sent = row.markReadAfterMail;
        config->publishPreferences();
        server.setSwitch(name, page("Nothing new."));
        TrackedSite* site = addSite(server.switchUrl(name));
        site->error_alert = true;
        store(site);
        runRound(site);
        server.setSwitch(name, page("Fresh news arrived today."));
        runRound(site);
        ASSERT_TRUE(site->unread);
        if (!row.changeUnread) {
            ASSERT_TRUE(markSitesRead(*config, {site}, true));
        }
        site->notify_by_email = row.markReadAfterMail; // the errors' mails only
        store(site);
        server.setSwitch(name, page("Internal error"), 500);
        const bool unreadInError = row.changeUnread || !row.markReadAfterMail;
        for (int failure = 1; failure <= 2; ++failure) {
            SCOPED_TRACE("failure " + std::to_string(failure));
            runRound(site);
            ASSERT_NE(site->error_status, kSiteNoError);
            expectUnread(site, unreadInError);
            EXPECT_EQ(site->error_status, unreadInError && !row.changeUnread ? kSiteCheckFailedMarkedUnread
                                                                             : kSiteCheckFailed);
        }
        server.setSwitch(name, page("Fresh news arrived today."));
        runRound(site);
        EXPECT_EQ(site->error_status, kSiteNoError);
        expectUnread(site, row.changeUnread);
    }
    config->Pref.mark_site_as_read_after_email_sent = false;
    config->publishPreferences();
}

// The refused connection of the failing check is this test's own: while the page port does not
// listen, no server that a test beside this one starts can be given the port (its answer would
// stand in for the refusal), and the page comes back on it.
TEST(UnreadThroughErrorPagePort, WhileStoppedThePortIsRefusedAndStaysThePages)
{
    PagePort port;
    port.setBody("the page");
    const int number = port.port();
    // What a new socket's connect() or bind() to the port gives: 0, or the error.
    auto onThePort = [number](int (*call)(int, const sockaddr*, socklen_t)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = hwtest::loopbackAddress(number);
        const int result = call(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int error = errno;
        ::close(fd);
        return result == 0 ? 0 : error;
    };
    auto connectError = [&] { return onThePort(::connect); };
    // A port in use is given to no server or client that asks for one: only a bind of its
    // number tells whether it is free.
    auto otherServersBind = [&] { return onThePort(::bind); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("stop " + std::to_string(round + 1));
        EXPECT_EQ(connectError(), 0);
        port.stop();
        EXPECT_EQ(connectError(), ECONNREFUSED);
        EXPECT_EQ(otherServersBind(), EADDRINUSE);
        port.restart();
        EXPECT_EQ(otherServersBind(), EADDRINUSE);
    }
    EXPECT_EQ(connectError(), 0);
}
