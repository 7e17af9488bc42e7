#include "app/control/CheckResults.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/control/GroupCommands.h"
#include "app/control/SiteCommands.h"
#include "app/messages/MainWindowLocks.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

namespace {

using sitestoretest::StoreTest;

// The ends of the store's writer thread, as the window's hook hears of them on that thread.
class WriterEnds {
public:
    std::function<void()> hook()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_ended;
            m_signal.notify_all();
        };
    }
    // True once `count` writes have ended, false after a minute.
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_signal.wait_for(lock, std::chrono::seconds(60), [&] { return m_ended >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_signal;
    int m_ended = 0;
};

class CheckResultsTest : public StoreTest {
protected:
    CheckResultsTest()
    {
        CheckResultIntake::Hooks hooks;
        hooks.updateSiteInList = [this](const std::string& id) {
            repainted.push_back(id);
            for (const auto& row : gridRows)
                if (row == id)
                    return true;
            return false;
        };
        hooks.appendSiteToList = [this](TrackedSite* s) { gridRows.push_back(s->id); };
        hooks.removeSiteFromList = [this](const std::string& id) { removedRows.push_back(id); };
        hooks.unreadNodeSelected = [this] { return unreadNode; };
        hooks.selectedGroupPath = [this] { return selectedPath; };
        hooks.queueSite = [this](TrackedSite* s, bool force, int64_t time) {
            queued.push_back({s->url, force && time == 0});
            if (realQueue)
                realQueue->addSite(s, time, force);
        };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) {
            freedIds.push_back(id);
            freedRecords.push_back(record);
            ++freed;
            if (realQueue)
                realQueue->slotFreed(id, record);
        };
        hooks.now = [this] { return now; };
        intake = std::make_unique<CheckResultIntake>(*config, locks, hooks);
    }

    // Hands the site to slot 0 as the queue does.
    void handOut(TrackedSite* site)
    {
        info.init();
        info.sitecopy = std::make_unique<TrackedSite>(*site);
        info.handedOut = std::make_unique<const TrackedSite>(*site);
        info.sharedSite = site;
    }
    int rows(const std::string& table) { return std::stoi(scalar("SELECT count(*) FROM " + table)); }

    MainWindowLocks locks{*config};
    ThreadInfo info{0};
    std::unique_ptr<CheckResultIntake> intake;
    std::vector<std::string> repainted;
    std::vector<std::string> gridRows;
    std::vector<std::string> removedRows;
    struct Queued {
        std::string url;
        bool force;
    };
    std::vector<Queued> queued;
    bool unreadNode = false;
    std::string selectedPath;
    int freed = 0;
    std::vector<std::string> freedIds;
    std::vector<const TrackedSite*> freedRecords;
    DownloadQueue* realQueue = nullptr; // also queue into it
};

// The window's real download queue beside the take-in, its workers idle (their check does
// nothing), and slot 0's record handed out as the queue's timer would.
class TakeInWithQueueTest : public CheckResultsTest {
protected:
    TakeInWithQueueTest()
    {
        queue = std::make_unique<DownloadQueue>(*config, target, timer, [](TCheckThread&, ThreadInfo&) {});
        realQueue = queue.get();
        record = queue->threadInfo(0);
    }
    ~TakeInWithQueueTest() override { queue.reset(); }

    void handOutTo(ThreadInfo& slot, TrackedSite* site)
    {
        ThreadInfoLock lock(slot, __FILE__, __LINE__);
        slot.init();
        slot.sitecopy = std::make_unique<TrackedSite>(*site);
        slot.handedOut = std::make_unique<const TrackedSite>(*site);
        slot.sharedSite = site;
    }

    platform::QueueMessageTarget target;
    platform::ManualTimer timer;
    std::unique_ptr<DownloadQueue> queue;
    ThreadInfo* record = nullptr;
};

// Followed links are queued from inside the take-in; the queue looks at every idle record, the
// one whose result is being taken in included.
TEST_F(TakeInWithQueueTest, FollowedLinksAreQueuedThroughTheRealQueue)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html");
    parent->follow_links = 1;
    parent->follow_links_max_depth = 1;
    handOutTo(*record, parent);
    record->newLinks = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"http://127.0.0.1/docs/a.html", "http://127.0.0.1/docs/b.html"});

    intake->checkDone(record);

    EXPECT_EQ(record->sitecopy, nullptr);
    EXPECT_EQ(rows("site"), 3);
    EXPECT_EQ(queue->queuedCount(), 2);
    for (const char* url : {"http://127.0.0.1/docs/a.html", "http://127.0.0.1/docs/b.html"}) {
        TrackedSite* child = config->findSiteInList(url);
        ASSERT_NE(child, nullptr) << url;
        EXPECT_TRUE(queue->isBusy(child->id)) << url;
    }
}

// A page that names one address twice (a picture and a text link, say) gets one site for it,
// whatever the order of its links: stored, listed, linked to the page and queued once.
TEST_F(TakeInWithQueueTest, ALinkThePageNamesTwiceBecomesOneSite)
{
    const std::vector<std::vector<std::string>> orders{
        {"about.html", "news.html", "about.html"},
        {"about.html", "about.html", "news.html"},
        {"news.html", "about.html", "about.html", "news.html"},
    };
    selectedPath = "docs";
    int n = 0;
    for (const std::vector<std::string>& order : orders) {
        const std::string folder = "http://127.0.0.1/docs" + std::to_string(n++) + "/";
        SCOPED_TRACE(folder);
        TrackedSite* parent = addSite(folder + "index.html", "Docs");
        parent->follow_links = 1;
        parent->follow_links_max_depth = 1;
        handOutTo(*record, parent);
        std::vector<std::string> links;
        for (const std::string& page : order)
            links.push_back(folder + page);
        record->newLinks = std::make_unique<std::vector<std::string>>(links);
        const int rowsBefore = rows("site");
        const int queuedBefore = queue->queuedCount();
        queued.clear();
        gridRows.clear();

        intake->checkDone(record);

        EXPECT_EQ(rows("site"), rowsBefore + 2);
        EXPECT_EQ(queue->queuedCount(), queuedBefore + 2);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_NE(queued[0].url, queued[1].url);
        EXPECT_EQ(gridRows.size(), 2u);
        EXPECT_EQ(config->childSiteIds.count(std::stoi(parent->id)), 2u);
        for (const char* page : {"about.html", "news.html"}) {
            int listed = 0;
            for (TrackedSite* site = config->siteList; site; site = site->next)
                listed += site->url == folder + page ? 1 : 0;
            EXPECT_EQ(listed, 1) << page;
            EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE url='" + folder + page + "'"), "1") << page;
        }
    }
}

