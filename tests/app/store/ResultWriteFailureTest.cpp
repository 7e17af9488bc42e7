// Check results while the data file cannot be written: a disk that has run full (the fault
// layer refuses every write that needs new space) or a statement that makes SQLite roll the
// whole transaction back. Nothing taken in is lost, whatever failed and however often, and the
// user gets one box for a spell of failures, not one for every commit.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FaultVfs.h"
#include "ResultStoreFixture.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::ResultStoreTest;

const char* const kBoxStart = "Site could not be updated in the database.";

class ResultWriteFailureTest : public ResultStoreTest {
protected:
    ResultWriteFailureTest()
    {
        faultvfs::install(faultvfs::Mode::Count);
        reconnect(); // the connection goes through the fault layer from now on
        config->setWriteFailureNotice([this](const std::string& text, bool kept) {
            notices.push_back(text);
            // Only the notice of unsaved results holds the status bar.
            EXPECT_EQ(kept, text != "Check results saved") << text;
        });
    }
    ~ResultWriteFailureTest() override
    {
        config->DB_Close();
        faultvfs::uninstall();
    }

    // From now on every write that needs new space fails, in the data file and its journal.
    static void diskFull() { faultvfs::install(faultvfs::Mode::FailWritesFrom, 1); }
    static void spaceFreed() { faultvfs::install(faultvfs::Mode::Count); }
    // Room for a site row and its journal, not for a big page.
    static void almostFull() { faultvfs::install(faultvfs::Mode::SpaceLeft, 96 * 1024); }

    // The program ends with what it could not write still kept, and starts again on the file.
    void endAndStartAgain()
    {
        config->DB_Close();
        config = reopen();
        config->setStoreHooks([this](int) { ++sleeps; }, [this] { reconnect(); }, [this] { return now; });
    }

    // A check result taken in as the intake takes it: into the open group, the record giving its
    // texts up afterwards.
    bool store(TrackedSite* site, const std::string& page, int checks, bool markViewed = false)
    {
        config->DB_beginResultGroup();
        found(site, page, checks);
        const bool stored = config->DB_storeCheckResult(site, true, markViewed);
        site->clearPageTexts();
        return stored;
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : sink.boxes())
            texts.push_back(box.text);
        return texts;
    }

    std::vector<std::string> notices;
};

// A full disk during a busy round: every commit fails, but only the first failure shows a box;
// the others go to the status bar. Once there is room again, the first commit writes every
// result taken in meanwhile, and the next failure starts a new spell with a box of its own.
TEST_F(ResultWriteFailureTest, OneBoxForASpellOfFailuresAndEveryResultWrittenAfterIt)
{
    std::vector<TrackedSite*> sites;
    for (int i = 0; i < 6; ++i)
        sites.push_back(addSite("http://127.0.0.1/s" + std::to_string(i)));
    diskFull();
    for (int round = 1; round <= 3; ++round) {
        for (size_t i = 0; i < sites.size(); ++i) {
            store(sites[i], "page " + std::to_string(round) + " of " + std::to_string(i), round);
            if (i % 2 == 1) {
                EXPECT_FALSE(config->DB_commitResultGroup());
            }
        }
    }
    // A result big enough for the writer thread fails there too.
    found(sites[0], "page 4 of 0", 4);
    config->DB_keepCheckResult(sites[0], true, false);
    sites[0]->clearPageTexts();
    {
        DbLockGuard lock(*config, __FILE__, __LINE__);
        ASSERT_TRUE(config->DB_startBackgroundWrite(nullptr));
    }
    EXPECT_FALSE(config->DB_endBackgroundWrite());

    ASSERT_EQ(boxTexts().size(), 1u) << boxTexts().back();
    EXPECT_EQ(boxTexts()[0].rfind(kBoxStart, 0), 0u);
    EXPECT_NE(boxTexts()[0].find("Error: 13 - "), std::string::npos) << boxTexts()[0];
    ASSERT_FALSE(notices.empty());
    for (const std::string& notice : notices)
        EXPECT_EQ(notice, "Check results not saved (SQLITE_FULL[13]: database or disk is full); they are kept "
                          "until they can be written");
    EXPECT_TRUE(config->db->isAutocommit());

    spaceFreed();
    config->DB_beginResultGroup();
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(notices.back(), "Check results saved"); // the status bar no longer says otherwise
    for (size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(i);
        const int checks = i == 0 ? 4 : 3;
        EXPECT_EQ(storedPage(sites[i]->id), "page " + std::to_string(checks) + " of " + std::to_string(i));
        EXPECT_EQ(storedChecks(sites[i]->id), std::to_string(checks));
    }
    EXPECT_EQ(boxTexts().size(), 1u);

    diskFull();
    store(sites[1], "page 5 of 1", 5);
    EXPECT_FALSE(config->DB_commitResultGroup());
    EXPECT_EQ(boxTexts().size(), 2u);
    spaceFreed();
    config->DB_beginResultGroup();
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(sites[1]->id), "page 5 of 1");
}

