// The main window with its check and mail queues: their states in the status bar, and the end
// while a worker is in a download and the sender in a slow DATA.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <QAction>
#include <QLabel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "MainWindowTestSupport.h"
#include "app/check/Downloader.h"
#include "app/check/DownloadQueue.h"
#include "app/check/TCheckThread.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormMainSrc.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/Email.h"
#include "app/store/PageTextFlags.h"
#include "app/store/TrackedSite.h"
#include "check/CancellableDownload.h"
#include "check/HttpTestServer.h"
#include "common/MailTestServers.h"

namespace {

using MainWindowQueuesTest = MainWindowFixture;

int countRows(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return n;
}

} // namespace

TEST_F(MainWindowQueuesTest, StartCreatesBothQueuesAndTheCountsShowTheirState)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    ASSERT_NE(w.downloadQueue, nullptr);
    ASSERT_NE(w.mailQueue, nullptr);
    auto panel0 = [&]() { return w.findChild<QLabel*>("StatusPanel0")->text().toStdString(); };
    auto counts = [&]() {
        ASSERT_TRUE(w.messageTarget().post(SHOW_ACTIVE_DOWNLOAD_COUNT, 1, 2));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(waitForRedraw(w));
    };
    counts();
    EXPECT_EQ(panel0(), "2 active downloads - 1 site in queue");
    w.downloadQueue->setPaused(true, false);
    counts();
    EXPECT_EQ(panel0(), "2 active downloads - 1 site in queue. Pausing!");
    // The queue's own pause while it queues every site is no pause of the user's.
    w.downloadQueue->setPaused(true, true);
    counts();
    EXPECT_EQ(panel0(), "2 active downloads - 1 site in queue");
    w.downloadQueue->cancelAll(false);
    counts();
    EXPECT_EQ(panel0(), "2 active downloads - 1 site in queue. Stopping!");
}

TEST_F(MainWindowQueuesTest, PauseItemPausesTheQueue)
{
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    QAction* pause = w.findChild<QAction*>("ToolbarActionsPausePause");
    pause->trigger();
    EXPECT_TRUE(w.downloadQueue->isPaused());
    EXPECT_FALSE(w.downloadQueue->isAutoPaused());
    EXPECT_TRUE(w.findChild<QAction*>("MenuCheckPause")->isChecked());
    pause->trigger();
    EXPECT_FALSE(w.downloadQueue->isPaused());
    EXPECT_FALSE(w.findChild<QAction*>("MenuCheckPause")->isChecked());
}

TEST_F(MainWindowQueuesTest, SigtermJoinsAWorkerInADownloadAndTheSenderInData)
{
    hwtest::HttpTestServer server;
    mailtest::SmtpPeer peer{"plain"};
    peer.answerData(451, 120); // DATA hangs for two minutes
    std::atomic<bool> downloading{false};
    std::atomic<bool> downloadEnded{false};
    m_checkBody = [&](TCheckThread& thread, ThreadInfo&) {
        DownloaderSettings settings;
        settings.cancelled = [&thread] { return thread.downloadCancelled(); };
        Downloader downloader(settings);
        std::string redirect, error;
        bool temporary = false;
        downloading = true;
        downloader.get(server.url("/trickle?bytes=100000&interval=1"), "", "", redirect, temporary, error);
        downloadEnded = true;
    };
    m_catchSignals = true;
    ProgramStart* program = start();
    Configuration& config = *program->configuration();
    Preferences& p = config.Pref;
    p.email_send_delay_after_startup = 0;
    p.max_emails_in_queue = 10;
    p.max_emails_per_hour = 10;
    p.smtp_server = "127.0.0.1";
    p.smtp_port = peer.port();
    p.smtp_authentication = false;
    p.smtp_ssl = false;
    p.smtp_timeout = 300;
    p.pop_before_smtp = false;
    config.publishPreferences();
    spin();
    TFormMain& w = *program->window();
    ASSERT_NE(w.downloadQueue, nullptr);
    ASSERT_NE(w.mailQueue, nullptr);

    Email mail;
    mail.to_email = "reader@example.test";
    mail.from_email = "watcher@example.test";
    mail.subject = "Changed";
    mail.body = "<p>changed</p>";
    ASSERT_TRUE(w.mailQueue->addMail(&mail));

    auto site = std::make_unique<TrackedSite>();
    config.setNewSiteDefaults(site.get());
    site->name = "trickle";
    site->url = server.url("/trickle");
    {
        DbLockGuard lock(config, __FILE__, __LINE__);
        ASSERT_TRUE(config.DB_insertSite(site.get()));
    }
    TrackedSite* shared = site.release();
    shared->next = config.siteList;
    config.siteList = shared;
    w.downloadQueue->addSite(shared, 0, false);

    // Readiness only: the worker is in its download and the sender in DATA.
    EXPECT_TRUE(QTest::qWaitFor([&] { return downloading && peer.dataReceived() > 0; }, 60000));
    QSignalSpy ended(program, &ProgramStart::finished);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, EVENT_WAIT_MS));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(w.threadsStuck()); // every thread joined within the limit
    EXPECT_TRUE(downloadEnded);
    EXPECT_EQ(countRows(config.dataFilePath, "SELECT count(*) FROM email_queue;"), 1);
    EXPECT_EQ(peer.refused(), 0);
}