// The user renames the page's group, or merges it into another, while the page is checked: the
// pages it links to join the group the page is in when its result comes, in memory and in the
// data file, and are listed when that group is the one shown.
TEST_F(TakeInWithQueueTest, FollowedPagesJoinTheGroupTheirPageIsInWhenTheResultComes)
{
    struct Case {
        const char* what;
        std::string typed;    // the rename box's answer
        std::string expected; // the group the page and its followed pages end in
    };
    const Case cases[] = {
        {"renamed", "Daily\\", "Daily"},
        {"merged into a group that exists, typed in another case", "archive\\", "Archive"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "http://127.0.0.1/news" + std::to_string(n++) + "/";
        TrackedSite* archived = addSite("http://127.0.0.1/archived" + std::to_string(n) + ".html", "Archive");
        TrackedSite* parent = addSite(folder + "index.html", "News");
        parent->follow_links = 1;
        parent->follow_links_max_depth = 1;
        config->groupList = {"Archive\\", "News\\"};
        handOutTo(*record, parent);
        {
            SitesLockGuard sites(locks);
            MsgData_RenameGroup rename;
            rename.listedPath = "News\\";
            rename.oldPath = "News";
            rename.newPath = c.typed;
            ASSERT_TRUE(renameGroup(*config, rename));
        }
        ASSERT_EQ(parent->site_group, c.expected);
        ASSERT_EQ(archived->site_group, "Archive");
        selectedPath = c.expected;
        gridRows.clear();
        record->newLinks = std::make_unique<std::vector<std::string>>(std::vector<std::string>{folder + "a.html"});

        intake->checkDone(record);

        TrackedSite* child = config->findSiteInList(folder + "a.html");
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->site_group, c.expected);
        EXPECT_EQ(scalar("SELECT site_group FROM site WHERE id=" + child->id), c.expected);
        EXPECT_EQ(scalar("SELECT site_group FROM site WHERE id=" + parent->id), c.expected);
        EXPECT_EQ(gridRows, std::vector<std::string>{child->id});
        EXPECT_TRUE(queue->isBusy(child->id));
        // A group of the tree: the group list names it as the site spells it.
        EXPECT_NE(std::find(config->groupList.begin(), config->groupList.end(), c.expected + "\\"),
                  config->groupList.end());
    }
}

// What else the user changed on the page during its check holds for the pages it links to.
TEST_F(TakeInWithQueueTest, FollowedPagesTakeThePageSettingsOfTheMomentTheResultComes)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html", "Docs");
    parent->follow_links = 1;
    parent->follow_links_max_depth = 2;
    parent->notify_by_email = false;
    handOutTo(*record, parent);
    parent->notify_by_email = true; // the editor's OK, while the check runs
    parent->schedule_minutes = 45;
    record->newLinks = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"http://127.0.0.1/docs/a.html"});

    intake->checkDone(record);

    TrackedSite* child = config->findSiteInList("http://127.0.0.1/docs/a.html");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->notify_by_email);
    EXPECT_EQ(child->schedule_minutes, 45);
    EXPECT_EQ(scalar("SELECT notify_by_email FROM site WHERE id=" + child->id), "1");
}

// A box's own event loop runs the queue's timer, as a real box does: a box raised inside the
// take-in must not find the record or the lists in the take-in's hands.
class TickingSink : public platform::MessageSink {
public:
    explicit TickingSink(std::function<void()> loop) : m_loop(std::move(loop)) {}
    bool show(platform::MessageKind, const std::string& caption, const std::string& text) override
    {
        shown.push_back(caption + ": " + text);
        m_loop();
        return false;
    }
    std::vector<std::string> shown;

private:
    std::function<void()> m_loop;
};

TEST_F(TakeInWithQueueTest, ABoxRaisedDuringTheTakeInIsShownOnceItsLocksAreFree)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html");
    TrackedSite* waiting = addSite("http://127.0.0.1/other.html");
    config->db->execDML("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url LIKE '%bad%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    handOutTo(*record, parent);
    record->newLinks = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"http://127.0.0.1/docs/bad.html", "http://127.0.0.1/docs/c.html"});
    bool recordFreeInLoop = false;
    TickingSink sink([&] {
        recordFreeInLoop = locks.sitesHolder() == "No-one" && record->sitecopy == nullptr;
        timer.tick();
    });
    platform::ScopedMessageSink scoped(&sink);
    queue->addSite(waiting, 0, false);

    intake->checkDone(record);

    ASSERT_EQ(sink.shown.size(), 1u); // the refused insert's warning
    EXPECT_TRUE(recordFreeInLoop);
    EXPECT_NE(config->findSiteInList("http://127.0.0.1/docs/c.html"), nullptr);
    EXPECT_EQ(config->findSiteInList("http://127.0.0.1/docs/bad.html"), nullptr);
}

TEST_F(CheckResultsTest, CheckDoneStoresResultsEmptiesTextsAndFreesTheSlot)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    site->status_text = "Download queued";
    site->grid_icon = 3;
    handOut(site);
    TrackedSite& copy = *info.sitecopy;
    copy.time_last_checked_local = 1700000100;
    copy.time_last_checked_schedule = 1700000060;
    copy.num_checks = 4;
    copy.unread = true;
    copy.last_downloaded_hash = "abc";
    copy.last_downloaded = "<p>new</p>";
    copy.last_diff = "<p>diff</p>";
    copy.last_viewed = "<p>old</p>";
    copy.previous_viewed = "<p>older</p>";
    info.updateLastDownloaded = true;
    info.newLinks = std::make_unique<std::vector<std::string>>();

    intake->checkDone(&info);

    // Stored, and gone from memory: a site keeps no page text between its checks.
    EXPECT_TRUE(site->last_downloaded.empty());
    EXPECT_TRUE(site->last_diff.empty());
    EXPECT_TRUE(site->last_viewed.empty());
    EXPECT_TRUE(site->previous_viewed.empty());
    EXPECT_EQ(scalar("SELECT previous_viewed FROM site_pages WHERE id=" + site->id), "<p>older</p>");
    EXPECT_EQ(site->status_text, "");
    EXPECT_EQ(site->grid_icon, -1);
    EXPECT_EQ(site->num_checks, 4);
    EXPECT_EQ(site->time_last_checked_schedule, 1700000060);
    EXPECT_TRUE(config->unreadSiteIds.count(site->id));
    EXPECT_EQ(info.sitecopy, nullptr);
    EXPECT_EQ(info.newLinks, nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "4");
    EXPECT_EQ(scalar("SELECT unread FROM site WHERE id=" + site->id), "1");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "abc");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "<p>new</p>");
}