// The box says what failed (a full disk as such; anything else with SQLite's own error text),
// that the results are kept and when they will be written; it guesses at no other cause.
TEST_F(ResultWriteFailureTest, TheBoxSaysWhatFailedAndThatTheResultsAreKept)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::function<void()> recover;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"the disk is full", diskFull, spaceFreed,
         {"Site could not be updated in the database. The disk is full.\n\n",
          "The check results are kept and will be written as soon as there is space on the disk again.",
          "\n\nError: 13 - SQLITE_FULL[13]: database or disk is full\n\nOccurred at: "}},
        {"the commit is refused", [this] { failCommitsThatUpdateASite(); }, [this] { letCommitsSucceed(); },
         {"Site could not be updated in the database. Writing to the data file failed.\n\n",
          "The check results are kept and will be written as soon as the data file can be written again.",
          "\n\nError: 19 - SQLITE_CONSTRAINT"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        TrackedSite* site = addSite("http://127.0.0.1/box" + std::to_string(n++));
        c.fail();
        store(site, "page", 2);
        EXPECT_FALSE(config->DB_commitResultGroup());
        ASSERT_EQ(boxTexts().size(), 1u);
        const std::string text = boxTexts()[0];
        for (const std::string& part : c.says)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
        EXPECT_EQ(text.find("irus"), std::string::npos) << text;
        c.recover();
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(site->id), "page");
    }
}

// A statement of the group fails and SQLite rolls the whole transaction back by itself: the
// results the group held before are not taken for committed. The group is reported with the
// failed statement's error, and its results are written by the next commit that succeeds.
TEST_F(ResultWriteFailureTest, AGroupSQLiteRolledBackIsReportedAndItsResultsWrittenLater)
{
    struct Case {
        const char* name;
        // Made before the group opens (a rollback would take back what is made inside it), and
        // the fault itself, between a's result and b's.
        std::function<void(Configuration&, const std::string& bId)> prepare;
        std::function<void()> fail;
        std::function<void(Configuration&)> recover;
        const char* error;
        // The trigger refuses b alone: a's rewrite commits between the group's report and the
        // failure of b's own write. b was waiting to be written all along, so that commit does
        // not end the spell, and b's failure shows no box of its own.
        size_t boxes;
    };
    const Case cases[] = {
        {"the disk runs full", [](Configuration&, const std::string&) {}, diskFull,
         [](Configuration&) { spaceFreed(); }, "Error: 13 - SQLITE_FULL", 1},
        {"a trigger rolls back",
         [](Configuration& config, const std::string& bId) {
             config.db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site_pages WHEN NEW.id=" + bId +
                                    " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;")
                                       .c_str());
         },
         [] {}, [](Configuration& config) { config.db->execDML("DROP TRIGGER refuse;"); },
         "Error: 19 - SQLITE_CONSTRAINT[19]: refused", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        TrackedSite* a = addSite("http://127.0.0.1/a" + std::to_string(n));
        TrackedSite* b = addSite("http://127.0.0.1/b" + std::to_string(n++));
        // A page each, so that b's write needs journal space that a's did not take already.
        for (TrackedSite* site : {a, b}) {
            site->notes = std::string(3000, 'n');
            ASSERT_TRUE(config->DB_updateSite(site, false));
        }
        c.prepare(*config, b->id);
        EXPECT_TRUE(store(a, "page a", 3));
        c.fail();
        store(b, "page b", 4);
        EXPECT_TRUE(config->db->isAutocommit());
        EXPECT_EQ(boxTexts().size(), c.boxes);
        ASSERT_FALSE(boxTexts().empty());
        EXPECT_NE(boxTexts()[0].find(c.error), std::string::npos) << boxTexts()[0];

        c.recover(*config);
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(a->id), "page a");
        EXPECT_EQ(storedChecks(a->id), "3");
        EXPECT_EQ(storedPage(b->id), "page b");
        EXPECT_EQ(storedChecks(b->id), "4");
        EXPECT_EQ(boxTexts().size(), c.boxes);
    }
}

