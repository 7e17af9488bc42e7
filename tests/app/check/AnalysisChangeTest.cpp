// Settings that the page analysis reads, changed while checks run or between them, in whole
// rounds: the real download queue hands the site out, the real check analyses the page from the
// HTTP fixture, and the window's real take-in (CheckResultIntake) brings the result back and adds
// and queues the pages of followed links. A digest that stands for an analysis under settings
// the site no longer has would end the next check of the unchanged page before the analysis.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CheckStoreFixture.h"
#include "EditingEditor.h"
#include "HttpTestServer.h"
#include "QueueIdle.h"
#include "StatusRecordingTarget.h"
#include "app/check/DownloadQueue.h"
#include "app/check/SiteCheck.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/control/PreferencesState.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorService.h"
#include "app/messages/MainMessages.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

using namespace std::chrono_literals;
using platform::PostedMessage;

namespace {

constexpr int64_t kCheckTime = 1765000000;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A page with a script the keywords may remove and, when given, links to switch pages.
std::string page(const std::string& title, const std::vector<std::string>& links = {})
{
    std::string body = "<html><head><title>" + title + "</title><script src=\"/tracker.js\"></script></head>\n"
                       "<body>\n<p>The quick brown fox jumps over the lazy dog on " + title + ".</p>\n";
    for (const std::string& link : links)
        body += "<p><a href=\"switch?name=" + link + "\">" + link + "</a></p>\n";
    return body + "</body></html>\n";
}

class AnalysisChangeTest : public testing::Test {
protected:
    AnalysisChangeTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        openCheckStore(config, dir.file("hrwick.dat"));
        config.Pref.dl_total_timeout = 20;
        config.Pref.dl_max_concurrent = 1;
        config.Pref.ignore_javascript_keywords = "tracker\r\n";
        config.publishPreferences();

        SiteCheck::Environment env{config};
        env.now = [] { return kCheckTime; };
        env.randomSeed = [](int slot) { return static_cast<uint32_t>(1234 + slot); };
        env.offlineWaitMilliseconds = 1;
        check = std::make_unique<SiteCheck>(env);
        queue = std::make_unique<DownloadQueue>(config, target, timer, check->body());
        target.queue = queue.get();

        CheckResultIntake::Hooks hooks;
        hooks.queueSite = [this](TrackedSite* site, bool force, int64_t time) { queue->addSite(site, time, force); };
        hooks.slotFreed = [this](const std::string& id, const TrackedSite* record) { queue->slotFreed(id, record); };
        hooks.now = [] { return kCheckTime; };
        intake = std::make_unique<CheckResultIntake>(config, locks, hooks);
    }

    ~AnalysisChangeTest() override { queue.reset(); }