TEST_F(CheckResultsTest, PageTextsAreWrittenOnlyWhenTheCheckAsks)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    handOut(site);
    info.sitecopy->last_downloaded = "<p>not stored</p>";
    info.sitecopy->num_checks = 1;
    intake->checkDone(&info);
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "1");
}

// The take-in writes only the page texts the check changed: here the second check filled in the
// revision that counts as read, and the three other texts stay as stored, unwritten.
TEST_F(CheckResultsTest, OnlyThePageTextsTheCheckChangedAreWritten)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    site->last_downloaded = "<p>page</p>";
    site->last_diff = "<p>diff</p>";
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(site));
    site->clearPageTexts();
    config->db->execDML("CREATE TABLE text_writes(col TEXT);");
    for (const char* column : {"last_downloaded", "last_diff", "last_viewed", "previous_viewed"}) {
        const std::string sql = std::string("CREATE TRIGGER count_") + column + " AFTER UPDATE OF " + column
            + " ON site_pages BEGIN INSERT INTO text_writes VALUES('" + column + "'); END;";
        config->db->execDML(sql.c_str());
    }
    handOut(site);
    TrackedSite& copy = *info.sitecopy;
    copy.num_checks = 2;
    copy.last_downloaded = "<p>page</p>";
    copy.last_diff = "<p>diff</p>";
    copy.last_viewed = "<p>page</p>";
    info.updateLastDownloaded = true;
    info.pageTexts = PageTextFlags::LastViewed;

    intake->checkDone(&info);

    EXPECT_EQ(scalar("SELECT group_concat(col) FROM text_writes"), "last_viewed");
    EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id), "<p>page</p>");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "<p>page</p>");
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id), "<p>diff</p>");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "2");
}

// With a commit timer, the results of checks ending close together share one commit: on disk
// when the timer's commitResults() runs, or at once when the group is full.
TEST_F(CheckResultsTest, ResultsEndingTogetherShareOneCommit)
{
    int commitsAsked = 0;
    CheckResultIntake::Hooks hooks;
    hooks.slotFreed = [this](const std::string&, const TrackedSite*) { ++freed; };
    hooks.commitSoon = [&commitsAsked] { ++commitsAsked; };
    CheckResultIntake grouped(*config, locks, hooks);
    auto finish = [&](TrackedSite* site, int checks, const std::string& page = std::string()) {
        handOut(site);
        info.sitecopy->num_checks = checks;
        info.sitecopy->last_downloaded = page.empty() ? "<p>page " + site->id + "</p>" : page;
        info.updateLastDownloaded = true;
        grouped.checkDone(&info);
    };
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    finish(a, 2);
    finish(b, 3);
    EXPECT_EQ(commitsAsked, 1);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "0");
    EXPECT_TRUE(a->last_downloaded.empty()); // the texts left memory all the same
    grouped.commitResults();
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "2");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + b->id), "<p>page " + b->id + "</p>");

    // A full group is committed without waiting for the timer; the next result opens a new one.
    std::vector<TrackedSite*> many;
    for (int i = 0; i < CheckResultIntake::kMaxGroupedResults + 1; ++i)
        many.push_back(addSite("http://127.0.0.1/many" + std::to_string(i)));
    for (TrackedSite* site : many)
        finish(site, 5);
    EXPECT_EQ(commitsAsked, 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=5"), std::to_string(CheckResultIntake::kMaxGroupedResults));
    grouped.commitResults();
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=5"), std::to_string(many.size()));

    // Large pages: the group is committed once its texts reach the limit.
    const std::string half(CheckResultIntake::kMaxGroupedTextBytes / 2, 'p');
    TrackedSite* c = addSite("http://127.0.0.1/c");
    TrackedSite* d = addSite("http://127.0.0.1/d");
    finish(c, 7, half);
    EXPECT_EQ(commitsAsked, 4);
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + c->id), "0");
    finish(d, 7, half);
    EXPECT_EQ(commitsAsked, 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=7"), "2");
    EXPECT_EQ(scalar("SELECT length(last_downloaded) FROM site_pages WHERE id=" + d->id), std::to_string(half.size()));

    // Results that write the site's row alone (an unchanged page) share a bigger group.
    grouped.commitResults();
    std::vector<TrackedSite*> rows;
    for (int i = 0; i < CheckResultIntake::kMaxGroupedRows + 1; ++i)
        rows.push_back(addSite("http://127.0.0.1/row" + std::to_string(i)));
    const int asked = commitsAsked;
    for (size_t i = 0; i < rows.size(); ++i) {
        handOut(rows[i]);
        info.sitecopy->num_checks = 9;
        info.updateLastDownloaded = false;
        grouped.checkDone(&info);
        if (i == size_t(CheckResultIntake::kMaxGroupedResults)) {
            EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=9"), "0");
        }
    }
    EXPECT_EQ(commitsAsked, asked + 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=9"), std::to_string(CheckResultIntake::kMaxGroupedRows));
    grouped.commitResults();
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE num_checks=9"), std::to_string(rows.size()));
}

// A result with big page texts is written by the store's writer thread, and so is every result
// taken in while that runs: the take-in never waits for the data file. The window takes the
// writer's end in with commitResults(); before the program ends, finishWrites() writes all.
TEST_F(CheckResultsTest, BigResultsAndThoseTakenInMeanwhileAreWrittenByTheWriterThread)
{
    WriterEnds ends;
    CheckResultIntake::Hooks hooks;
    hooks.slotFreed = [this](const std::string& id, const TrackedSite*) { freedIds.push_back(id); };
    hooks.commitSoon = [] {};
    hooks.writeEnded = ends.hook();
    CheckResultIntake window(*config, locks, hooks);
    auto finish = [&](TrackedSite* site, int checks, const std::string& page) {
        handOut(site);
        info.sitecopy->num_checks = checks;
        info.sitecopy->last_downloaded = page;
        info.sitecopy->last_downloaded_hash = "hash " + std::to_string(page.size());
        info.updateLastDownloaded = true;
        info.pageTexts = PageTextFlags::LastDownloaded;
        window.checkDone(&info);
    };
    const std::string big(CheckResultIntake::kBackgroundTextBytes, 'b');
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    TrackedSite* c = addSite("http://127.0.0.1/c");

    // Another thread's hold on the data file (here this one's) keeps the writer waiting.
    config->DB_LockDB(__FILE__, __LINE__);
    finish(a, 2, big);
    EXPECT_TRUE(config->backgroundWriteRunning());
    finish(b, 3, "<p>small</p>");
    window.commitResults(); // the writer has not ended: nothing to take in
    EXPECT_EQ(freedIds, (std::vector<std::string>{a->id, b->id}));
    EXPECT_TRUE(a->last_downloaded.empty()); // kept by the store, not by the site
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "0");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + b->id), "0");
    config->DB_UnlockDB(__FILE__, __LINE__);

    ASSERT_TRUE(ends.waitFor(1));
    EXPECT_EQ(scalar("SELECT length(last_downloaded) FROM site_pages WHERE id=" + a->id), std::to_string(big.size()));
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + a->id), "hash " + std::to_string(big.size()));
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + b->id), "0");
    window.commitResults(); // as the window does on the writer's end
    EXPECT_FALSE(config->backgroundWriteRunning());
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + b->id), "<p>small</p>");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + b->id), "3");

    // Results still kept when the program ends are written before it does.
    config->DB_LockDB(__FILE__, __LINE__);
    finish(a, 4, big + "a");
    finish(c, 5, "<p>c</p>");
    config->DB_UnlockDB(__FILE__, __LINE__);
    window.finishWrites();
    EXPECT_FALSE(config->backgroundWriteRunning());
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "4");
    EXPECT_EQ(scalar("SELECT length(last_downloaded) FROM site_pages WHERE id=" + a->id), std::to_string(big.size() + 1));
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + c->id), "5");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + c->id), "<p>c</p>");
    EXPECT_TRUE(sink.boxes().empty());
}

