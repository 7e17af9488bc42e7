// The check engine under a user who does not wait: the real download queue with several workers,
// the real check of each site against the HTTP fixture, the result take-in and the mail queue
// with the SMTP peer, all on one data file. A scripted user (seeded, so a failure repeats) marks
// sites read and unread, edits notes and addresses through the site editor's OK, deletes sites,
// renames and merges groups and presses Check on sites that are being checked, while the pages
// change under the checks.
// Some sites follow the links of their page, so the take-in adds and queues sites. For a third of
// the run the disk is full (a fault layer under SQLite refuses new space), then has space again,
// and later the mail queue and the data file's connection end and start again; every box is answered through a nested event loop that runs the queue's timer and takes in
// results, as a real box's loop does.
//
// HW_SOAK_ACTIONS sets the number of user actions (the thread-sanitizer run uses fewer).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CheckStoreFixture.h"
#include "FaultVfs.h"
#include "HttpTestServer.h"
#include "QueueIdle.h"
#include "app/check/DownloadQueue.h"
#include "app/check/SiteCheck.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/control/GroupCommands.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorService.h"
#include "app/mail/MailQueue.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Preferences.h"
#include "app/store/SiteSchema.h"
#include "common/MailTestServers.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;
using platform::PostedMessage;

namespace {

constexpr int kSites = 50;
constexpr int kGroups = 5;
constexpr int kWorkers = 6;
constexpr int64_t kStartTime = 1765000000;

// Page version `n` of a site: every version adds and drops words, so each change is mailed. A page
// that links on links to two pages in its folder.
std::string page(const std::string& name, int n, bool links = false)
{
    std::string linked;
    if (links)
        linked = "<p><a href=\"switch?name=" + name + "-a.html\">first</a> and <a href=\"switch?name=" + name +
            "-b.html\">second</a>.</p>\n";
    return "<html><head><title>" + name + "</title></head>\n<body>\n<p>Steady text of " + name +
           " that stays the same from one version to the next.</p>\n<p>Version " + std::to_string(n) +
           " brings news number " + std::to_string(n * 7 + 3) + " for " + name + ".</p>\n" + linked +
           "</body></html>\n";
}

// A box stands open while its own event loop runs: it runs `loop` (the window's loop) once.
class NestedLoopSink : public platform::MessageSink {
public:
    bool show(platform::MessageKind kind, const std::string& caption, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_boxes.push_back({kind, caption, text});
        }
        if (loop && !m_inLoop) {
            m_inLoop = true;
            loop();
            m_inLoop = false;
        }
        return false;
    }
    std::vector<platform::RecordingMessageSink::Box> boxes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_boxes;
    }
    std::function<void()> loop;

private:
    mutable std::mutex m_mutex;
    std::vector<platform::RecordingMessageSink::Box> m_boxes;
    bool m_inLoop = false; // the window's thread only
};

int soakActions()
{
    const char* text = std::getenv("HW_SOAK_ACTIONS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 600;
}

// The site editor of the main window, answered by the test: the dialog's event loop handles the
// window's messages while it is open, then OK is pressed with the change the script asks for.
class ScriptedEditor : public SiteEditorService {
public:
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string&,
                    const std::string&) override
    {
        return false;
    }
    bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite* site) override
    {
        if (whileOpen)
            whileOpen();
        return change && change(site);
    }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}

    std::function<void()> whileOpen;
    std::function<bool(TrackedSite*)> change;
};

class EngineSoakTest : public testing::Test {
protected:
    EngineSoakTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        openCheckStore(config, dir.file("hrwick.dat"));
        Preferences& p = config.Pref;
        setChangeMailPreferences(p, peer.port());
        p.max_emails_in_queue = 100000;
        p.max_emails_per_hour = 100000;
        p.max_emails_before_logging_off = 100000;
        p.dl_max_concurrent = kWorkers;
        config.publishPreferences();
        mailQueue = std::make_unique<MailQueue>(config, mailTarget, kStartTime);