    // A stored site in the configuration's list; with a parent, a page of its followed links.
    TrackedSite* addSite(const std::string& url, const TrackedSite* parent = nullptr)
    {
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->url = url;
        site->name = "Site";
        site->remove_javascript_by_keyword = true;
        if (parent) {
            site->parent_id = std::stoi(parent->id);
            site->follow_links = parent->follow_links;
            site->follow_links_curr_depth = parent->follow_links_curr_depth + 1;
        }
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            EXPECT_TRUE(config.DB_insertSite(site));
        }
        site->next = config.siteList;
        config.siteList = site;
        if (parent)
            config.childSiteIds.emplace(site->parent_id, std::stoi(site->id));
        return site;
    }

    // Queues the sites and runs the window's loop until every check, those of the pages the
    // take-in added included, has been taken in. `beforeTakeIn` runs when a CHECK_DONE of the
    // site with that URL arrives, before the window takes it in.
    void runRound(const std::vector<TrackedSite*>& sites, const std::string& url = "",
                  const std::function<void()>& beforeTakeIn = nullptr)
    {
        for (TrackedSite* site : sites)
            queue->addSite(site, 0, false);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!idle() && std::chrono::steady_clock::now() < limit) {
            timer.tick();
            std::vector<PostedMessage> batch;
            PostedMessage first;
            if (target.inner.waitAndTake(first, 20ms))
                batch.push_back(std::move(first));
            for (auto& m : target.inner.takeAll())
                batch.push_back(std::move(m));
            for (const PostedMessage& m : batch) {
                ThreadInfo* info = queue->threadInfo(static_cast<int>(m.wParam));
                if (m.message == UPDATE_STATUS) {
                    intake->updateStatus(info);
                } else if (m.message == CHECK_DONE) {
                    if (beforeTakeIn && handedOutUrl(*info) == url)
                        beforeTakeIn();
                    intake->checkDone(info);
                }
            }
        }
        ASSERT_TRUE(idle());
    }
    void runCheck(TrackedSite* site, const std::function<void()>& beforeTakeIn = nullptr)
    {
        runRound({site}, site->url, beforeTakeIn);
    }

    std::string handedOutUrl(ThreadInfo& info)
    {
        ThreadInfoLock lock(info, __FILE__, __LINE__);
        return info.sitecopy ? info.sitecopy->url : std::string();
    }
    bool idle() { return queueIdle(*queue); }

    // What the Setup dialog's OK does with a change of the preferences: the accepted values
    // become the settings in force, then the digests are cleared when the analysis reads them.
    void setupChanges(const std::function<void(Preferences&)>& change)
    {
        const Preferences before = config.Pref;
        change(config.Pref);
        config.publishPreferences();
        SitesLockGuard sites(locks);
        DbLockGuard db(config, __FILE__, __LINE__);
        prefsdialog::clearDigestsForChangedAnalysis(config, before);
    }

    void editSite(TrackedSite* site, const std::function<void(TrackedSite&)>& change)
    {
        EditingEditor editor(change);
        ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
    }

    std::string storedDigest(const TrackedSite* site)
    {
        return scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id + ";");
    }
    std::string storedDiff(const TrackedSite* site)
    {
        return scalar("SELECT last_diff FROM site_pages WHERE id=" + site->id + ";");
    }
    std::string scalar(const std::string& sql) { return storeScalar(config, sql); }

    hwtest::TempDir dir;
    hwtest::HttpTestServer server;
    Configuration config;
    MainWindowLocks locks{config};
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    StatusRecordingTarget target;
    platform::ManualTimer timer;
    std::unique_ptr<SiteCheck> check;
    std::unique_ptr<DownloadQueue> queue;
    std::unique_ptr<CheckResultIntake> intake;
};