// After a failed write of a big result (reported with its box), the next result of the site
// takes those texts to the writer thread again instead of writing them on this thread.
TEST_F(CheckResultsTest, TheBigTextsOfAFailedWriteGoBackToTheWriterThread)
{
    WriterEnds ends;
    CheckResultIntake::Hooks hooks;
    hooks.slotFreed = [](const std::string&, const TrackedSite*) {};
    hooks.commitSoon = [] {};
    hooks.writeEnded = ends.hook();
    CheckResultIntake window(*config, locks, hooks);
    const std::string big(CheckResultIntake::kBackgroundTextBytes, 'b');
    TrackedSite* a = addSite("http://127.0.0.1/a");
    // A deferred foreign key that every site-row update violates: the commit fails.
    config->db->execDML(
        "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
        "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;");
    handOut(a);
    info.sitecopy->num_checks = 2;
    info.sitecopy->last_downloaded = big;
    info.updateLastDownloaded = true;
    info.pageTexts = PageTextFlags::LastDownloaded;
    window.checkDone(&info);
    ASSERT_TRUE(ends.waitFor(1));
    window.commitResults();
    EXPECT_EQ(sink.boxes().size(), 1u);
    EXPECT_FALSE(config->backgroundWriteRunning());
    config->db->execDML("DROP TRIGGER site_update_guard;");

    // The next check found the page unchanged: only its row, but the kept texts go with it.
    config->DB_LockDB(__FILE__, __LINE__);
    handOut(a);
    info.sitecopy->num_checks = 3;
    info.updateLastDownloaded = false;
    window.checkDone(&info);
    EXPECT_TRUE(config->backgroundWriteRunning());
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "0");
    config->DB_UnlockDB(__FILE__, __LINE__);
    ASSERT_TRUE(ends.waitFor(2));
    window.commitResults();
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + a->id), "3");
    EXPECT_EQ(scalar("SELECT length(last_downloaded) FROM site_pages WHERE id=" + a->id), std::to_string(big.size()));
    EXPECT_EQ(sink.boxes().size(), 1u);
}

// The window's end asks finishWrites() whether every result waiting for the file reached it: a
// program that ends with results not written must say so. A result whose own write failed is
// kept, and written once the file takes it.
TEST_F(CheckResultsTest, TheEndLearnsWhetherEveryResultReachedTheFile)
{
    // A deferred foreign key that every site-row update violates: the commit fails. A trigger
    // that aborts every site-row update: the result's own write fails.
    const std::string refuseCommit =
        "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
        "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;";
    const std::string allowCommit = "DROP TRIGGER site_update_guard; DROP TABLE guard; DROP TABLE parent_row;";
    const std::string refuseWrite =
        "CREATE TRIGGER site_update_refused BEFORE UPDATE ON site BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    const std::string allowWrite = "DROP TRIGGER site_update_refused;";
    struct Case {
        const char* name;
        std::string fault;     // made before the check ends
        std::string beforeEnd; // run once the result is in, before finishWrites
        std::string afterEnd;  // undoes what is left of the fault
        bool bigPage;          // written by the store's writer thread
        bool finished;         // what finishWrites answers
    } cases[] = {
        {"everything written", "", "", "", false, true},
        {"the commit fails", refuseCommit, "", allowCommit, false, false},
        {"the result's write fails", refuseWrite, "", allowWrite, false, false},
        {"the result's failed write is made good at the end", refuseWrite, allowWrite, "", false, true},
        {"the writer's write fails", refuseCommit, "", allowCommit, true, false},
        {"the writer's failed write is made good at the end", refuseCommit, allowCommit, "", true, true},
        {"the writer's failed write fails again at the end", refuseCommit, allowCommit + refuseWrite, allowWrite,
         true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        WriterEnds ends;
        CheckResultIntake::Hooks hooks;
        hooks.slotFreed = [](const std::string&, const TrackedSite*) {};
        hooks.commitSoon = [] {}; // the result waits in its group for the end
        hooks.writeEnded = ends.hook();
        CheckResultIntake window(*config, locks, hooks);
        TrackedSite* site = addSite("http://127.0.0.1/end" + std::to_string(++n));
        if (!c.fault.empty())
            config->db->execDML(c.fault.c_str());
        handOut(site);
        const std::string checks = std::to_string(40 + n);
        info.sitecopy->num_checks = 40 + n;
        info.sitecopy->last_downloaded =
            c.bigPage ? std::string(CheckResultIntake::kBackgroundTextBytes, 'b') : std::string("<p>page</p>");
        info.updateLastDownloaded = true;
        info.pageTexts = PageTextFlags::LastDownloaded;
        window.checkDone(&info);
        if (c.bigPage) {
            ASSERT_TRUE(ends.waitFor(1));
        }
        if (!c.beforeEnd.empty())
            config->db->execDML(c.beforeEnd.c_str());

        EXPECT_EQ(window.finishWrites(), c.finished);
        const bool stored = scalar("SELECT num_checks FROM site WHERE id=" + site->id) == checks;
        EXPECT_EQ(stored, c.finished);
        EXPECT_EQ(config->hasUnsavedResults(), !c.finished);
        EXPECT_EQ(sink.boxes().empty(), c.fault.empty()); // each failure was told with its box
        if (!c.afterEnd.empty())
            config->db->execDML(c.afterEnd.c_str());
        // What is still unsaved goes with the next commit, now that the file takes it.
        EXPECT_TRUE(window.finishWrites());
    }
}

TEST_F(CheckResultsTest, WhatTheUserChangedDuringTheCheckSurvives)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    handOut(site);
    info.sitecopy->num_checks = 9;
    // The user edits while the check runs.
    site->notes = "edited meanwhile";
    site->site_group = "Other";
    site->default_schedule_id = 3;
    site->enabled = false;
    site->followup = true;
    intake->updateStatus(&info);
    EXPECT_EQ(site->notes, "edited meanwhile");
    intake->checkDone(&info);
    EXPECT_EQ(site->notes, "edited meanwhile");
    EXPECT_EQ(site->site_group, "Other");
    EXPECT_EQ(site->default_schedule_id, 3);
    EXPECT_FALSE(site->enabled);
    EXPECT_TRUE(site->followup);
    EXPECT_EQ(site->num_checks, 9);
    EXPECT_EQ(scalar("SELECT notes FROM site WHERE id=" + site->id), "edited meanwhile");
    EXPECT_EQ(scalar("SELECT followup FROM site WHERE id=" + site->id), "1");
}

