// The run frame on its own: every way out of a walk ends the batch, puts memory back and frees
// both locks in order.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ImportTestSupport.h"
#include "app/import/MainWindowImportLocks.h"
#include "app/page/TagTokenizer.h"

namespace importtest {
namespace {

// Three of the cases throw out of the walk; the fourth calls abandon and lets the walk return
// normally. Each first inserts a site and a schedule and changes a tracked site, so that the
// rollback has inserts and an update to undo, in memory and in the data file.
TEST_F(ImportTest, EveryWayOutOfTheWalkRollsBack)
{
    struct Case {
        const char* what;
        std::function<void()> fail;
    };
    // The last entry's function does nothing, because abandoning needs the run object: the walk
    // does it itself when it sees that name.
    const Case cases[] = {
        {"tokenizer abort", [] { throw EParseAbort(); }},
        {"exception", [] { throw std::runtime_error("boom"); }},
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"abandoned", [] {}},
    };
    TrackedSite* tracked = track("http://t.test");
    addSchedule("Local");
    // Memory and file are equal here, so this one dump serves as the reference for both after
    // every case.
    const std::string before = memoryDump();
    ASSERT_EQ(before, fileDump());
    for (const Case& c : cases) {
        // The sink and the lock events outlive a case; emptying them makes the single box and the
        // single lock/unlock pair expected below belong to this case alone.
        sink.clear();
        locks.events.clear();
        ImportRun run(services());
        const std::string what = c.what;
        const ImportRun::Outcome outcome = run.run([&](ImportRun& r) {
            auto site = std::make_unique<TrackedSite>();
            config->setNewSiteDefaults(site.get());
            site->url = "http://new.test";
            site->site_group = "Fresh";
            site->unread = true;
            // A failed ASSERT in here returns from the lambda only, not from the test, so the
            // checks after the run still execute.
            ASSERT_NE(r.insertSite(std::move(site)), nullptr);
            auto schedule = std::make_unique<Schedule>();
            schedule->name = "Imported";
            ASSERT_NE(r.insertSchedule(std::move(schedule)), nullptr);
            r.countDuplicate();
            EXPECT_TRUE(r.updateDuplicate(r.findDuplicate("HTTP://T.TEST"), [](TrackedSite& s) {
                s.notes = "changed";
                s.site_group = "Moved";
                return true;
            }));
            if (what == "abandoned")
                r.abandon("Import failed, file '%s' is not a Harrowick export file", "x.xml");
            c.fail();
        });
        EXPECT_EQ(outcome, ImportRun::Outcome::RolledBack) << c.what;
        EXPECT_EQ(memoryDump(), before) << c.what;
        EXPECT_EQ(fileDump(), before) << c.what;
        // The pointer was taken before the loop, so the old value has to be back in the same
        // object.
        EXPECT_EQ(tracked->notes, "") << c.what;
        EXPECT_EQ(config->groupList.count("Fresh\\"), 0u) << c.what;
        EXPECT_EQ(config->groupList.count("Moved\\"), 0u) << c.what;
        EXPECT_EQ(locks.events, (std::vector<std::string>{"lock sites", "unlock sites"})) << c.what;
        EXPECT_EQ(config->dbUpdateLockOwner(), "No-one") << c.what;
        const std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), 1u) << c.what;
        // The text given to abandon replaces the general failure message; the two never appear
        // together.
        EXPECT_EQ(texts[0], what == "abandoned" ? "Import failed, file 'x.xml' is not a Harrowick export file"
                                                : "Error importing sites - no changes made");
    }
    EXPECT_EQ(progress.statuses.back(), "Done!");
}

// Records each box and whether the data file was inside a transaction when it opened: a box
// runs a nested event loop, in which a check result would be written into that transaction.
class TransactionWatchingSink : public platform::MessageSink {
public:
    explicit TransactionWatchingSink(Configuration& config) : m_config(config) {}
    bool show(platform::MessageKind, const std::string&, const std::string& text) override
    {
        // SQLite leaves autocommit mode between BEGIN and the end of the transaction; with no open
        // database the box counts as outside one.
        shown.push_back({text, m_config.db && !m_config.db->isAutocommit()});
        return false;
    }
    struct Shown {
        std::string text;
        bool insideTransaction;
    };
    std::vector<Shown> shown;

private:
    Configuration& m_config;
};