// A check past its last cancel test ends while the window's end joins the workers, after the
// posted messages were taken in: its result still reaches the data file, and the mail it tries
// to queue is refused rather than left for the next start.
TEST_F(MainWindowQueuesTest, ACheckEndingDuringTheJoinIsStoredAndQueuesNoMail)
{
    std::atomic<bool> trayHidden{false};
    m_tray.onSetVisible = [&](bool visible) {
        if (!visible)
            trayHidden = true;
    };
    std::atomic<bool> checking{false};
    std::atomic<bool> ended{false};
    std::atomic<int> mailStored{-1};
    std::atomic<MailQueue*> mailQueue{nullptr};
    m_checkBody = [&](TCheckThread&, ThreadInfo& info) {
        checking = true;
        // Ends only once the window's end has hidden the tray icon, which it does after taking
        // in what was posted and before joining the workers.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!trayHidden && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        info.sitecopy->num_checks = 42;
        Email mail;
        mail.to_email = "reader@example.test";
        mail.subject = "Changed late";
        mailStored = mailQueue.load()->addMail(&mail) ? 1 : 0;
        ended = true;
    };
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    ASSERT_NE(w.mailQueue, nullptr);
    mailQueue = w.mailQueue.get();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/late");
    const std::string id = site->id;
    w.downloadQueue->addSite(site, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load(); }, EVENT_WAIT_MS));

    w.shutDown(false);
    EXPECT_FALSE(w.threadsStuck());
    EXPECT_TRUE(ended);
    EXPECT_EQ(mailStored, 0);
    EXPECT_EQ(countRows(config.dataFilePath, ("SELECT num_checks FROM site WHERE id=" + id).c_str()), 42);
    EXPECT_EQ(countRows(config.dataFilePath, "SELECT count(*) FROM email_queue;"), 0);
}

// A check of a big page is written by the store's writer thread: the window takes its end in
// and the file holds the result, with nothing left running.
TEST_F(MainWindowQueuesTest, ABigPageIsWrittenByTheWriterThreadAndItsEndTakenIn)
{
    const std::string big(CheckResultIntake::kBackgroundTextBytes + 1, 'b');
    m_checkBody = [&](TCheckThread&, ThreadInfo& info) {
        info.sitecopy->num_checks = 7;
        info.sitecopy->last_downloaded = big;
        info.sitecopy->last_downloaded_hash = "big";
        info.updateLastDownloaded = true;
        info.pageTexts = PageTextFlags::LastDownloaded;
    };
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/big");
    const std::string id = site->id;
    w.downloadQueue->addSite(site, 0, false);
    const std::string length = "SELECT length(last_downloaded) FROM site_pages WHERE id=" + id;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return countRows(config.dataFilePath, length.c_str()) == static_cast<int>(big.size()) &&
                   !config.backgroundWriteRunning();
        },
        60000));
    EXPECT_EQ(countRows(config.dataFilePath, ("SELECT num_checks FROM site WHERE id=" + id).c_str()), 7);
    w.shutDown(false);
    EXPECT_FALSE(w.threadsStuck());
}