// A check analysed the page under the settings the site had when it was handed out. When the
// user changed what the analysis reads meanwhile, or a change of the preferences emptied the
// digest, the check's digest is not taken: the next check must analyse the page anew.
TEST_F(CheckResultsTest, TheDigestOfACheckIsDroppedWhenTheAnalysisSettingsChangedMeanwhile)
{
    struct Row {
        const char* name;
        std::function<void(TrackedSite&)> meanwhile; // on the shared site during the check
        const char* digest;                          // the site's digest after the take-in
    };
    const Row rows[] = {
        {"nothing changed", [](TrackedSite&) {}, "NEW"},
        {"notes edited", [](TrackedSite& s) { s.notes = "read on Mondays"; }, "NEW"},
        {"description of a match line edited", [](TrackedSite& s) { s.must_not_match[0].description = "ads"; }, "NEW"},
        {"minimum words lowered", [](TrackedSite& s) { s.ignore_individual_changes_wordcount = 1; }, ""},
        {"must-not-match line removed", [](TrackedSite& s) { s.must_not_match.clear(); }, ""},
        {"digest emptied by a change of the preferences", [](TrackedSite& s) { s.last_downloaded_hash.clear(); }, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite* site = addSite("http://127.0.0.1/digest" + std::to_string(n++));
        site->ignore_individual_changes_wordcount = 3;
        site->must_not_match = {{"advert", ""}};
        site->last_downloaded_hash = "OLD";
        ASSERT_TRUE(config->DB_updateSite(site, false));
        handOut(site);
        info.sitecopy->num_checks = 5;
        info.sitecopy->last_downloaded_hash = "NEW";
        row.meanwhile(*site);
        intake->checkDone(&info);
        EXPECT_EQ(site->num_checks, 5);
        EXPECT_EQ(site->last_downloaded_hash, row.digest);
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), row.digest);
    }
}

TEST_F(CheckResultsTest, TakeCheckResultsNameAndUrlRules)
{
    TrackedSite shared;
    shared.url = "http://127.0.0.1/old";
    shared.name = "";
    const TrackedSite handedOut(shared);
    TrackedSite copy(shared);
    copy.name = "Page title";
    copy.url = "http://127.0.0.1/new";
    takeCheckResults(handedOut, copy, shared, false);
    EXPECT_EQ(shared.name, "Page title");
    EXPECT_EQ(shared.url, "http://127.0.0.1/old"); // no permanent redirect: the URL stays
    shared.name = "Mine";
    takeCheckResults(handedOut, copy, shared, true);
    EXPECT_EQ(shared.name, "Mine");
    EXPECT_EQ(shared.url, "http://127.0.0.1/new");
    EXPECT_EQ(shared.previous_url, "http://127.0.0.1/old");
}

// The user cleared the name during the check: a check that did not change the name gives
// back nothing, though the site has none now.
TEST_F(CheckResultsTest, ANameTheUserClearedDuringTheCheckStaysCleared)
{
    TrackedSite shared;
    shared.url = "http://127.0.0.1/page";
    shared.name = "Old name";
    const TrackedSite handedOut(shared);
    const TrackedSite copy(shared);
    shared.name.clear();
    EXPECT_TRUE(takeCheckResults(handedOut, copy, shared, false));
    EXPECT_EQ(shared.name, "");
}

// The user gave the site a new address during the check, and the old address was redirected to
// one another site tracks: that site is not the checked site's duplicate, and stays.
TEST_F(CheckResultsTest, ARedirectOfAnAddressTheUserHasSinceEditedDeletesNoOtherSite)
{
    TrackedSite* other = addSite("http://127.0.0.1/target");
    TrackedSite* site = addSite("http://127.0.0.1/old");
    gridRows = {other->id, site->id};
    handOut(site);
    site->previous_url = site->url;
    site->url = "http://127.0.0.1/new";
    ASSERT_TRUE(config->DB_updateSite(site, false));
    info.sitecopy->url = "http://127.0.0.1/target";
    info.redirectedURL = "http://127.0.0.1/target";
    intake->checkDone(&info);

    EXPECT_FALSE(other->deleted);
    EXPECT_TRUE(removedRows.empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + other->id), "1");
    EXPECT_EQ(site->url, "http://127.0.0.1/new");
    EXPECT_EQ(config->findSiteInList("http://127.0.0.1/target"), other);
}

