// A check whose stored page cannot be read has nothing to compare the new page with: it fails
// like a failed download, in whole rounds of the real download queue, the real check against the
// HTTP fixture and the window's real take-in (CheckResultIntake), while a user presses Check on
// the site being checked and edits its notes before its result comes in. The data file is held by
// a second connection (BEGIN EXCLUSIVE) or lacks its page table until the check has ended.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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
#include "app/control/SiteCommands.h"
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
const char* const kBusyText = "Could not read the stored page to compare with: the data file was busy";
const char* const kUnreadableText = "Could not read the stored page to compare with: the data file could not be read";

// A page with its news sentence and links to switch pages.
std::string page(const std::string& title, const std::string& news, const std::vector<std::string>& links = {})
{
    std::string body = "<html><head><title>" + title + "</title></head>\n<body>\n"
                       "<p>The quick brown fox jumps over the lazy dog on " + title + ".</p>\n<p>" + news + "</p>\n";
    for (const std::string& link : links)
        body += "<p><a href=\"switch?name=" + link + "\">" + link + "</a></p>\n";
    return body + "</body></html>\n";
}

class StoredPageReadTest : public testing::Test {
protected:
    StoredPageReadTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        openCheckStore(config, dir.file("hrwick.dat"));
        config.Pref.dl_total_timeout = 20;
        config.Pref.dl_max_concurrent = 2;
        config.publishPreferences();
        {
            // A read waits 100 ms for a held file instead of the program's minute.
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->setBusyTimeout(100);
        }

        SiteCheck::Environment env{config};
        env.now = [] { return kCheckTime; };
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

    ~StoredPageReadTest() override { queue.reset(); }

    TrackedSite* addSite(const std::string& url)
    {
        auto* site = new TrackedSite;
        config.setNewSiteDefaults(site);
        site->url = url;
        site->name = "Site";
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            EXPECT_TRUE(config.DB_insertSite(site));
        }
        site->next = config.siteList;
        config.siteList = site;
        return site;
    }

    // A round of checks of the site, taken in by the window (see WindowRound).
    void runRound(TrackedSite* site, const std::function<void()>& whileChecked = nullptr,
                  const std::function<void()>& beforeTakeIn = nullptr)
    {
        ASSERT_TRUE((WindowRound{*queue, target, timer, *intake}.run(site, whileChecked, beforeTakeIn)));
    }

    std::string stored(const std::string& column, const TrackedSite* site, const char* table = "site")
    {
        return storeScalar(config, "SELECT " + column + " FROM " + table + " WHERE id=" + site->id + ";");
    }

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