// A check of a big page that ends while the window closes is written before the end.
TEST_F(MainWindowQueuesTest, ABigPageEndingDuringTheJoinIsWrittenBeforeTheEnd)
{
    std::atomic<bool> trayHidden{false};
    m_tray.onSetVisible = [&](bool visible) {
        if (!visible)
            trayHidden = true;
    };
    std::atomic<bool> checking{false};
    const std::string big(CheckResultIntake::kBackgroundTextBytes + 1, 'b');
    m_checkBody = [&](TCheckThread&, ThreadInfo& info) {
        checking = true;
        // Ends only once the window's end has hidden the tray icon (see the test above).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!trayHidden && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        info.sitecopy->num_checks = 43;
        info.sitecopy->last_downloaded = big;
        info.updateLastDownloaded = true;
        info.pageTexts = PageTextFlags::LastDownloaded;
    };
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    TrackedSite* site = addStoredSite(config, "http://127.0.0.1:9/late-big");
    const std::string id = site->id;
    w.downloadQueue->addSite(site, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load(); }, EVENT_WAIT_MS));

    w.shutDown(false);
    EXPECT_FALSE(w.threadsStuck());
    EXPECT_FALSE(config.backgroundWriteRunning());
    EXPECT_EQ(countRows(config.dataFilePath, ("SELECT num_checks FROM site WHERE id=" + id).c_str()), 43);
    EXPECT_EQ(countRows(config.dataFilePath, ("SELECT length(last_downloaded) FROM site_pages WHERE id=" + id).c_str()),
              static_cast<int>(big.size()));
}

// "Check all sites" holds the queue while it queues every site and lets go once they are all in:
// the first sites go to the workers at the window's next turn, and their requests reach the
// server while the window's thread has run none of the queue's ticks (it waits for the server
// without turning).
TEST_F(MainWindowQueuesTest, CheckAllSitesStartsTheFirstChecksAsSoonAsTheSitesAreQueued)
{
    hwtest::HttpTestServer server;
    m_checkBody = [](TCheckThread& thread, ThreadInfo& info) {
        hwtest::downloadOnTheWorker(thread, info.sitecopy->url);
        info.sitecopy->num_checks += 1;
    };
    ProgramStart* program = start();
    spin();
    TFormMain& w = *program->window();
    Configuration& config = *program->configuration();
    constexpr int kSites = 12; // more than the workers
    std::vector<TrackedSite*> sites;
    for (int i = 0; i < kSites; ++i)
        sites.push_back(addStoredSite(config, server.url("/all/" + std::to_string(i) + "/page")));
    server.clearRecords();

    w.findChild<QAction*>("MenuCheckAllSites")->trigger();
    QCoreApplication::sendPostedEvents(); // the command's message: every site is queued
    ASSERT_EQ(w.downloadQueue->queuedCount(), kSites);
    // The window's next turn: a few passes of its loop that wait for nothing, far from a tick.
    for (int pass = 0; pass < 10 && w.downloadQueue->queuedCount() == kSites; ++pass)
        QCoreApplication::processEvents();
    EXPECT_LT(w.downloadQueue->queuedCount(), kSites) << "the first sites wait for the queue's tick";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.records().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(server.records().empty()) << "no check started before the queue's tick";
    EXPECT_EQ(server.records().front().target.rfind("/all/", 0), 0u) << server.records().front().target;

    // The round runs to its end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(sites.begin(), sites.end(), [](const TrackedSite* s) { return s->num_checks == 1; });
        },
        60000));
    w.shutDown(false);
    EXPECT_FALSE(w.threadsStuck());
}