// Ids are max(id)+1: the newest site deleted during its first download (a mistyped address) and
// the corrected one added get the same id. The deleted site's result is not the new site's.
TEST_F(CheckResultsTest, AResultOfADeletedSiteIsNotTakenIntoTheNewSiteWithItsId)
{
    TrackedSite* mistyped = addSite("http://127.0.0.1/mistyped");
    handOut(mistyped);
    markSiteDeleted(*config, mistyped);
    ASSERT_TRUE(config->DB_deleteSite(mistyped));
    TrackedSite* corrected = addSite("http://127.0.0.1/corrected");
    ASSERT_EQ(corrected->id, mistyped->id);
    info.sitecopy->num_checks = 1;
    info.sitecopy->time_last_checked_local = 1700000100;
    info.sitecopy->error_status = 404;
    info.sitecopy->last_downloaded = "<p>not found</p>";
    info.updateLastDownloaded = true;

    intake->checkDone(&info);

    EXPECT_EQ(corrected->num_checks, 0);
    EXPECT_EQ(corrected->time_last_checked_local, 0);
    EXPECT_EQ(corrected->error_status, 0);
    EXPECT_EQ(corrected->url, "http://127.0.0.1/corrected");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + corrected->id), "0");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + corrected->id), "");
    EXPECT_EQ(info.sitecopy, nullptr);
    // The queue hears which record's check ended, so the new site stays queued or busy.
    ASSERT_EQ(freedRecords.size(), 1u);
    EXPECT_EQ(freedRecords.front(), mistyped);
}

TEST_F(CheckResultsTest, RedirectToATrackedUrlDeletesTheOlderSite)
{
    TrackedSite* older = addSite("http://127.0.0.1/target");
    TrackedSite* site = addSite("http://127.0.0.1/moved");
    gridRows = {older->id, site->id};
    handOut(site);
    info.sitecopy->url = "http://127.0.0.1/TARGET";
    info.redirectedURL = "http://127.0.0.1/TARGET";
    intake->checkDone(&info);

    EXPECT_TRUE(older->deleted);
    EXPECT_FALSE(site->deleted);
    EXPECT_EQ(removedRows, std::vector<std::string>{older->id});
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + older->id), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM site_pages WHERE id=" + older->id), "0");
    EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id), "http://127.0.0.1/TARGET");
    EXPECT_EQ(config->findSiteById(older->id), nullptr);
    EXPECT_EQ(config->findSiteInList("http://127.0.0.1/target"), site);
}

TEST_F(CheckResultsTest, RedirectToAnUntrackedUrlDeletesNothing)
{
    addSite("http://127.0.0.1/other");
    TrackedSite* site = addSite("http://127.0.0.1/moved");
    handOut(site);
    info.sitecopy->url = "http://127.0.0.1/new";
    info.redirectedURL = "http://127.0.0.1/new";
    intake->checkDone(&info);
    EXPECT_TRUE(removedRows.empty());
    EXPECT_EQ(rows("site"), 2);
    EXPECT_EQ(site->url, "http://127.0.0.1/new");
    EXPECT_EQ(config->urlToSiteId.count("http://127.0.0.1/moved"), 0u);
    EXPECT_EQ(config->urlToSiteId["http://127.0.0.1/new"], site->id);
}

TEST_F(CheckResultsTest, FollowedLinksBecomeChildSitesQueuedForcedWithInheritedSettings)
{
    addSite("http://127.0.0.1/known1");
    addSite("http://127.0.0.1/known2");
    TrackedSite* parent = addSite("http://127.0.0.1/index", "Docs");
    parent->follow_links = 3;
    parent->follow_links_max_depth = 2;
    parent->notify_by_email = true;
    parent->schedule_type = 1;
    parent->num_checks = 7;
    selectedPath = "docs";
    handOut(parent);
    info.newLinks = std::make_unique<std::vector<std::string>>(std::vector<std::string>{
        "http://127.0.0.1/c1", "http://127.0.0.1/known1", "http://127.0.0.1/c2", "http://127.0.0.1/known2",
        "http://127.0.0.1/c3"});
    intake->checkDone(&info);

    EXPECT_EQ(rows("site"), 6);
    ASSERT_EQ(queued.size(), 3u);
    const int parentId = std::stoi(parent->id);
    EXPECT_EQ(config->childSiteIds.count(parentId), 3u);
    for (const auto& q : queued) {
        EXPECT_TRUE(q.force) << q.url;
        TrackedSite* child = config->findSiteInList(q.url);
        ASSERT_NE(child, nullptr) << q.url;
        EXPECT_EQ(child->name, "");
        EXPECT_EQ(child->parent_id, parentId);
        EXPECT_EQ(child->follow_links_curr_depth, 1);
        EXPECT_EQ(child->num_checks, 0);
        EXPECT_EQ(child->time_created, now);
        EXPECT_TRUE(child->notify_by_email);
        EXPECT_EQ(child->site_group, "Docs");
        EXPECT_EQ(child->schedule_type, 1);
        EXPECT_EQ(scalar("SELECT parent_id FROM site WHERE id=" + child->id), parent->id);
        EXPECT_EQ(scalar("SELECT follow_links_curr_depth FROM site WHERE id=" + child->id), "1");
    }
    EXPECT_EQ(gridRows.size(), 3u); // the selected group shows them
    EXPECT_EQ(intake->siteToSelect, config->siteList);
}

TEST_F(CheckResultsTest, ARefusedChildInsertRemovesOnlyItsOwnSite)
{
    TrackedSite* parent = addSite("http://127.0.0.1/index");
    config->db->execDML("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url LIKE '%bad%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    handOut(parent);
    info.newLinks = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"http://127.0.0.1/c1", "http://127.0.0.1/bad", "http://127.0.0.1/c2"});
    info.sitecopy->last_downloaded_hash = "digest";
    intake->checkDone(&info);
    // The refused link is found again by the parent's next check, which its digest would end early.
    EXPECT_EQ(parent->last_downloaded_hash, "");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + parent->id), "");
    EXPECT_EQ(rows("site"), 3);
    EXPECT_EQ(rows("site_pages"), 3);
    EXPECT_NE(config->findSiteInList("http://127.0.0.1/c1"), nullptr);
    EXPECT_NE(config->findSiteInList("http://127.0.0.1/c2"), nullptr);
    EXPECT_EQ(config->findSiteInList("http://127.0.0.1/bad"), nullptr);
    EXPECT_EQ(config->childSiteIds.size(), 2u);
    EXPECT_EQ(queued.size(), 2u);
    // The stored children are really there for a fresh load.
    auto other = reopen();
    ASSERT_TRUE(other->DB_loadAllSites());
    EXPECT_NE(other->findSiteInList("http://127.0.0.1/c2"), nullptr);
}

