// The links between followed pages and their parents in an export file that comes in in steps.
// A site export lists the newest site first, so a followed page nearly always stands before its
// parent. Whatever ends the run after a step (a stop, a failed later step), every page whose
// parent came in too is linked to it, in memory and in the data file; and a page or parent that
// the window deleted between two steps lends its id to no link. The same file imported again
// after a stop links the pages the stop cut off from their parent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "ImportTestSupport.h"
#include "app/util/DebugLog.h"
#include "app/util/DebugLogTesting.h"
#include "common/FollowedSites.h"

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

// A parent that the window adds between two steps is a duplicate when the file brings it: the
// page waiting for it is linked in that step, so a later step that fails keeps the link.
TEST_F(ImportStepLinksTest, APageIsLinkedInTheStepThatBringsAParentTheWindowAdded)
{
    const std::string page = "http://window-parent.test/page";
    const std::string parent = "http://window-parent.test/index";
    const std::string refused = "http://window-parent.test/refused";
    auto fillers = [](const std::string& name) {
        std::string sites;
        for (int i = 0; i < ImportRun::STEP_MAX_ENTRIES; ++i)
            sites += siteXml("http://window-parent.test/" + name + std::to_string(i));
        return sites;
    };
    // At least a whole step lies between the page and its parent, and between the parent and the
    // last site of the file, which is refused.
    const std::string file = exportFile("", siteXml(page, "<parentURL>" + parent + "</parentURL>") +
                                                fillers("before") + siteXml(parent) + fillers("after") +
                                                siteXml(refused));
    config->db->execDML(("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url='" + refused +
                         "' BEGIN SELECT RAISE(ABORT, 'refused'); END;").c_str());
    progress.onTurn = [&] {
        if (progress.turns == 2) // the first turn between two steps
            track(parent);
    };
    const ImportSummary summary = importText(file);
    progress.onTurn = nullptr;
    config->db->execDML("DROP TRIGGER refuse;");
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
    const TrackedSite* pageSite = find(page);
    const TrackedSite* parentSite = find(parent);
    ASSERT_NE(pageSite, nullptr);
    ASSERT_NE(parentSite, nullptr);
    EXPECT_EQ(pageSite->parent_id, std::stoi(parentSite->id));
    EXPECT_EQ(find(refused), nullptr);
    EXPECT_TRUE(memoryEqualsFile());
}

// A page waiting for its parent that the window files under another site between two steps keeps
// that parent when the step that brings the one the file names comes.
TEST_F(ImportStepLinksTest, AWaitingPageTheWindowLinkedElsewhereKeepsThatLink)
{
    const std::string page = "http://window-linked.test/page";
    const std::string parent = "http://window-linked.test/index";
    std::string fillers;
    for (int i = 0; i < ImportRun::STEP_MAX_ENTRIES; ++i)
        fillers += siteXml("http://window-linked.test/filler" + std::to_string(i));
    // At least a whole step lies between the page and its parent.
    const std::string file =
        exportFile("", siteXml(page, "<parentURL>" + parent + "</parentURL>") + fillers + siteXml(parent));
    TrackedSite* other = track("http://window-linked.test/other");
    bool linked = false;
    progress.onTurn = [&] {
        TrackedSite* waiting = find(page);
        if (progress.turns == 2 && waiting) { // the first turn between two steps
            hwtest::fileAsFollowed(*config, *waiting, *other);
            linked = config->DB_updateSite(waiting, false);
        }
    };
    const ImportSummary summary = importText(file);
    progress.onTurn = nullptr;
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
    ASSERT_TRUE(linked);
    ASSERT_NE(find(parent), nullptr);
    EXPECT_EQ(find(page)->parent_id, std::stoi(other->id));
    EXPECT_EQ(find(parent)->parent_id, 0);
    EXPECT_TRUE(memoryEqualsFile());
}

