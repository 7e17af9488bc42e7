// A long run goes in steps: each is committed before the window takes its turn with no lock
// held, a failed write rolls back its own step only, and a stop between steps keeps what came in.
// In every case memory and data file agree afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "ImportTestSupport.h"

namespace importtest {
namespace {

const int STEP = ImportRun::STEP_MAX_ENTRIES;
const int ENTRIES = 3 * STEP;

std::string entryUrl(int i, const std::string& run = "a")
{
    return "http://" + run + "-entry" + std::to_string(i) + ".test";
}

class ImportStepsTest : public ImportTest {
protected:
    // Inserts ENTRIES sites named after `name`, one entry each; entry `linkAt` makes entry 0 a
    // sub-page of entry 1.
    ImportRun::Outcome runEntries(int linkAt = -1, const std::string& name = "a")
    {
        ImportRun run(services());
        run.setStepTime(std::chrono::hours(1)); // steps of STEP_MAX_ENTRIES entries
        return run.run([&](ImportRun& r) {
            for (int i = 0; i < ENTRIES; ++i) {
                r.beginEntry();
                if (i == linkAt) {
                    r.setParentLink(*find(entryUrl(1, name)), *find(entryUrl(0, name)));
                    continue;
                }
                auto site = std::make_unique<TrackedSite>();
                config->setNewSiteDefaults(site.get());
                site->url = entryUrl(i, name);
                site->site_group = "Steps";
                r.insertSite(std::move(site));
            }
        });
    }
    int importedCount(const std::string& name = "a") const
    {
        int count = 0;
        for (int i = 0; i < ENTRIES; ++i)
            count += find(entryUrl(i, name)) ? 1 : 0;
        return count;
    }
    // Records, at each turn, whether any lock was held.
    void watchTurns()
    {
        progress.onTurn = [this] {
            heldAtTurn.insert(locks.held > 0 || config->dbUpdateLockOwner() != "No-one" ||
                              (config->db && !config->db->isAutocommit()));
        };
    }
    std::set<bool> heldAtTurn;
};

TEST_F(ImportStepsTest, EachStepIsCommittedBeforeTheWindowTakesItsTurn)
{
    watchTurns();
    EXPECT_EQ(runEntries(), ImportRun::Outcome::Committed);
    EXPECT_EQ(progress.turns, 4); // before the first step, between the three steps, before the tree
    EXPECT_EQ(heldAtTurn, std::set<bool>{false});
    EXPECT_EQ(importedCount(), ENTRIES);
    EXPECT_TRUE(memoryEqualsFile());
    EXPECT_EQ(std::count(locks.events.begin(), locks.events.end(), "ORDER VIOLATED"), 0);
    EXPECT_EQ(locks.held, 0);
    EXPECT_EQ(tree.calls, 1);
    EXPECT_TRUE(tree.sitesHeld);
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(progress.statuses.back(), "Done!");
}

TEST_F(ImportStepsTest, AFailedWriteRollsBackItsOwnStepAndKeepsTheStepsBefore)
{
    struct Case {
        const char* name;
        const char* run;
        int linkAt;
    } cases[] = {
        {"refused insert", "a", -1},
        // The child's row was committed in the first step; its link dies with the failed one.
        {"refused insert after a link to an earlier step", "b", 2 * STEP + 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refused = entryUrl(2 * STEP + 200, c.run);
        config->db->execDML(("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url='" + refused +
                             "' BEGIN SELECT RAISE(ABORT, 'refused'); END;").c_str());
        watchTurns();
        sink.clear();
        EXPECT_EQ(runEntries(c.linkAt, c.run), ImportRun::Outcome::RolledBack);
        EXPECT_EQ(heldAtTurn, std::set<bool>{false});
        EXPECT_TRUE(memoryEqualsFile());
        EXPECT_EQ(importedCount(c.run), 2 * STEP); // the third step is gone
        EXPECT_EQ(find(entryUrl(2 * STEP + 199, c.run)), nullptr);
        ASSERT_NE(find(entryUrl(0, c.run)), nullptr);
        EXPECT_EQ(find(entryUrl(0, c.run))->parent_id, 0);
        EXPECT_EQ(locks.held, 0);
        EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
        const std::vector<std::string> texts = boxTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(),
                  "Error importing sites - what was imported before the error is kept, nothing after it was written");
        config->db->execDML("DROP TRIGGER refuse;");
    }
}

// What the window changes while it has its turn is seen by the next step's duplicate check.
TEST_F(ImportStepsTest, TheDuplicateCheckSeesWhatChangedDuringATurn)
{
    struct Case {
        const char* name; // also names the URLs of the run's other entries
        std::function<void()> duringTurn; // at the turn after the first step
        int entry;           // the entry (of the third step) whose URL ...
        const char* url;     // ... is this one
        int duplicates;      // duplicates the run counts
        int sitesWithUrl;    // records with that URL afterwards
    } cases[] = {
        {"added", [this] { addSite("http://added.test"); }, 2 * STEP + 200, "http://added.test", 1, 1},
        {"deleted", [this] { find(entryUrl(10, "deleted"))->deleted = true; }, 2 * STEP + 200,
         "http://deleted-entry10.test", 0, 2},
        {"renamed", [this] { find(entryUrl(20, "renamed"))->url = "http://new.test"; },
         2 * STEP + 200, "http://new.test", 1, 1},
        {"old", [this] { find(entryUrl(20, "old"))->url = "http://new2.test"; }, 2 * STEP + 200,
         "http://old-entry20.test", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        int turn = 0;
        progress.onTurn = [&] {
            if (++turn == 2)
                c.duringTurn();
        };
        ImportRun run(services());
        run.setStepTime(std::chrono::hours(1));
        run.run([&](ImportRun& r) {
            for (int i = 0; i < ENTRIES; ++i) {
                r.beginEntry();
                const std::string url = i == c.entry ? c.url : entryUrl(i, name);
                if (r.findDuplicate(url)) {
                    r.countDuplicate();
                    continue;
                }
                auto site = std::make_unique<TrackedSite>();
                config->setNewSiteDefaults(site.get());
                site->url = url;
                r.insertSite(std::move(site));
            }
        });
        EXPECT_EQ(run.outcome(), ImportRun::Outcome::Committed);
        EXPECT_EQ(run.duplicateCount(), c.duplicates);
        int records = 0;
        for (const TrackedSite* site = config->siteList; site; site = site->next)
            records += site->url == c.url ? 1 : 0;
        EXPECT_EQ(records, c.sitesWithUrl);
        progress.onTurn = nullptr;
    }
}

TEST_F(ImportStepsTest, AStopBetweenStepsKeepsWhatCameIn)
{
    for (int stopAt : {1, 3}) {
        SCOPED_TRACE(stopAt);
        progress.turns = 0;
        progress.stopAtTurn = stopAt;
        sink.clear();
        const std::string name = "stop" + std::to_string(stopAt);
        EXPECT_EQ(runEntries(-1, name), ImportRun::Outcome::Stopped);
        if (stopAt == 1) {
            EXPECT_EQ(importedCount(name), 0); // stopped before the first step
        } else {
            EXPECT_EQ(importedCount(name), 2 * STEP); // two steps, then the stop
        }
        expectStoppedCleanly();
    }
}

} // namespace
} // namespace importtest