// The children of followed links are stored in one transaction. When it cannot be committed,
// none of them is listed, queued or kept in memory, the user is told, and the parent keeps no
// digest: its next check analyses the page again and finds the links again.
TEST_F(CheckResultsTest, ChildrenWhoseCommitFailsAreNeitherListedNorQueuedAndAreFoundAgain)
{
    TrackedSite* parent = addSite("http://127.0.0.1/docs/index.html", "Docs");
    parent->follow_links = 3;
    parent->follow_links_max_depth = 2;
    selectedPath = "docs";
    const std::vector<std::string> links{"http://127.0.0.1/docs/a.html", "http://127.0.0.1/docs/b.html"};
    auto check = [&](int checks) {
        handOut(parent);
        info.sitecopy->num_checks = checks;
        info.sitecopy->last_downloaded_hash = "digest " + std::to_string(checks);
        info.newLinks = std::make_unique<std::vector<std::string>>(links);
        intake->checkDone(&info);
    };
    // A deferred foreign key that every new site row violates: the inserts pass, COMMIT fails.
    config->db->execDML(
        "PRAGMA foreign_keys=ON; CREATE TABLE parent_row (id INTEGER PRIMARY KEY);"
        "CREATE TABLE guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER site_insert_guard AFTER INSERT ON site BEGIN INSERT INTO guard VALUES (9); END;");

    check(1);

    EXPECT_EQ(rows("site"), 1);
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(gridRows.empty());
    EXPECT_EQ(intake->siteToSelect, nullptr);
    EXPECT_TRUE(config->childSiteIds.empty());
    EXPECT_EQ(config->siteList, parent);
    EXPECT_EQ(parent->next, nullptr);
    for (const std::string& link : links) {
        EXPECT_EQ(config->findSiteInList(link), nullptr) << link;
        EXPECT_EQ(config->urlToSiteId.count(link), 0u) << link;
    }
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_NE(sink.boxes()[0].text.find("http://127.0.0.1/docs/index.html"), std::string::npos)
        << sink.boxes()[0].text;
    // The check itself is taken in, without a digest that would end its next check early.
    EXPECT_EQ(parent->num_checks, 1);
    EXPECT_EQ(parent->last_downloaded_hash, "");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + parent->id), "1");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + parent->id), "");

    config->db->execDML("DROP TRIGGER site_insert_guard;");
    check(2);
    EXPECT_EQ(rows("site"), 3);
    EXPECT_EQ(queued.size(), 2u);
    EXPECT_EQ(gridRows.size(), 2u);
    EXPECT_EQ(config->childSiteIds.count(std::stoi(parent->id)), 2u);
    for (const std::string& link : links) {
        TrackedSite* child = config->findSiteInList(link);
        ASSERT_NE(child, nullptr) << link;
        EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + child->id), link);
    }
    EXPECT_EQ(parent->last_downloaded_hash, "digest 2");
    EXPECT_EQ(sink.boxes().size(), 1u);
}

TEST_F(CheckResultsTest, ASiteDeletedDuringItsCheckOnlyLosesItsCopies)
{
    TrackedSite* target = addSite("http://127.0.0.1/target");
    TrackedSite* site = addSite("http://127.0.0.1/moved");
    handOut(site);
    site->deleted = true;
    ASSERT_TRUE(config->DB_deleteSite(site));
    info.parent_sitecopy = std::make_unique<TrackedSite>(*site);
    info.sitecopy->url = "http://127.0.0.1/target";
    info.redirectedURL = "http://127.0.0.1/target";
    info.newLinks = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"http://127.0.0.1/c1"});
    intake->checkDone(&info);
    EXPECT_FALSE(target->deleted);
    EXPECT_EQ(rows("site"), 1);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(info.sitecopy, nullptr);
    EXPECT_EQ(info.parent_sitecopy, nullptr);
    EXPECT_EQ(freed, 1);
}

TEST_F(CheckResultsTest, UpdateStatusShowsTheStageOnlyAndUnreadSitesInTheUnreadNode)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    config->setSiteUnread(site, true);
    handOut(site);
    info.statusText = "Parsing";
    info.sitecopy->num_checks = 5;
    info.sitecopy->unread = false;
    info.sitecopy->last_downloaded_hash = "half-done";
    unreadNode = true;
    intake->updateStatus(&info);
    EXPECT_EQ(site->status_text, "Parsing");
    // The results come in once, at CHECK_DONE.
    EXPECT_TRUE(site->unread);
    EXPECT_EQ(site->num_checks, 0);
    EXPECT_EQ(site->last_downloaded_hash, "");
    EXPECT_TRUE(config->unreadSiteIds.count(site->id));
    EXPECT_EQ(gridRows, std::vector<std::string>{site->id}); // appended: it had no row
    intake->updateStatus(&info);
    EXPECT_EQ(gridRows.size(), 1u); // repainted, not appended twice
    EXPECT_NE(info.sitecopy, nullptr); // the copy stays until CHECK_DONE
    // Nothing happens for a missing record or a record without a copy.
    intake->updateStatus(nullptr);
    intake->checkDone(nullptr);
    info.sitecopy.reset();
    intake->checkDone(&info);
    EXPECT_EQ(freed, 0);
}