// A result written alone (no group could be opened, or the group refused it) whose write fails
// too is kept as unsaved, page texts included although the record gives them up, and the next
// commit that succeeds writes it. Meanwhile the program's own loads see it.
TEST_F(ResultWriteFailureTest, AResultWrittenAloneThatFailsIsKeptForTheNextCommit)
{
    struct Case {
        const char* name;
        bool pages;
        bool markViewed;
    };
    const Case cases[] = {
        {"texts and row", true, false},
        {"texts, row and viewed mark", true, true},
        {"row only", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        TrackedSite* site = addSite("http://127.0.0.1/alone" + std::to_string(n++));
        diskFull();
        found(site, "page", 5);
        EXPECT_FALSE(config->DB_storeCheckResult(site, c.pages, c.markViewed)); // no group open
        site->clearPageTexts();
        EXPECT_EQ(boxTexts().size(), 1u);
        if (c.pages) {
            TrackedSite loaded;
            loaded.id = site->id;
            EXPECT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
            EXPECT_EQ(loaded.last_downloaded.str(), "page");
        }

        spaceFreed();
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(site->id), c.pages ? "page" : "");
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "hash of page");
        EXPECT_EQ(storedChecks(site->id), "5");
        EXPECT_EQ(scalar("SELECT last_viewed FROM site_pages WHERE id=" + site->id),
                  c.markViewed ? "page" : (c.pages ? "viewed" : ""));
        EXPECT_EQ(boxTexts().size(), 1u);
    }
}

// An almost full disk refuses the write of a big page while it still takes a site row. The digest
// of the new page (which stops every later check of that page before its analysis) never
// reaches the file beside the old page texts: not with the result's own row, whether it was
// written alone or in a group, nor with a write of the whole row while the result waits (an
// edit, a batch of the window's commands). After an end with the result still unwritten, the
// stored digest is still the one of the stored texts, so the next check of the new page
// analyses it and reports the change.
TEST_F(ResultWriteFailureTest, TheStoredDigestChangesOnlyWithTheTextsItBelongsTo)
{
    struct Case {
        const char* name;
        bool grouped;
        std::function<bool(Configuration&, TrackedSite*)> later; // a write of the whole row meanwhile
    };
    const auto none = [](Configuration&, TrackedSite*) { return true; };
    const auto edit = [](Configuration& c, TrackedSite* site) {
        site->notes = "edited";
        return c.DB_updateSite(site, false);
    };
    const auto batch = [](Configuration& c, TrackedSite* site) {
        site->enabled = false;
        if (!c.DB_updateSitesBegin())
            return false;
        const bool written = c.DB_updateMultipleSites(site);
        return c.DB_updateSitesEnd(written) && written;
    };
    const Case cases[] = {
        {"written alone", false, none},
        {"written in a group", true, none},
        {"written alone, then edited", false, edit},
        {"written in a group, then edited", true, edit},
        {"written alone, then in a batch", false, batch},
        {"written in a group, then in a batch", true, batch},
    };
    const std::string big(1024 * 1024, 'p');
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedSite* site = addSite("http://127.0.0.1/digest" + std::to_string(n++));
        ASSERT_TRUE(store(site, "page 1", 1));
        ASSERT_TRUE(config->DB_commitResultGroup());
        ASSERT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "hash of page 1");

        almostFull();
        if (c.grouped)
            config->DB_beginResultGroup();
        found(site, big, 2);
        site->last_downloaded_hash = "hash of the big page";
        config->DB_storeCheckResult(site, true, false);
        site->clearPageTexts();
        if (c.grouped)
            config->DB_commitResultGroup();
        EXPECT_TRUE(c.later(*config, site)); // a row alone finds room
        EXPECT_EQ(site->last_downloaded_hash, "hash of the big page"); // memory keeps what the check found
        const std::string id = site->id;
        endAndStartAgain();
        spaceFreed();

        EXPECT_EQ(storedPage(id), "page 1");
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + id), "hash of page 1");
    }
}

// The ways kept results are written again: the next commit of the results, and the writer thread.
struct RewriteWay {
    const char* name;
    std::function<bool(Configuration&)> write; // false: the write failed
};
const RewriteWay kRewriteWays[] = {
    {"the next commit",
     [](Configuration& c) {
         c.DB_beginResultGroup();
         return c.DB_commitResultGroup();
     }},
    {"the writer thread",
     [](Configuration& c) {
         {
             DbLockGuard lock(c, __FILE__, __LINE__);
             EXPECT_TRUE(c.DB_startBackgroundWrite(nullptr));
         }
         return c.DB_endBackgroundWrite();
     }},
};