// A site whose own parent, or whose parent's parent, is a site no longer there closes no loop: the
// walk up its chain ends at the id that names nothing, and the page the file names it for, tracked
// without a parent, is linked to it.
TEST_F(ImportStepLinksTest, AParentWhoseOwnParentIsGoneStillTakesThePage)
{
    for (const int depth : {1, 2}) { // the gone site above the named parent
        const std::string base = "http://gone-" + std::to_string(depth) + ".test/";
        SCOPED_TRACE(base);
        TrackedSite* gone = track(base + "gone");
        TrackedSite* index = track(base + "index");
        const TrackedSite* above = gone;
        if (depth == 2) {
            TrackedSite* middle = track(base + "middle");
            hwtest::fileAsFollowed(*config, *middle, *gone);
            ASSERT_TRUE(config->DB_updateSite(middle, false));
            above = middle;
        }
        hwtest::fileAsFollowed(*config, *index, *above);
        ASSERT_TRUE(config->DB_updateSite(index, false));
        TrackedSite* page = track(base + "page");
        ASSERT_TRUE(config->DB_deleteSite(gone));
        gone->deleted = true;
        ASSERT_TRUE(memoryEqualsFile());

        const ImportSummary summary =
            importText(exportFile("", siteXml(page->url, "<parentURL>" + index->url + "</parentURL>")));
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        EXPECT_EQ(summary.duplicates, 1);
        EXPECT_EQ(page->parent_id, std::stoi(index->id));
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

// ---- A re-import that completes a stopped one

// Index pages that follow links, each with its followed pages. As a site export lists them, the
// pages stand before their index; or after it. Index i has 30 + (i * 13) % 40 pages, so that a
// step does not end with an index by chance.
const int INDEXES = 60;

int pagesOf(int index)
{
    return 30 + (index * 13) % 40;
}

std::string indexUrl(const std::string& run, int index)
{
    return "http://" + run + ".test/index" + std::to_string(index);
}

std::string indexPageUrl(const std::string& run, int index, int page)
{
    return indexUrl(run, index) + "/page" + std::to_string(page);
}

// Each site carries its creation time, as an export writes it (a load gives a site without one
// the time of the load).
std::string indexesFile(const std::string& run, bool pagesFirst)
{
    const std::string created = "<timeCreated>1600000000</timeCreated>";
    std::string sites;
    for (int i = 0; i < INDEXES; ++i) {
        std::string pages;
        for (int p = 0; p < pagesOf(i); ++p)
            pages += siteXml(indexPageUrl(run, i, p), created + "<parentURL>" + indexUrl(run, i) + "</parentURL>");
        const std::string index = siteXml(indexUrl(run, i), created + "<followLinks>Y</followLinks>");
        sites += pagesFirst ? pages + index : index + pages;
    }
    return exportFile("", sites);
}

// The program as it starts on the data file `path` (a new, empty one when there is none): its
// sites and schedules loaded from the file, with doubles of the windows around an import.
class FreshStart {
public:
    FreshStart(const std::string& path, int64_t now)
        : config(StoreFolders{dir.path() + "/", dir.path() + "/"}), locks(config), tree(locks)
    {
        const bool empty = access(path.c_str(), F_OK) != 0;
        config.dataFilePath = path;
        config.db = std::make_unique<CppSQLite3DB>();
        config.db->open(path.c_str());
        if (empty)
            config.db->execDML(sitestoretest::schemaSql().c_str());
        config.setStoreHooks([](int) {}, [] {}, [now] { return now; });
        DbLockGuard lock(config, __FILE__, __LINE__);
        EXPECT_TRUE(config.DB_loadAllSites());
        EXPECT_TRUE(config.DB_loadAllSchedules());
    }
    ImportSummary importFile(const std::string& file)
    {
        return importExportFile(ImportServices{config, locks, tree, progress}, file, {});
    }
    std::string memoryDump() const { return importdump::dumpMemory(config); }
    std::string fileDump() const
    {
        CppSQLite3DB second;
        second.open(config.dataFilePath.c_str());
        return importdump::dumpDataFile(second);
    }

    hwtest::TempDir dir;
    Configuration config;
    FakeLocks locks;
    FakeTree tree;
    FakeProgress progress;
};

// A stopped import leaves followed pages without the index the stop cut off; importing the whole
// file again must leave what one whole import of it leaves, whether the window goes on (Escape,
// the close box) or the program starts again on the data file (it was ended, or killed: a step
// under way when it died is not in the file). Each case on a data file of its own, so that the
// ids compare.
struct ReimportCase {
    const char* name;
    bool pagesFirst;
    bool restarted;
};

void PrintTo(const ReimportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImportReimportTest : public ImportStepLinksTest, public testing::WithParamInterface<ReimportCase> {};

TEST_P(ImportReimportTest, AReimportAfterAStopLeavesWhatOneWholeImportLeaves)
{
    const ReimportCase& c = GetParam();
    const std::string file = dir.file("sites.xml");
    ASSERT_TRUE(hwtest::writeFile(file, indexesFile("reimport", c.pagesFirst)));
    FreshStart whole(dir.file("whole.dat"), now);
    const ImportSummary wholeRun = whole.importFile(file);
    ASSERT_EQ(wholeRun.outcome, ImportRun::Outcome::Committed);

    // Stopped at the first turn between two steps that follows a followed page: the rest of its
    // index's pages, or the index itself, did not come in.
    progress.onTurn = [&] {
        if (progress.turns > 1 && progress.stopAtTurn < 0 && config->siteList &&
            config->siteList->url.find("/page") != std::string::npos)
            progress.stopAtTurn = progress.turns;
    };
    const ImportSummary stopped = importExportFile(services(), file, {});
    progress.onTurn = nullptr;
    progress.stopAtTurn = -1;
    ASSERT_EQ(stopped.outcome, ImportRun::Outcome::Stopped);
    expectStoppedCleanly();
    ASSERT_GT(stopped.newSites, 0);
    ASSERT_LT(stopped.newSites, wholeRun.newSites);
    if (c.pagesFirst) {
        const TrackedSite* newest = config->siteList;
        ASSERT_EQ(newest->parent_id, 0) << newest->url << " came in before its index";
    }

    std::unique_ptr<FreshStart> restart;
    ImportSummary again;
    if (c.restarted) {
        restart = std::make_unique<FreshStart>(path, now);
        again = restart->importFile(file);
    } else {
        again = importExportFile(services(), file, {});
    }
    EXPECT_EQ(again.outcome, ImportRun::Outcome::Committed);
    EXPECT_EQ(again.duplicates, stopped.newSites);
    EXPECT_EQ(again.newSites, wholeRun.newSites - stopped.newSites);
    EXPECT_TRUE(dumpsEqual(restart ? restart->fileDump() : fileDump(), "data file", whole.fileDump(),
                           "a whole import's"));
    EXPECT_TRUE(dumpsEqual(restart ? restart->memoryDump() : memoryDump(), "memory", whole.memoryDump(),
                           "a whole import's"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ImportReimportTest,
                         testing::Values(ReimportCase{"PagesBeforeTheirIndex", true, false},
                                         ReimportCase{"IndexBeforeItsPages", false, false},
                                         ReimportCase{"PagesBeforeTheirIndexAfterARestart", true, true},
                                         ReimportCase{"IndexBeforeItsPagesAfterARestart", false, true}),
                         [](const testing::TestParamInfo<ReimportCase>& info) { return info.param.name; });

// A duplicate with no parent takes the one the file names, wherever it stands in the file and
// whether it is new or tracked already; a parent it has is never changed. The analysis of a page
// that becomes a followed page, and of the pages followed from it, reads its index's link
// settings: their digests go.
TEST_F(ImportStepLinksTest, ADuplicateTakesTheParentTheFileNamesWhenItHasNone)
{
    struct Case {
        const char* run;
        bool indexTracked;   // the index is a duplicate too
        bool indexFirst;     // the index stands before the page in the file
        bool pageHasParent;  // the tracked page is followed from another site already
    } cases[] = {
        {"new-index-after", false, false, false},
        {"new-index-before", false, true, false},
        {"tracked-index-after", true, false, false},
        {"tracked-index-before", true, true, false},
        {"kept-new-index-after", false, false, true},
        {"kept-new-index-before", false, true, true},
        {"kept-tracked-index-after", true, false, true},
        {"kept-tracked-index-before", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const std::string run = c.run;
        const std::string pageAddress = "http://" + run + ".test/page";
        const std::string indexAddress = "http://" + run + ".test/index";
        TrackedSite* other = track("http://" + run + ".test/other");
        TrackedSite* page = track(pageAddress);
        if (c.pageHasParent)
            hwtest::fileAsFollowed(*config, *page, *other);
        ASSERT_TRUE(hwtest::storeWithDigest(*config, *page));
        TrackedSite* below = track(pageAddress + "/below"); // followed from the page
        hwtest::fileAsFollowed(*config, *below, *page);
        ASSERT_TRUE(hwtest::storeWithDigest(*config, *below));
        if (c.indexTracked)
            track(indexAddress);
        ASSERT_TRUE(memoryEqualsFile());

        const std::string pageXml = siteXml(pageAddress, "<parentURL>" + indexAddress + "</parentURL>");
        const std::string indexXml = siteXml(indexAddress, "<followLinks>Y</followLinks>");
        const ImportSummary summary = importText(exportFile("", c.indexFirst ? indexXml + pageXml : pageXml + indexXml));
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        EXPECT_EQ(summary.duplicates, c.indexTracked ? 2 : 1);
        const TrackedSite* index = find(indexAddress);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(page->parent_id, std::stoi(c.pageHasParent ? other->id : index->id));
        for (const TrackedSite* site : {page, below}) {
            EXPECT_EQ(site->last_downloaded_hash, c.pageHasParent ? "DIGEST " + site->url : "") << site->url;
            EXPECT_EQ(scalar(hwtest::storedDigestSql(*site) + ";"), site->last_downloaded_hash) << site->url;
        }
        EXPECT_EQ(below->parent_id, std::stoi(page->id));
        EXPECT_EQ(index->parent_id, 0);
        EXPECT_TRUE(memoryEqualsFile());
    }
}

// A link that would close a loop in the tree is never made: the file may name as a site's parent
// one of the pages followed from it (an export made where the two stood the other way round), or
// two new sites may name each other. Every site keeps its link and its digest, and a debug line
// names the link left out. A link that closes no loop is made, and the digests go with it.
TEST_F(ImportStepLinksTest, ALinkThatWouldCloseALoopIsNeverMade)
{
    struct Case {
        const char* run;
        const char* named;   // the tracked site the file names as the index's parent
        bool linked;         // the index takes it
    } cases[] = {
        {"under-page", "page", false},
        {"under-below", "page/below", false},
        {"under-itself", "index", false},
        {"under-another-root", "top", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const std::string base = "http://" + std::string(c.run) + ".test/";
        // index -> page -> below, each checked once; top stands alone.
        TrackedSite* index = track(base + "index");
        index->follow_links = 1;
        TrackedSite* page = track(base + "page");
        hwtest::fileAsFollowed(*config, *page, *index);
        TrackedSite* below = track(base + "page/below");
        hwtest::fileAsFollowed(*config, *below, *page);
        TrackedSite* top = track(base + "top");
        for (TrackedSite* site : {index, page, below, top})
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *site));
        ASSERT_TRUE(memoryEqualsFile());
        const int indexParentBefore = index->parent_id;
        ASSERT_EQ(indexParentBefore, 0);

        resetDebugLogForTesting();
        setDebugLogMask(DBG_BASIC);
        setDebugLogToMemory(true);
        const ImportSummary summary = importText(exportFile(
            "", siteXml(index->url, "<parentURL>" + base + c.named + "</parentURL>")));
        const std::string log = debugLogMemoryText();
        setDebugLogMask(0);
        setDebugLogToMemory(false);
        resetDebugLogForTesting();

        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        EXPECT_EQ(summary.duplicates, 1);
        EXPECT_EQ(page->parent_id, std::stoi(index->id));
        EXPECT_EQ(below->parent_id, std::stoi(page->id));
        EXPECT_EQ(top->parent_id, 0);
        EXPECT_EQ(index->parent_id, c.linked ? std::stoi(top->id) : 0);
        for (const TrackedSite* site : {index, page, below}) {
            const std::string digest = c.linked ? "" : "DIGEST " + site->url;
            EXPECT_EQ(site->last_downloaded_hash, digest) << site->url;
            EXPECT_EQ(scalar(hwtest::storedDigestSql(*site) + ";"), digest) << site->url;
        }
        const std::string leftOut = "link of [" + index->url + "] to its parent [" + base + c.named +
            "] left out: it would close a loop";
        EXPECT_EQ(log.find(leftOut) != std::string::npos, !c.linked) << log;
        EXPECT_TRUE(memoryEqualsFile());
    }
}

// Two new sites of one file that name each other: the first link made stands, the one that
// would close the loop is left out.
TEST_F(ImportStepLinksTest, TwoNewSitesNamingEachOtherMakeNoLoop)
{
    for (const bool pendingFirst : {true, false}) {
        const std::string run = pendingFirst ? "each-other" : "each-other-tracked-one";
        SCOPED_TRACE(run);
        const std::string a = "http://" + run + ".test/a";
        const std::string b = "http://" + run + ".test/b";
        // b is tracked already in the second case: a new a names it, and it names a.
        if (!pendingFirst) {
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *track(b)));
        }
        const ImportSummary summary = importText(exportFile(
            "", siteXml(a, "<parentURL>" + b + "</parentURL>") + siteXml(b, "<parentURL>" + a + "</parentURL>")));
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        const TrackedSite* siteA = find(a);
        const TrackedSite* siteB = find(b);
        ASSERT_NE(siteA, nullptr);
        ASSERT_NE(siteB, nullptr);
        if (pendingFirst) {
            // a waits for b; b comes in under a; a's link to b would close the loop.
            EXPECT_EQ(siteA->parent_id, 0);
            EXPECT_EQ(siteB->parent_id, std::stoi(siteA->id));
        } else {
            // a comes in under the tracked b; b, a duplicate with no parent, would close the loop.
            EXPECT_EQ(siteA->parent_id, std::stoi(siteB->id));
            EXPECT_EQ(siteB->parent_id, 0);
            EXPECT_EQ(siteB->last_downloaded_hash, "DIGEST " + b);
        }
        EXPECT_TRUE(memoryEqualsFile());
    }
}

// A run that fails takes back the parent a duplicate took, and the digests that went with it.
TEST_F(ImportStepLinksTest, AFailedRunGivesADuplicateBackItsDigestAndNoParent)
{
    for (const bool indexTracked : {false, true}) {
        const std::string run = indexTracked ? "fail-tracked" : "fail-new";
        SCOPED_TRACE(run);
        const std::string pageAddress = "http://" + run + ".test/page";
        const std::string indexAddress = "http://" + run + ".test/index";
        TrackedSite* page = track(pageAddress);
        ASSERT_TRUE(hwtest::storeWithDigest(*config, *page));
        TrackedSite* below = track(pageAddress + "/below");
        hwtest::fileAsFollowed(*config, *below, *page);
        ASSERT_TRUE(hwtest::storeWithDigest(*config, *below));
        if (indexTracked)
            track(indexAddress);
        const std::string before = memoryDump();
        ASSERT_EQ(before, fileDump());
        const std::string refused = "http://" + run + ".test/refused";
        config->db->execDML(("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url='" + refused +
                             "' BEGIN SELECT RAISE(ABORT, 'refused'); END;").c_str());

        const ImportSummary summary = importText(exportFile(
            "", siteXml(pageAddress, "<parentURL>" + indexAddress + "</parentURL>") + siteXml(indexAddress) +
                siteXml(refused)));
        config->db->execDML("DROP TRIGGER refuse;");
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
        EXPECT_EQ(page->parent_id, 0);
        EXPECT_EQ(page->last_downloaded_hash, "DIGEST " + pageAddress);
        EXPECT_EQ(below->last_downloaded_hash, "DIGEST " + below->url);
        EXPECT_TRUE(dumpsEqual(memoryDump(), "memory", before, "before the run"));
        EXPECT_TRUE(dumpsEqual(fileDump(), "data file", before, "before the run"));
    }
}

} // namespace
} // namespace importtest
