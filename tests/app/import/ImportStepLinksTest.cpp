// The links between followed pages and their parents in an export file that comes in in steps.
// A site export lists the newest site first, so a followed page nearly always stands before its
// parent. Whatever ends the run after a step (a stop, a failed later step), every page whose
// parent came in too is linked to it, in memory and in the data file; and a page or parent that
// the window deleted between two steps lends its id to no link.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImportTestSupport.h"

namespace importtest {
namespace {

const int PAIRS = 1500; // 3,000 sites: at least three steps of ImportRun::STEP_MAX_ENTRIES

std::string pageUrl(const std::string& run, int i)
{
    return "http://" + run + ".test/page" + std::to_string(i);
}

std::string parentUrl(const std::string& run, int i)
{
    return "http://" + run + ".test/parent" + std::to_string(i);
}

enum class Layout {
    PageJustBeforeItsParent, // page 0, parent 0, page 1, parent 1, ...
    PagesBeforeParents,      // every page, then every parent
    ParentsBeforePages,      // every parent, then every page
};

// PAIRS followed pages, page i naming parent i, in the given order.
std::string pairsFile(const std::string& run, Layout layout)
{
    auto page = [&run](int i) {
        return siteXml(pageUrl(run, i), "<parentURL>" + parentUrl(run, i) + "</parentURL>");
    };
    auto parent = [&run](int i) { return siteXml(parentUrl(run, i)); };
    std::string sites;
    for (int i = 0; i < PAIRS; ++i)
        sites += layout == Layout::PageJustBeforeItsParent ? page(i) + parent(i)
            : layout == Layout::PagesBeforeParents        ? page(i)
                                                          : parent(i);
    for (int i = 0; i < PAIRS && layout != Layout::PageJustBeforeItsParent; ++i)
        sites += layout == Layout::PagesBeforeParents ? parent(i) : page(i);
    return exportFile("", sites);
}

class ImportStepLinksTest : public ImportTest {
protected:
    // Every page that came in with its parent is linked to it, every other page and every
    // parent to nothing. Returns the number of linked pairs; each site linked otherwise is a
    // failure (the first few are named).
    int checkPairs(const std::string& run)
    {
        int linked = 0;
        std::vector<std::string> wrong;
        auto expectParent = [&wrong](const TrackedSite& site, int parentId) {
            if (site.parent_id != parentId)
                wrong.push_back(site.url + " has parent " + std::to_string(site.parent_id) + ", not " +
                                std::to_string(parentId));
        };
        for (int i = 0; i < PAIRS; ++i) {
            const TrackedSite* page = find(pageUrl(run, i));
            const TrackedSite* parent = find(parentUrl(run, i));
            if (parent)
                expectParent(*parent, 0);
            if (page && parent) {
                expectParent(*page, std::stoi(parent->id));
                ++linked;
            } else if (page) {
                expectParent(*page, 0);
            }
        }
        EXPECT_EQ(wrong.size(), 0u) << "e.g. " << (wrong.empty() ? "" : wrong.front())
                                    << (wrong.size() > 1 ? "; " + wrong[1] : "")
                                    << (wrong.size() > 2 ? "; " + wrong.back() : "");
        return linked;
    }
    int sitesOf(const std::string& run) const
    {
        int count = 0;
        for (int i = 0; i < PAIRS; ++i)
            count += (find(pageUrl(run, i)) ? 1 : 0) + (find(parentUrl(run, i)) ? 1 : 0);
        return count;
    }
    // Deletes the newest site (the one with the largest id) as a check result that moves a site
    // onto its address deletes its duplicate; returns its URL.
    std::string deleteNewestSite()
    {
        TrackedSite* newest = config->siteList;
        EXPECT_TRUE(config->DB_deleteSite(newest));
        newest->deleted = true;
        config->unreadSiteIds.erase(newest->id);
        return newest->url;
    }
};

TEST_F(ImportStepLinksTest, AStopKeepsTheLinksOfPagesThatCameWithTheirParents)
{
    struct Case {
        const char* run;
        Layout layout;
        int stopAfterNewSites; // the stop comes at the first turn between steps after this many
    } cases[] = {
        {"adjacent", Layout::PageJustBeforeItsParent, 0},
        // The links come in a later step than their pages.
        {"apart", Layout::PagesBeforeParents, PAIRS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        progress.turns = 0;
        progress.stopAtTurn = -1;
        progress.onTurn = [&] {
            if (progress.turns > 1 && progress.stopAtTurn < 0 && progress.newSites > c.stopAfterNewSites)
                progress.stopAtTurn = progress.turns;
        };
        const ImportSummary summary = importText(pairsFile(c.run, c.layout));
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Stopped);
        const int sites = sitesOf(c.run);
        EXPECT_GT(sites, c.stopAfterNewSites);
        EXPECT_LT(sites, 2 * PAIRS);
        EXPECT_EQ(summary.newSites, sites);
        EXPECT_GT(checkPairs(c.run), 0);
        EXPECT_TRUE(memoryEqualsFile());
        EXPECT_EQ(locks.held, 0);
        EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
        progress.onTurn = nullptr;
    }
}

TEST_F(ImportStepLinksTest, AFailedStepKeepsTheLinksTheStepsBeforeMade)
{
    struct Case {
        const char* run;
        Layout layout;
    } cases[] = {
        {"adjacent-fail", Layout::PageJustBeforeItsParent},
        {"apart-fail", Layout::PagesBeforeParents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // The last site of the file is refused: its step rolls back, the steps before stay.
        config->db->execDML(("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url='" +
                             parentUrl(c.run, PAIRS - 1) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                .c_str());
        const ImportSummary summary = importText(pairsFile(c.run, c.layout));
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
        const int sites = sitesOf(c.run);
        EXPECT_GT(sites, PAIRS);
        EXPECT_LT(sites, 2 * PAIRS);
        EXPECT_GT(checkPairs(c.run), 0);
        EXPECT_TRUE(memoryEqualsFile());
        config->db->execDML("DROP TRIGGER refuse;");
    }
}

// A site deleted during a turn of the window leaves its id free, and the next insert takes it.
TEST_F(ImportStepLinksTest, ASiteDeletedDuringATurnLendsItsIdToNoLink)
{
    struct Case {
        const char* run;
        Layout layout; // the newest site after the first step is a page, or a parent
    } cases[] = {
        {"page-deleted", Layout::PagesBeforeParents},
        {"parent-deleted", Layout::ParentsBeforePages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        progress.turns = 0;
        std::string deletedUrl;
        std::string deletedId;
        progress.onTurn = [&] {
            if (progress.turns == 2) { // the first turn between two steps
                deletedId = config->siteList->id;
                deletedUrl = deleteNewestSite();
            }
        };
        const ImportSummary summary = importText(pairsFile(c.run, c.layout));
        progress.onTurn = nullptr;
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        ASSERT_FALSE(deletedUrl.empty());
        EXPECT_EQ(find(deletedUrl), nullptr);
        EXPECT_EQ(sitesOf(c.run), 2 * PAIRS - 1);
        // The deleted site's id went to a later site of the file.
        const TrackedSite* heir = config->findSiteById(deletedId);
        ASSERT_NE(heir, nullptr);
        EXPECT_NE(heir->url, deletedUrl);
        // The page of a deleted parent is linked to nothing, every other page to its own parent,
        // the site that took the id included.
        EXPECT_EQ(checkPairs(c.run), PAIRS - 1);
        EXPECT_TRUE(memoryEqualsFile());
    }
}

// A page that names itself as its parent would be a followed page of itself, shown nowhere.
TEST_F(ImportStepLinksTest, APageNamingItselfIsLinkedToNothing)
{
    importText(exportFile("", siteXml("http://self.test/a", "<parentURL>http://self.test/a</parentURL>") +
                                  siteXml("http://self.test/b", "<parentURL>http://self.test/a</parentURL>")));
    ASSERT_NE(find("http://self.test/a"), nullptr);
    ASSERT_NE(find("http://self.test/b"), nullptr);
    EXPECT_EQ(find("http://self.test/a")->parent_id, 0);
    EXPECT_EQ(find("http://self.test/b")->parent_id, std::stoi(find("http://self.test/a")->id));
    EXPECT_TRUE(memoryEqualsFile());
}

} // namespace
} // namespace importtest