// A refused site fails the whole run, while a refused schedule only costs that schedule and the
// rest is committed. In both cases the box has to wait for the end of the batch.
TEST_F(ImportTest, AFailedWriteShowsItsBoxOnlyAfterTheBatchHasEnded)
{
    struct Case {
        const char* name;
        const char* trigger;
        bool committed;
        std::vector<std::string> boxStarts;
    } cases[] = {
        {"site insert", "CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url='http://bad.test' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         false, {"Error inserting site", "Error importing sites - no changes made"}},
        {"schedule insert", "CREATE TRIGGER refuse BEFORE INSERT ON schedule BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         true, {"Schedule could not be"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the run starts, so a rollback does not remove the trigger; it is dropped
        // at the end of each case because the next one reuses its name.
        config->db->execDML(c.trigger);
        TransactionWatchingSink watching(*config);
        platform::ScopedMessageSink installed(&watching);
        ImportRun run(services());
        const ImportRun::Outcome outcome = run.run([&](ImportRun& r) {
            r.insertSchedule(std::make_unique<Schedule>());
            // The good address goes first, so the refused insert comes when the batch already
            // holds a written site.
            for (const char* url : {"http://good.test", "http://bad.test"}) {
                auto site = std::make_unique<TrackedSite>();
                config->setNewSiteDefaults(site.get());
                site->url = url;
                r.insertSite(std::move(site));
            }
        });
        EXPECT_EQ(outcome, c.committed ? ImportRun::Outcome::Committed : ImportRun::Outcome::RolledBack);
        ASSERT_EQ(watching.shown.size(), c.boxStarts.size());
        for (size_t i = 0; i < c.boxStarts.size(); ++i) {
            // rfind from position 0 tests for a prefix: 0 means the text begins with the expected
            // words, whatever details follow.
            EXPECT_EQ(watching.shown[i].text.rfind(c.boxStarts[i], 0), 0u) << watching.shown[i].text;
            EXPECT_FALSE(watching.shown[i].insideTransaction) << watching.shown[i].text;
        }
        config->db->execDML("DROP TRIGGER refuse;");
    }
}

TEST_F(ImportTest, DuplicateIndexFollowsTheSiteList)
{
    TrackedSite* deleted = track("http://same.test/A");
    deleted->deleted = true;
    TrackedSite* second = track("http://same.test/a");
    // Tracked last, so it stands before the other two in the list, which is why the lookup
    // ignoring case returns it and not the second site.
    TrackedSite* first = track("http://SAME.test/a");
    ImportRun run(services());
    run.run([&](ImportRun& r) {
        // First non-deleted in list order, any case; exact lookups include deleted sites.
        EXPECT_EQ(r.findDuplicate("http://same.test/A"), first);
        EXPECT_EQ(r.findByExactUrl("http://same.test/A"), deleted);
        EXPECT_EQ(r.findByExactUrl("http://same.test/a"), second);
        EXPECT_EQ(r.findDuplicate("http://other.test"), nullptr);
        auto site = std::make_unique<TrackedSite>();
        config->setNewSiteDefaults(site.get());
        site->url = "http://Same.Test/a";
        // The insert has to update the run's lookup too: the new site differs from the others only
        // in case and now comes before them.
        TrackedSite* added = r.insertSite(std::move(site));
        EXPECT_EQ(r.findDuplicate("http://same.test/a"), added); // now at the head
        EXPECT_EQ(config->findSiteInList("http://same.test/a"), added);
    });
    EXPECT_EQ(run.outcome(), ImportRun::Outcome::Committed);
    EXPECT_EQ(run.newSiteCount(), 1);
}

} // namespace
} // namespace importtest

namespace importtest {
namespace {

// The main window's sites lock is held for the whole run and names the run as its holder.
TEST_F(ImportTest, MainWindowSitesLockIsHeldForTheRun)
{
    MainWindowLocks windowLocks(*config);
    MainWindowImportLocks importLocks(windowLocks);
    ImportServices both{*config, importLocks, tree, progress};
    std::string holderDuringRun;
    ImportRun run(both);
    // The holder is read inside the walk, since the lock is free again once run returns.
    run.run([&](ImportRun&) { holderDuringRun = windowLocks.sitesHolder(); });
    EXPECT_NE(holderDuringRun.find("ImportRun.cpp:"), std::string::npos) << holderDuringRun;
    EXPECT_EQ(windowLocks.sitesHolder(), "No-one");
    EXPECT_EQ(run.outcome(), ImportRun::Outcome::Committed);
}

} // namespace
} // namespace importtest