// Setup changes the script keywords while a site without a digest is checked: its first check,
// or a check after a change that emptied the digest. The check analysed the page under the old
// keywords, so its digest is not kept; the next check of the unchanged page analyses it under the
// new ones, and the stored difference page shows the script they no longer remove.
TEST_F(AnalysisChangeTest, ScriptKeywordsChangedDuringTheCheckOfASiteWithoutDigestLeaveNoDigest)
{
    struct Row {
        const char* name;
        bool checkedBefore; // checked once, then its digest emptied by an earlier change of Setup
    };
    const Row rows[] = {{"first check", false}, {"digest emptied earlier", true}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setupChanges([](Preferences& p) { p.ignore_javascript_keywords = "tracker\r\n"; });
        const std::string name = "keywords" + std::to_string(n++);
        server.setSwitch(name, page(name));
        TrackedSite* site = addSite(server.switchUrl(name));
        if (row.checkedBefore) {
            runCheck(site);
            setupChanges([](Preferences& p) { p.ignore_javascript_keywords = "tracker\r\nbanner\r\n"; });
        }
        ASSERT_EQ(site->last_downloaded_hash, "");

        runCheck(site, [&] { setupChanges([](Preferences& p) { p.ignore_javascript_keywords = "analytics\r\n"; }); });
        EXPECT_FALSE(contains(storedDiff(site), "tracker.js")); // analysed under the old keywords
        EXPECT_EQ(site->num_checks, row.checkedBefore ? 2 : 1); // the rest of the result is kept
        EXPECT_EQ(site->last_downloaded_hash, "");
        EXPECT_EQ(storedDigest(site), "");

        target.takeStatusesByUrl();
        runCheck(site);
        EXPECT_EQ(target.takeStatusesByUrl()[site->url],
                  (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
        EXPECT_TRUE(contains(storedDiff(site), "tracker.js"));
        EXPECT_FALSE(site->unread);
        EXPECT_EQ(site->last_downloaded_hash.size(), 40u);
        EXPECT_EQ(storedDigest(site), site->last_downloaded_hash);

        // Settings left alone: the unchanged page ends at its digest again.
        runCheck(site);
        EXPECT_EQ(target.takeStatusesByUrl()[site->url], (std::vector<std::string>{"Downloading", site->url}));
    }
}

// A change of Setup that the analysis does not read (here the mail subject) during a first check
// keeps the check's digest: the next check of the unchanged page ends at it.
TEST_F(AnalysisChangeTest, ASetupChangeOutsideTheAnalysisDuringACheckKeepsItsDigest)
{
    server.setSwitch("subject", page("subject"));
    TrackedSite* site = addSite(server.switchUrl("subject"));
    runCheck(site, [&] { setupChanges([](Preferences& p) { p.email_subject = "Look: %name%"; }); });
    EXPECT_EQ(site->last_downloaded_hash.size(), 40u);
    EXPECT_EQ(storedDigest(site), site->last_downloaded_hash);
    target.takeStatusesByUrl();
    runCheck(site);
    EXPECT_EQ(target.takeStatusesByUrl()[site->url], (std::vector<std::string>{"Downloading", site->url}));
}

// The site's own analysis settings, edited in the site editor during its first check (no digest
// to empty yet), leave no digest either: the next check of the unchanged page analyses it.
TEST_F(AnalysisChangeTest, ASitesOwnSettingEditedDuringItsFirstCheckLeavesNoDigest)
{
    server.setSwitch("own", page("own"));
    TrackedSite* site = addSite(server.switchUrl("own"));
    runCheck(site, [&] { editSite(site, [](TrackedSite& s) { s.remove_javascript_by_keyword = false; }); });
    EXPECT_EQ(site->num_checks, 1);
    EXPECT_EQ(site->last_downloaded_hash, "");
    EXPECT_EQ(storedDigest(site), "");
    target.takeStatusesByUrl();
    runCheck(site);
    EXPECT_EQ(target.takeStatusesByUrl()[site->url],
              (std::vector<std::string>{"Downloading", "Parsing", "Comparing", "Saving", site->url}));
}

// A root that follows the links of its page to a child, whose links lead to a grandchild; the
// whitelist lets only the pages named "-c" and "-d" through, so the child's link to "-x" waits.
class FollowedTreeTest : public AnalysisChangeTest {
protected:
    void build(const std::string& name)
    {
        server.setSwitch(name, page(name, {name + "-c.html"}));
        server.setSwitch(name + "-c.html", page(name + "-c", {name + "-d.html", name + "-x.html"}));
        server.setSwitch(name + "-d.html", page(name + "-d"));
        server.setSwitch(name + "-x.html", page(name + "-x"));
        root = addSite(server.switchUrl(name));
        root->follow_links = 1;
        root->follow_links_max_depth = 3;
        root->follow_links_whitelist = std::vector<std::string>{"*-c.html", "*-d.html"};
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            ASSERT_TRUE(config.DB_updateSite(root, false));
        }
        runCheck(root);
        child = config.findSiteInList(server.switchUrl(name + "-c.html"));
        ASSERT_NE(child, nullptr);
        grandchild = config.findSiteInList(server.switchUrl(name + "-d.html"));
        ASSERT_NE(grandchild, nullptr);
        ASSERT_EQ(config.findSiteInList(server.switchUrl(name + "-x.html")), nullptr);
        xUrl = server.switchUrl(name + "-x.html");
        // A new page's first check is a forced one, which keeps no digest; the next one does.
        runRound({child, grandchild});
    }

    TrackedSite* root = nullptr;
    TrackedSite* child = nullptr;
    TrackedSite* grandchild = nullptr;
    std::string xUrl;
};

// Editing the root's link settings empties the digests of its followed pages, children and
// grandchildren, in memory and in the data file; an edit that the followed pages' analysis does
// not read keeps them.
TEST_F(FollowedTreeTest, EditingTheRootsLinkSettingsEmptiesTheDigestsOfItsFollowedPages)
{
    struct Row {
        const char* name;
        std::function<void(TrackedSite&)> edit;
        bool emptied;
    };
    const Row rows[] = {
        {"whitelist widened", [](TrackedSite& s) { s.follow_links_whitelist->push_back("*-x.html"); }, true},
        {"blacklist set", [](TrackedSite& s) { s.follow_links_blacklist = std::vector<std::string>{"*-d*"}; }, true},
        {"depth lowered", [](TrackedSite& s) { s.follow_links_max_depth = 2; }, true},
        {"mode changed", [](TrackedSite& s) { s.follow_links = 2; }, true},
        {"notes edited", [](TrackedSite& s) { s.notes = "read on Mondays"; }, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build("tree" + std::to_string(n++));
        for (TrackedSite* page : {child, grandchild}) {
            ASSERT_EQ(page->last_downloaded_hash.size(), 40u);
            ASSERT_EQ(storedDigest(page), page->last_downloaded_hash);
        }
        const std::string childDigest = child->last_downloaded_hash;
        const std::string grandchildDigest = grandchild->last_downloaded_hash;
        editSite(root, row.edit);
        EXPECT_EQ(child->last_downloaded_hash, row.emptied ? "" : childDigest);
        EXPECT_EQ(storedDigest(child), row.emptied ? "" : childDigest);
        EXPECT_EQ(grandchild->last_downloaded_hash, row.emptied ? "" : grandchildDigest);
        EXPECT_EQ(storedDigest(grandchild), row.emptied ? "" : grandchildDigest);
    }
}

// The child's page has not changed since its last check; after the root's whitelist lets its
// other link through, its next check publishes that link and the take-in adds the page.
TEST_F(FollowedTreeTest, AnUnchangedChildPublishesTheLinksTheRootsNewWhitelistAllows)
{
    build("publish");
    target.takeStatusesByUrl();
    runCheck(child);
    ASSERT_EQ(target.takeStatusesByUrl()[child->url], (std::vector<std::string>{"Downloading", child->url}));

    editSite(root, [](TrackedSite& s) { s.follow_links_whitelist->push_back("*-x.html"); });
    runCheck(child);
    TrackedSite* added = config.findSiteInList(xUrl);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent_id, std::stoi(child->id));
    EXPECT_EQ(added->follow_links_curr_depth, 2);
}

// The root's whitelist is edited while its child is checked without a digest (the first check
// of a new page is forced and keeps none): the child's analysis read the old whitelist, so the
// take-in keeps no digest of it, and the next check of the unchanged child publishes the link
// the new whitelist allows.
TEST_F(FollowedTreeTest, AChildCheckedWhileTheRootsLinkSettingsAreEditedKeepsNoDigest)
{
    const std::string name = "during";
    server.setSwitch(name, page(name, {name + "-c.html"}));
    server.setSwitch(name + "-c.html", page(name + "-c", {name + "-x.html"}));
    server.setSwitch(name + "-x.html", page(name + "-x"));
    root = addSite(server.switchUrl(name));
    root->follow_links = 1;
    root->follow_links_max_depth = 3;
    root->follow_links_whitelist = std::vector<std::string>{"*-c.html"};
    {
        DbLockGuard db(config, __FILE__, __LINE__);
        ASSERT_TRUE(config.DB_updateSite(root, false));
    }
    runCheck(root);
    child = config.findSiteInList(server.switchUrl(name + "-c.html"));
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->last_downloaded_hash, "");

    runCheck(child, [&] { editSite(root, [](TrackedSite& s) { s.follow_links_whitelist->push_back("*-x.html"); }); });
    const std::string xPage = server.switchUrl(name + "-x.html");
    ASSERT_EQ(config.findSiteInList(xPage), nullptr); // the child's check read the old whitelist
    EXPECT_EQ(child->last_downloaded_hash, "");
    EXPECT_EQ(storedDigest(child), "");

    runCheck(child);
    EXPECT_NE(config.findSiteInList(xPage), nullptr);
}

} // namespace