        SiteCheck::Environment env{config, [this] { return mailQueue.get(); }};
        env.now = [this] { return kStartTime + m_clock.fetch_add(1); };
        env.randomSeed = [](int slot) { return static_cast<uint32_t>(77 + slot); };
        env.offlineWaitMilliseconds = 1;
        check = std::make_unique<SiteCheck>(env);
        queue = std::make_unique<DownloadQueue>(config, target, timer, [this](TCheckThread& thread, ThreadInfo& info) {
            watchedRun(thread, info);
        });

        CheckResultIntake::Hooks hooks;
        hooks.updateSiteInList = [this](const std::string& id) { return followUnreadView(id); };
        hooks.appendSiteToList = [this](TrackedSite* site) { followUnreadView(site->id); };
        hooks.removeSiteFromList = [this](const std::string& id) { m_unreadView.erase(id); };
        hooks.unreadNodeSelected = [] { return true; };
        hooks.selectedGroupPath = [] { return std::string(); };
        hooks.queueSite = [this](TrackedSite* site, bool force, int64_t time) { queue->addSite(site, time, force); };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) { queue->slotFreed(id, record); };
        hooks.now = [] { return kStartTime; };
        hooks.commitSoon = [this] { m_commitDue = true; };
        intake = std::make_unique<CheckResultIntake>(config, locks, hooks);
    }

    ~EngineSoakTest() override
    {
        queue.reset();
        if (mailQueue)
            mailQueue->stop(true);
    }

    // The check each worker runs, watched: two workers on one site at once is a fault; a mail
    // the check queued is counted (a change found on a site that mails, mails are never refused).
    void watchedRun(TCheckThread& thread, ThreadInfo& info)
    {
        std::string id;
        int updatesBefore = 0;
        bool mails = false;
        {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            id = info.sitecopy->id;
            updatesBefore = info.sitecopy->num_updates;
            mails = info.sitecopy->notify_by_email;
        }
        {
            std::lock_guard<std::mutex> guard(m_runningMutex);
            if (!m_running.insert(id).second)
                m_checkedTwice.push_back(id);
        }
        check->run(thread, info);
        {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            if (mails && info.sitecopy->num_updates > updatesBefore) {
                ++m_mailsQueued;
                std::lock_guard<std::mutex> guard(m_runningMutex);
                m_mailsOf[info.sitecopy->name] += info.sitecopy->num_updates - updatesBefore;
            }
        }
        std::lock_guard<std::mutex> guard(m_runningMutex);
        m_running.erase(id);
    }

    // The window shows "Unread sites": a row for a site joins or leaves as the view's filter would
    // list it, as the grid does when it hears of a site's change. True when the site is listed.
    bool followUnreadView(const std::string& id)
    {
        SitesLockGuard sites(locks);
        const TrackedSite* site = config.findSiteById(id);
        const bool belongs = site && !site->deleted && site->unread;
        if (belongs)
            m_unreadView.insert(id);
        else
            m_unreadView.erase(id);
        return belongs;
    }

    // The main window's loop: one queue tick and the messages that arrived meanwhile.
    void pump()
    {
        timer.tick();
        std::vector<PostedMessage> batch;
        PostedMessage first;
        if (target.waitAndTake(first, 5ms))
            batch.push_back(std::move(first));
        for (auto& m : target.takeAll())
            batch.push_back(std::move(m));
        for (const PostedMessage& m : batch) {
            ThreadInfo* info = m.message == UPDATE_STATUS || m.message == CHECK_DONE
                ? queue->threadInfo(static_cast<int>(m.wParam))
                : nullptr;
            if (m.message == UPDATE_STATUS)
                intake->updateStatus(info);
            else if (m.message == CHECK_DONE)
                intake->checkDone(info);
            else if (m.message == UPDATE_ICON)
                intake->updateIcon(m.wParam, static_cast<int>(m.lParam));
        }
        if (m_commitDue) {
            m_commitDue = false;
            intake->commitResults();
        }
    }

    bool engineIdle() { return queueIdle(*queue); }

    void storeSite(TrackedSite* site)
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        EXPECT_TRUE(config.DB_updateSite(site, false));
    }

    std::string scalar(const std::string& sql) { return storeScalar(config, sql); }

    hwtest::TempDir dir;
    // Under every connection of the run (opened after it); it counts until the test fills the disk.
    faultvfs::Scope vfs{faultvfs::Mode::Count};
    mailtest::SmtpPeer peer{"plain"};
    hwtest::HttpTestServer server;
    Configuration config;
    MainWindowLocks locks{config};
    NestedLoopSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    platform::QueueMessageTarget mailTarget;
    std::unique_ptr<MailQueue> mailQueue;
    platform::QueueMessageTarget target;
    platform::ManualTimer timer;
    std::unique_ptr<SiteCheck> check;
    std::unique_ptr<DownloadQueue> queue;
    std::unique_ptr<CheckResultIntake> intake;
    bool m_commitDue = false;
    std::atomic<int64_t> m_clock{0};
    std::atomic<int> m_mailsQueued{0};
    std::mutex m_runningMutex;
    std::map<std::string, int> m_mailsOf; // site name -> changes counted on a site that mails
    std::set<std::string> m_running;
    std::vector<std::string> m_checkedTwice;
    std::set<std::string> m_unreadView; // the ids the window lists under "Unread sites"
};