// Kept results of a, b and c are written again in one group. SQLite ends the group at a's
// write (a trigger that rolls the whole transaction back): b and c, written after it, are not
// committed on their own as if the group were still open. All three stay kept, and the next
// commit writes them all.
TEST_F(ResultWriteFailureTest, OnceSQLiteHasEndedAGroupNoLaterResultOfItIsCommittedOnItsOwn)
{
    int n = 0;
    for (const RewriteWay& way : kRewriteWays) {
        SCOPED_TRACE(way.name);
        std::vector<TrackedSite*> sites;
        for (const char* name : {"a", "b", "c"})
            sites.push_back(addSite("http://127.0.0.1/" + std::string(name) + std::to_string(n)));
        ++n;
        config->db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site_pages WHEN NEW.id=" + sites[0]->id +
                             " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;")
                                .c_str());
        for (TrackedSite* site : sites) {
            found(site, "page of " + site->url, 7);
            config->DB_keepCheckResult(site, true, false);
            site->clearPageTexts();
        }
        EXPECT_FALSE(way.write(*config));
        EXPECT_TRUE(config->db->isAutocommit());
        for (TrackedSite* site : sites) {
            SCOPED_TRACE(site->url);
            EXPECT_EQ(storedPage(site->id), "");
            EXPECT_EQ(storedChecks(site->id), "0");
            EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id), "");
        }
        EXPECT_TRUE(config->hasUnsavedResults());

        config->db->execDML("DROP TRIGGER refuse;");
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_FALSE(config->hasUnsavedResults());
        for (TrackedSite* site : sites) {
            SCOPED_TRACE(site->url);
            EXPECT_EQ(storedPage(site->id), "page of " + site->url);
            EXPECT_EQ(storedChecks(site->id), "7");
            EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + site->id),
                      "hash of page of " + site->url);
        }
    }
}

// Kept results of a and b are written again in one group: a constraint refuses a's texts (the
// group goes on without it), then b's write finds the disk full, and that ends the group. The
// failure reported is the full disk, which lost the group, not a's refusal.
TEST_F(ResultWriteFailureTest, AFailedGroupReportsTheErrorOfTheStatementThatEndedIt)
{
    int n = 0;
    for (const RewriteWay& way : kRewriteWays) {
        SCOPED_TRACE(way.name);
        sink.clear();
        notices.clear();
        TrackedSite* a = addSite("http://127.0.0.1/refused" + std::to_string(n));
        TrackedSite* b = addSite("http://127.0.0.1/full" + std::to_string(n++));
        config->db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site_pages WHEN NEW.id=" + a->id +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                .c_str());
        found(a, "page a", 3);
        config->DB_keepCheckResult(a, true, false);
        // Bigger than the connection's cache: the write itself needs the disk.
        found(b, std::string(8 * 1024 * 1024, 'b'), 4);
        b->last_downloaded_hash = "hash of page b";
        config->DB_keepCheckResult(b, true, false);
        a->clearPageTexts();
        b->clearPageTexts();

        almostFull();
        EXPECT_FALSE(way.write(*config));
        spaceFreed();
        ASSERT_EQ(boxTexts().size(), 1u);
        EXPECT_NE(boxTexts()[0].find("SQLITE_FULL"), std::string::npos) << boxTexts()[0];
        EXPECT_EQ(boxTexts()[0].find("refused"), std::string::npos) << boxTexts()[0];

        config->db->execDML("DROP TRIGGER refuse;");
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(a->id), "page a");
        EXPECT_EQ(storedChecks(b->id), "4");
    }
}

// Results that a commit failed to write are written again by every later commit, and stay
// unsaved for as many of those as fail too, until one succeeds.
TEST_F(ResultWriteFailureTest, UnsavedResultsOutliveAnyNumberOfFailedCommits)
{
    struct Case {
        const char* name;
        bool diskFull; // else the commits themselves fail
    };
    const Case cases[] = {{"the commits fail", false}, {"the disk is full", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        notices.clear();
        TrackedSite* a = addSite("http://127.0.0.1/kept" + std::to_string(n++));
        failCommitsThatUpdateASite();
        EXPECT_TRUE(store(a, "page a", 3));
        EXPECT_FALSE(config->DB_commitResultGroup());
        if (c.diskFull) {
            letCommitsSucceed();
            diskFull();
        }
        for (int again = 0; again < 3; ++again) {
            config->DB_beginResultGroup();
            EXPECT_FALSE(config->DB_commitResultGroup());
        }
        EXPECT_EQ(storedPage(a->id), "");
        EXPECT_EQ(notices.size(), 4u); // the first failure's, beside its box, and one for each later one
        if (c.diskFull)
            spaceFreed();
        else
            letCommitsSucceed();
        config->DB_beginResultGroup();
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(a->id), "page a");
        EXPECT_EQ(storedChecks(a->id), "3");
        EXPECT_EQ(boxTexts().size(), 1u);
    }
}