// The second check of a site finds its page changed or not, while the data file is readable, held
// by another connection, or without its page table. A check that cannot read the stored page is an
// error of the site, with the reason, and stores nothing as read or unchanged: the stored texts,
// the digest and the followed pages stay as they were, and the next check compares again. The
// user's Check on the busy site adds no check, and the notes edited meanwhile stay.
TEST_F(StoredPageReadTest, ACheckThatCannotReadTheStoredPageIsAnErrorAndTheNextOneCompares)
{
    enum class Fault { None, Locked, NoPageTable };
    struct Case {
        const char* name;
        Fault fault;
        bool changed;     // the page changed since the first check
        bool followLinks; // the site follows its links (depth 1), and the change brings a new one
        bool errorAlert;
        const char* error; // the error message of the second check, "" none
    };
    const Case cases[] = {
        {"changed-locked", Fault::Locked, true, false, false, kBusyText},
        {"changed-locked-alert", Fault::Locked, true, false, true, kBusyText},
        {"unchanged-locked", Fault::Locked, false, false, false, kBusyText},
        {"links-locked", Fault::Locked, true, true, false, kBusyText},
        {"changed-no-table", Fault::NoPageTable, true, false, false, kUnreadableText},
        {"unchanged-readable", Fault::None, false, false, false, ""},
        {"changed-readable", Fault::None, true, false, false, ""},
        {"links-readable", Fault::None, true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string oldLink = name + "-old.html", newLink = name + "-new.html";
        for (const std::string& link : {oldLink, newLink})
            server.setSwitch(link, page(link, "A followed page"));
        auto serve = [&](bool second) {
            std::vector<std::string> links;
            if (c.followLinks)
                links = {second ? newLink : oldLink};
            server.setSwitch(name, page(name, second ? "Fresh news arrived today." : "Nothing new.", links));
        };
        serve(false);
        TrackedSite* site = addSite(server.switchUrl(name));
        site->error_alert = c.errorAlert;
        if (c.followLinks) {
            site->follow_links = 1;
            site->follow_links_max_depth = 1;
        }
        {
            DbLockGuard db(config, __FILE__, __LINE__);
            ASSERT_TRUE(config.DB_updateSite(site, false));
        }
        runRound(site);
        ASSERT_EQ(site->error_status, 0) << site->error_message;
        ASSERT_EQ(site->num_checks, 1);
        const std::string hash = site->last_downloaded_hash;
        ASSERT_EQ(hash.size(), 40u);
        const std::string diff = stored("last_diff", site, "site_pages");
        const std::string downloaded = stored("last_downloaded", site, "site_pages");
        ASSERT_NE(diff.find("Nothing new."), std::string::npos);
        if (c.followLinks) {
            ASSERT_NE(config.findSiteInList(server.switchUrl(oldLink)), nullptr);
        }

        if (c.changed)
            serve(true);
        CppSQLite3DB holder;
        holder.open(config.dataFilePath.c_str());
        if (c.fault == Fault::Locked) {
            holder.execDML("BEGIN EXCLUSIVE;");
        } else if (c.fault == Fault::NoPageTable) {
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->execDML("ALTER TABLE site_pages RENAME TO site_pages_away;");
        }
        bool busyWhilePressed = false;
        const std::string notes = "read on Mondays (" + name + ")";
        runRound(
            site,
            [&] {
                busyWhilePressed = queue->isBusy(site->id);
                queue->addSite(site, 0, false); // the user presses Check on the site being checked
            },
            [&] {
                // The check has ended: the file is whole again before the window takes it in.
                if (c.fault == Fault::Locked) {
                    holder.execDML("ROLLBACK;");
                } else if (c.fault == Fault::NoPageTable) {
                    DbLockGuard db(config, __FILE__, __LINE__);
                    config.db->execDML("ALTER TABLE site_pages_away RENAME TO site_pages;");
                }
                EditingEditor editor([&](TrackedSite& s) { s.notes = notes; });
                ASSERT_TRUE(editSiteWithEditor(config, editor, {}, site));
            });
        EXPECT_TRUE(busyWhilePressed);
        EXPECT_EQ(site->num_checks, 2);
        EXPECT_EQ(stored("num_checks", site), "2");
        EXPECT_EQ(site->notes, notes);
        EXPECT_EQ(stored("notes", site), notes);
        const bool failed = c.fault != Fault::None;
        // With error alerts on, the site read before the error has the error's own unread mark.
        const int errorStatus = !failed ? kSiteNoError : c.errorAlert ? kSiteCheckFailedMarkedUnread : kSiteCheckFailed;
        EXPECT_EQ(site->error_status, errorStatus);
        EXPECT_EQ(stored("error_status", site), std::to_string(errorStatus));
        EXPECT_EQ(site->error_message, c.error);
        EXPECT_EQ(stored("error_message", site), c.error);
        // A failed check alerts as a failed download does; else only a counted change makes the
        // site unread.
        const bool unread = failed ? c.errorAlert : c.changed;
        EXPECT_EQ(site->unread, unread);
        EXPECT_EQ(stored("unread", site), unread ? "1" : "0");
        EXPECT_EQ(site->num_updates, !failed && c.changed ? 1 : 0);
        if (failed || !c.changed) {
            EXPECT_EQ(site->last_downloaded_hash, hash);
            EXPECT_EQ(stored("last_downloaded_hash", site), hash);
            EXPECT_EQ(stored("last_diff", site, "site_pages"), diff);
            EXPECT_EQ(stored("last_downloaded", site, "site_pages"), downloaded);
        } else {
            EXPECT_NE(stored("last_downloaded_hash", site), hash);
            EXPECT_NE(stored("last_diff", site, "site_pages").find("Fresh news"), std::string::npos);
        }
        if (c.followLinks) {
            EXPECT_EQ(config.findSiteInList(server.switchUrl(newLink)) != nullptr, !failed);
        }

        if (!failed)
            continue;
        // The file readable again: the next check compares against the stored page.
        runRound(site);
        EXPECT_EQ(site->num_checks, 3);
        EXPECT_EQ(site->error_status, 0);
        EXPECT_EQ(stored("error_status", site), "0");
        EXPECT_EQ(site->error_message, "");
        EXPECT_EQ(site->unread, c.changed);
        EXPECT_EQ(site->num_updates, c.changed ? 1 : 0);
        EXPECT_EQ(stored("last_diff", site, "site_pages").find("Fresh news") != std::string::npos, c.changed);
        if (c.followLinks) {
            EXPECT_NE(config.findSiteInList(server.switchUrl(newLink)), nullptr);
        }
    }
    EXPECT_TRUE(sink.boxes().empty());
}

} // namespace