// Read and unread are the user's unless the check itself changed the flag; a status message
// in between changes nothing of it.
TEST_F(CheckResultsTest, ReadOrUnreadSetDuringTheCheckSurvivesUnlessTheCheckChangedIt)
{
    struct Row {
        const char* name;
        bool atHandOut; // unread when the check got the site
        int user;       // what the user set meanwhile: -1 nothing, 0 read, 1 unread
        bool check;     // unread after the check
        bool expected;
        bool counted = false; // the check counted a change
    };
    const Row rows[] = {
        {"marked read, nothing new", true, 0, true, false},
        {"marked unread, nothing new", false, 1, false, true},
        {"marked read, a new change", false, 0, true, true},
        {"a new change, user idle", false, -1, true, true},
        {"error cleared by the check, user idle", true, -1, false, false},
        {"marked read, a further change found", true, 0, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedSite* site = addSite(std::string("http://127.0.0.1/") + row.name);
        config->setSiteUnread(site, row.atHandOut);
        handOut(site);
        if (row.user >= 0)
            config->setSiteUnread(site, row.user == 1);
        info.statusText = "Downloading";
        info.sitecopy->unread = row.check;
        info.sitecopy->num_checks = 2;
        if (row.counted)
            ++info.sitecopy->num_updates;
        intake->updateStatus(&info);
        intake->checkDone(&info);
        EXPECT_EQ(site->unread, row.expected);
        EXPECT_EQ(config->unreadSiteIds.count(site->id) != 0, row.expected);
        EXPECT_EQ(scalar("SELECT unread FROM site WHERE id=" + site->id), row.expected ? "1" : "0");
        EXPECT_EQ(site->num_checks, 2);
    }
}

// The user gave the site a new address while it was checked: the old address's page texts and
// digest stay out (the next check starts afresh), and so do its change state and links.
TEST_F(CheckResultsTest, AResultForAnAddressTheSiteNoLongerHasIsDropped)
{
    TrackedSite* site = addSite("http://127.0.0.1/old");
    handOut(site);
    site->previous_url = site->url;
    site->url = "http://127.0.0.1/new";
    ASSERT_TRUE(config->DB_updateSite(site, false));
    TrackedSite& copy = *info.sitecopy;
    copy.num_checks = 3;
    copy.time_last_checked_local = 1700000100;
    copy.last_downloaded_hash = "old-address-digest";
    copy.last_downloaded = "<p>old address</p>";
    copy.last_diff = "<p>old address diff</p>";
    copy.unread = true;
    copy.num_updates = 1;
    info.updateLastDownloaded = true;
    info.newLinks = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"http://127.0.0.1/child"});

    intake->checkDone(&info);

    EXPECT_EQ(site->url, "http://127.0.0.1/new");
    EXPECT_EQ(site->last_downloaded_hash, "");
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(site->num_updates, 0);
    EXPECT_EQ(site->num_checks, 3);
    EXPECT_EQ(site->time_last_checked_local, 1700000100);
    EXPECT_EQ(config->unreadSiteIds.count(site->id), 0u);
    EXPECT_EQ(scalar("SELECT url FROM site WHERE id=" + site->id), "http://127.0.0.1/new");
    EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "");
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "3");
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(rows("site"), 1);
    EXPECT_EQ(freedIds, std::vector<std::string>{site->id});
}

// Deleted in memory while the check ran, its rows not yet removed (the deletion is posted): the
// result is not taken in, neither in memory nor in the file.
TEST_F(CheckResultsTest, ASiteMarkedDeletedDuringItsCheckTakesNothingIn)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    handOut(site);
    markSiteDeleted(*config, site);
    info.sitecopy->num_checks = 3;
    info.sitecopy->unread = true;
    info.sitecopy->last_downloaded = "<p>page</p>";
    info.updateLastDownloaded = true;
    intake->checkDone(&info);
    EXPECT_EQ(site->num_checks, 0);
    EXPECT_FALSE(site->unread);
    EXPECT_EQ(config->unreadSiteIds.count(site->id), 0u);
    EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + site->id), "0");
    EXPECT_EQ(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + site->id), "");
    EXPECT_EQ(info.sitecopy, nullptr);
    EXPECT_EQ(freed, 1);
}

// The older site a redirect made a duplicate cannot be deleted: it stays listed and shown, as
// its rows do.
TEST_F(CheckResultsTest, AFailedDeleteOfARedirectDuplicateKeepsItListed)
{
    TrackedSite* older = addSite("http://127.0.0.1/target");
    TrackedSite* site = addSite("http://127.0.0.1/moved");
    gridRows = {older->id, site->id};
    config->db->execDML("CREATE TRIGGER keep BEFORE DELETE ON site BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    handOut(site);
    info.sitecopy->url = "http://127.0.0.1/target";
    info.redirectedURL = "http://127.0.0.1/target";
    intake->checkDone(&info);
    EXPECT_FALSE(older->deleted);
    EXPECT_TRUE(removedRows.empty());
    EXPECT_EQ(config->findSiteById(older->id), older);
    EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + older->id), "1");
    EXPECT_EQ(freed, 1);
}

TEST_F(CheckResultsTest, UpdateIconSetsTheOverrideAndRepaints)
{
    TrackedSite* site = addSite("http://127.0.0.1/a");
    gridRows = {site->id};
    intake->updateIcon(std::stoi(site->id), 4);
    EXPECT_EQ(site->grid_icon, 4);
    EXPECT_EQ(repainted, std::vector<std::string>{site->id});
}

struct RoundCase {
    const char* name;
    int madeUnread;
    int unread;
    bool paused;
    bool sound;
    bool popup;
    const char* customFile;
    bool fileThere;
    const char* status;
    bool tray;
    RoundSummary::Sound expectSound;
    bool expectPopup;
};

TEST(RoundSummaryTest, Table)
{
    using S = RoundSummary::Sound;
    const RoundCase cases[] = {
        {"changes, sound and popup", 2, 3, false, true, true, "", false, "3 unread changes", true, S::Builtin, true},
        {"paused", 1, 1, true, false, false, "", false, "1 unread changes. Checking is paused.", true, S::None, false},
        {"custom file present", 1, 1, false, true, false, "/x.wav", true, "1 unread changes", true, S::Custom, false},
        {"custom file missing", 1, 1, false, true, false, "/x.wav", false, "1 unread changes", true, S::Builtin, false},
        {"nothing new: silent", 0, 4, false, true, true, "", false, "4 unread changes", true, S::None, false},
        {"none left: silent", 2, 0, false, true, true, "", false, "0 unread changes", false, S::None, false},
    };
    for (const auto& c : cases) {
        const RoundSummary r = summarizeRound(c.madeUnread, c.unread, c.paused, c.sound, c.popup, c.customFile,
                                              [&](const std::string&) { return c.fileThere; });
        EXPECT_EQ(r.statusText, c.status) << c.name;
        EXPECT_EQ(r.summaryText, std::to_string(c.unread) + " unread changes") << c.name;
        EXPECT_EQ(r.trayUnread, c.tray) << c.name;
        EXPECT_EQ(r.sound, c.expectSound) << c.name;
        EXPECT_EQ(r.popup, c.expectPopup) << c.name;
        if (r.sound == S::Custom) {
            EXPECT_EQ(r.soundFile, c.customFile) << c.name;
        }
    }
}

} // namespace