// A site checked twice while one group was open: when the group is lost, the later result is
// the one kept, and written.
TEST_F(ResultWriteFailureTest, TheLaterOfTwoResultsOfASiteInALostGroupIsKept)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    failCommitsThatUpdateASite();
    EXPECT_TRUE(store(a, "page 1", 1));
    EXPECT_TRUE(store(a, "page 2", 2));
    EXPECT_FALSE(config->DB_commitResultGroup());
    TrackedSite loaded;
    loaded.id = a->id;
    EXPECT_TRUE(config->DB_loadSiteLastDownloaded(&loaded));
    EXPECT_EQ(loaded.last_downloaded.str(), "page 2");

    letCommitsSucceed();
    config->DB_beginResultGroup();
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(a->id), "page 2");
    EXPECT_EQ(scalar("SELECT last_diff FROM site_pages WHERE id=" + a->id), "diff of page 2");
    EXPECT_EQ(storedChecks(a->id), "2");
}

// Groups lost while another write closed them are reported by the next commit of the results,
// once: with two lost before it, the box names the first one's error, and no later commit
// reports them again.
TEST_F(ResultWriteFailureTest, LostGroupsAreReportedOnceWithTheFirstError)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    failCommitsThatUpdateASite();
    EXPECT_TRUE(store(a, "page a", 3));
    reconnect(); // closing commits the group: the deferred key refuses it
    letCommitsSucceed();

    // The second group needs new pages at its commit, which a full disk refuses.
    const std::string big(200 * 1024, 'b');
    EXPECT_TRUE(store(b, big, 4));
    diskFull();
    reconnect();
    spaceFreed();
    EXPECT_EQ(storedPage(b->id), ""); // lost indeed
    EXPECT_TRUE(sink.boxes().empty());

    config->DB_beginResultGroup();
    EXPECT_TRUE(config->DB_commitResultGroup());
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_NE(boxTexts()[0].find("Error: 19 - "), std::string::npos) << boxTexts()[0];
    EXPECT_EQ(storedPage(a->id), "page a");
    EXPECT_EQ(storedPage(b->id), big);
    EXPECT_EQ(storedChecks(b->id), "4");

    for (int later = 0; later < 2; ++later) {
        EXPECT_TRUE(store(a, "page a" + std::to_string(later), 5 + later));
        EXPECT_TRUE(config->DB_commitResultGroup());
    }
    EXPECT_EQ(boxTexts().size(), 1u);
    // The status bar said so once, and that the results were written.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].rfind("Check results not saved (", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1], "Check results saved");
}

// "Check results saved" waits for every kept result: a commit that writes another site's result
// while one is still held only in memory does not say it, and the commit that writes the last
// of them does.
TEST_F(ResultWriteFailureTest, TheSavedNoticeWaitsUntilNoResultIsHeldInMemory)
{
    TrackedSite* a = addSite("http://127.0.0.1/a");
    TrackedSite* b = addSite("http://127.0.0.1/b");
    refusePagesOf(b->id);
    EXPECT_FALSE(store(b, "page b", 1));
    ASSERT_EQ(boxTexts().size(), 1u);
    ASSERT_FALSE(notices.empty());
    const std::string kept = notices.back();
    EXPECT_NE(kept, "Check results saved");

    for (int checks = 1; checks <= 2; ++checks) {
        EXPECT_TRUE(store(a, "page a" + std::to_string(checks), checks));
        EXPECT_TRUE(config->DB_commitResultGroup());
        EXPECT_EQ(storedPage(a->id), "page a" + std::to_string(checks));
        EXPECT_TRUE(config->hasUnsavedResults());
        EXPECT_EQ(notices.back(), kept);
    }

    letPagesBeWritten();
    config->DB_beginResultGroup();
    EXPECT_TRUE(config->DB_commitResultGroup());
    EXPECT_EQ(storedPage(b->id), "page b");
    EXPECT_FALSE(config->hasUnsavedResults());
    EXPECT_EQ(notices.back(), "Check results saved");
    EXPECT_EQ(boxTexts().size(), 1u);
}

} // namespace