TEST_F(EngineSoakTest, ChecksAndAUserWhoDoesNotWaitLoseNothing)
{
    const uint32_t seed = 20261213;
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
    // A box's loop is the window's loop.
    sink.loop = [this] { pump(); };

    std::vector<TrackedSite*> sites;
    std::map<std::string, int> versions; // page name -> version served
    std::set<std::string> linking;       // pages that link to two pages in their folder
    auto serve = [&](const std::string& name) { server.setSwitch(name, page(name, versions[name], linking.count(name))); };
    for (int i = 0; i < kSites; ++i) {
        const std::string name = "s" + std::to_string(i);
        versions[name] = 0;
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->name = name;
        site->site_group = "G" + std::to_string(i % kGroups);
        site->error_alert = false;
        site->notify_by_email = i % 3 == 0;
        if (i % 7 == 1) { // follows the links of its page into its folder
            site->follow_links = 1;
            site->follow_links_max_depth = 1;
            linking.insert(name);
            for (const char* child : {"-a.html", "-b.html"})
                server.setSwitch(name + child, page(name + child, 0));
        }
        serve(name);
        site->url = server.switchUrl(name);
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            ASSERT_TRUE(config.DB_insertSite(site));
        }
        site->next = config.siteList;
        config.siteList = site;
        sites.push_back(site);
    }
    for (int g = 0; g < kGroups; ++g)
        config.groupList.insert("G" + std::to_string(g) + "\\");
    int renames = 0;

    // What the user did last, per site id, to be found at the end.
    std::map<std::string, std::string> notes, urls;
    std::map<std::string, std::string> pageOf; // site id -> the page its address serves
    for (TrackedSite* site : sites)
        pageOf[site->id] = site->name;
    std::map<std::string, bool> unreadMark;
    std::map<std::string, int> updatesAtMark; // num_updates when the user marked the site
    std::set<std::string> deleted;
    int busyPresses = 0;
    int edits = 0;

    auto live = [&] {
        std::vector<TrackedSite*> out;
        for (TrackedSite* s : sites)
            if (!s->deleted)
                out.push_back(s);
        return out;
    };
    auto everySite = [&] { // the user's sites and the ones followed links added
        std::vector<TrackedSite*> out;
        for (TrackedSite* s = config.siteList; s; s = s->next)
            if (!s->deleted)
                out.push_back(s);
        return out;
    };
    auto pick = [&]() -> TrackedSite* {
        const std::vector<TrackedSite*> all = live();
        return all.empty() ? nullptr : all[random() % all.size()];
    };
    auto drain = [&] { // the checks end, their results are committed and the mails are sent
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < limit
               && (!engineIdle() || scalar("SELECT count(*) FROM email_queue") != "0" || mailQueue->size() != 0))
            pump();
        EXPECT_TRUE(engineIdle());
        for (int i = 0; i < 5; ++i)
            pump();
        intake->commitResults();
    };
    ScriptedEditor editor;
    editor.whileOpen = [this] {
        for (int i = 0; i < 3; ++i)
            pump();
    };

    for (TrackedSite* site : sites)
        queue->addSite(site, 0, false);
    const int actions = soakActions();
    const int fullFrom = actions / 3;
    const int fullUntil = 2 * actions / 3;
    const int restartAt = (fullUntil + actions) / 2;
    bool full = false;
    size_t boxesBeforeSpell = 0;
    size_t boxesInSpell = 0;
    for (int action = 0; action < actions; ++action) {
        if (action == fullFrom) {
            // The round under way ends first, so the sites its followed links add are inserted
            // before the disk fills (a failed insert has a box of its own). Mailing sites find
            // changes on the full disk too: their mails wait in memory until there is room.
            for (TrackedSite* site : everySite())
                queue->addSite(site, 0, false);
            drain();
            boxesBeforeSpell = sink.boxes().size();
            DbLockGuard db(config, __FILE__, __LINE__);
            faultvfs::setMode(faultvfs::Mode::FailWritesFrom, faultvfs::operations() + 1);
            full = true;
        } else if (action == fullUntil) {
            DbLockGuard db(config, __FILE__, __LINE__);
            faultvfs::setMode(faultvfs::Mode::Count);
            full = false;
            boxesInSpell = sink.boxes().size() - boxesBeforeSpell;
        } else if (action == restartAt) {
            // The end and the next start, as far as the mails go: the queue stops, the data file
            // is closed and opened again, and a new queue loads the mails it holds. A mail sent
            // while the disk was full must not go out again now.
            drain();
            mailQueue->stop(true);
            mailQueue.reset();
            {
                DbLockGuard db(config, __FILE__, __LINE__);
                config.DB_Close();
                ASSERT_TRUE(config.DB_Open(false));
            }
            mailQueue = std::make_unique<MailQueue>(config, mailTarget, kStartTime);
            ASSERT_TRUE(mailQueue->loadStoredMails());
        }
        pump();
        if (chance(30)) { // a page changes (a mailing one too while the disk is full)
            const std::string name = "s" + std::to_string(random() % kSites);
            ++versions[name];
            serve(name);
        }
        if (action % 40 == 39) // the scheduler's round
            for (TrackedSite* site : everySite())
                queue->addSite(site, 0, false);
        const bool firstRound = action < 30; // the followed pages are added by the first checks
        if (!full && (firstRound || action % 45 == 1)) {
            // A group is renamed while its pages are checked, and now and then merged into the
            // next one. Chosen by the action's number: the seeded choices stay as they were.
            std::vector<std::string> groups(config.groupList.begin(), config.groupList.end());
            const size_t at = static_cast<size_t>(firstRound ? action : action / 45);
            const std::string& from = groups[at % groups.size()];
            MsgData_RenameGroup rename;
            rename.listedPath = from;
            rename.oldPath = from.substr(0, from.size() - 1);
            rename.newPath = !firstRound && at % 3 == 2 && groups.size() > 1 ? groups[(at + 1) % groups.size()]
                                                                              : "R" + std::to_string(action) + "\\";
            SitesLockGuard sitesLock(locks);
            ASSERT_TRUE(renameGroup(config, rename));
            ++renames;
        }
        TrackedSite* site = pick();
        if (!site)
            break;
        const std::string id = site->id;
        const int what = static_cast<int>(random() % 6);
        if (full && what != 4)
            continue; // while the disk is full the user only presses Check
        switch (what) {
        case 0: // mark read or unread
        case 1: {
            const bool unread = chance(50);
            config.setSiteUnread(site, unread);
            storeSite(site);
            followUnreadView(id); // the window's command repaints the row
            unreadMark[id] = unread;
            updatesAtMark[id] = site->num_updates;
            break;
        }
        case 2: { // edit the notes in the site editor
            const std::string text = "note " + std::to_string(action);
            editor.change = [text](TrackedSite* s) {
                s->notes = text;
                return true;
            };
            ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
            notes[id] = text;
            ++edits;
            break;
        }
        case 3: { // a new address for the site
            if (!chance(30))
                break;
            const std::string name = "moved" + std::to_string(action);
            versions[name] = 0;
            serve(name);
            const std::string url = server.switchUrl(name);
            editor.change = [url](TrackedSite* s) {
                s->url = url;
                s->clearPageTexts();
                return true;
            };
            ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
            urls[id] = url;
            pageOf[id] = name;
            ++edits;
            break;
        }
        case 4: { // Check, also on a site being checked
            if (queue->isBusy(id))
                ++busyPresses;
            queue->addSite(site, 0, false);
            break;
        }
        case 5: { // delete, now and then
            if (!chance(10))
                break;
            markSiteDeleted(config, site);
            queue->removeSite(id);
            DbLockGuard db(config, __FILE__, __LINE__);
            EXPECT_TRUE(config.DB_deleteSite(site));
            m_unreadView.erase(id);
            deleted.insert(id);
            break;
        }
        }
    }

    // The last checks end and their results are stored. The user reads every site, and some
    // pages change once more: only the results of the last round make those sites unread. That
    // round sees every page as it is served now, so the stored page of every site is its latest
    // version.
    drain();
    for (TrackedSite* site : everySite()) {
        config.setSiteUnread(site, false);
        storeSite(site);
        followUnreadView(site->id);
        unreadMark[site->id] = false;
        updatesAtMark[site->id] = site->num_updates;
    }
    for (TrackedSite* site : live())
        if (random() % 4 == 0) {
            ++versions[pageOf[site->id]];
            serve(pageOf[site->id]);
        }
    for (TrackedSite* site : everySite())
        queue->addSite(site, 0, false);
    drain();

    {
        std::lock_guard<std::mutex> guard(m_runningMutex);
        EXPECT_TRUE(m_checkedTwice.empty()) << "checked twice at once: " << m_checkedTwice.front();
    }
    // The run really exercised the engine.
    EXPECT_GT(busyPresses, 0);
    EXPECT_GT(edits, 0);
    EXPECT_GT(renames, 0);
    EXPECT_GT(m_mailsQueued.load(), 0);
    // A full disk is reported once while it lasts, not at every commit.
    const std::vector<platform::RecordingMessageSink::Box> boxes = sink.boxes();
    std::string spellBoxes;
    for (size_t i = boxesBeforeSpell; i < boxesBeforeSpell + boxesInSpell; ++i)
        spellBoxes += boxes[i].text.substr(0, 80) + "\n";
    EXPECT_EQ(boxesBeforeSpell, 0u);
    EXPECT_EQ(boxesInSpell, 1u) << spellBoxes;
    EXPECT_EQ(boxes.size(), boxesBeforeSpell + boxesInSpell) << "boxes after the space came back";

    int checks = 0;
    for (TrackedSite* site : sites) {
        const std::string& id = site->id;
        SCOPED_TRACE("site " + id);
        if (deleted.count(id)) {
            EXPECT_EQ(scalar("SELECT count(*) FROM site WHERE id=" + id), "0");
            EXPECT_EQ(config.findSiteById(id), nullptr);
            continue;
        }
        checks += site->num_checks;
        if (notes.count(id)) {
            EXPECT_EQ(site->notes, notes[id]);
        }
        if (urls.count(id)) {
            EXPECT_EQ(site->url, urls[id]);
        }
        if (unreadMark.count(id)) {
            if (unreadMark[id]) {
                EXPECT_TRUE(site->unread) << "marked unread";
            } else if (site->num_updates == updatesAtMark[id]) {
                EXPECT_FALSE(site->unread) << "marked read, no change since";
            }
        }
        // No result was lost: the stored page is the version the last check saw.
        const std::string& name = pageOf[id];
        EXPECT_NE(scalar("SELECT last_downloaded FROM site_pages WHERE id=" + id)
                      .find("Version " + std::to_string(versions[name]) + " brings"),
                  std::string::npos)
            << name << " version " << versions[name];
    }
    EXPECT_GT(checks, kSites);

    // Followed links became sites, were checked, and the data file holds them.
    int children = 0;
    for (TrackedSite* site : everySite()) {
        const std::string& id = site->id;
        SCOPED_TRACE("site " + id + " " + site->url);
        EXPECT_EQ(config.unreadSiteIds.count(id) != 0, site->unread);
        if (site->parent_id != 0) {
            ++children;
            EXPECT_GE(site->num_checks, 1);
            EXPECT_EQ(scalar("SELECT parent_id FROM site WHERE id=" + id), std::to_string(site->parent_id));
        }
        // The data file holds what memory holds.
        const std::string where = " FROM site WHERE id=" + id;
        EXPECT_EQ(scalar("SELECT url" + where), site->url);
        // In a group of the tree, as the last rename left it.
        EXPECT_EQ(scalar("SELECT site_group" + where), site->site_group);
        EXPECT_NE(std::find(config.groupList.begin(), config.groupList.end(), site->site_group + "\\"),
                  config.groupList.end())
            << site->site_group;
        EXPECT_EQ(scalar("SELECT notes" + where), site->notes);
        EXPECT_EQ(scalar("SELECT unread" + where), site->unread ? "1" : "0");
        EXPECT_EQ(scalar("SELECT num_checks" + where), std::to_string(site->num_checks));
        EXPECT_EQ(scalar("SELECT num_updates" + where), std::to_string(site->num_updates));
        EXPECT_EQ(scalar("SELECT last_downloaded_hash" + where), site->last_downloaded_hash);
    }
    EXPECT_GT(children, 0);
    // "Unread sites", shown all along, lists every unread site and no other: the rows followed the
    // results as they came in, beside the user's marks.
    std::set<std::string> unread;
    for (TrackedSite* site : everySite())
        if (site->unread)
            unread.insert(site->id);
    EXPECT_EQ(m_unreadView, unread);
    EXPECT_EQ(scalar("SELECT count(*) FROM site"), std::to_string(everySite().size()));
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");

    // Every change counted on a site that mails reaches the peer once, across the full disk, the
    // freed disk and the restart: the queue empties, and the peer holds exactly one message for
    // each, by site.
    const int mails = m_mailsQueued.load();
    const auto mailLimit = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < mailLimit
           && (scalar("SELECT count(*) FROM email_queue") != "0" || mailQueue->size() != 0
               || peer.message(mails).empty()))
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(scalar("SELECT count(*) FROM email_queue"), "0");
    EXPECT_EQ(mailQueue->size(), 0);
    EXPECT_FALSE(peer.message(mails).empty());
    mailQueue->stop(true);
    EXPECT_TRUE(peer.message(mails + 1).empty());
    std::map<std::string, int> delivered;
    for (int n = 1; n <= mails + 1; ++n) {
        const std::string message = peer.message(n);
        const size_t at = message.find("\r\nSubject: Changed: ");
        if (at == std::string::npos)
            continue;
        const size_t from = at + 20;
        ++delivered[message.substr(from, message.find("\r\n", from) - from)];
    }
    std::lock_guard<std::mutex> guard(m_runningMutex);
    EXPECT_EQ(delivered, m_mailsOf);
}

} // namespace
