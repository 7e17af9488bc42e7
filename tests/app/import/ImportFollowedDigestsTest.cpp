// An import that updates a tracked root changes the link settings that the analysis of its
// followed pages reads: their digests go with the root's write, in the import's batch.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainWindowLocks.h"
#include "common/FollowedSites.h"

namespace importtest {
namespace {

class ImportFollowedDigestsTest : public ImportTest {
protected:
    // A root following links, a child and a grandchild of it, and a site of its own; each with
    // a digest, in memory and in the file.
    void build()
    {
        root = track("http://root.test/");
        root->follow_links = 1;
        root->follow_links_max_depth = 3;
        root->follow_links_whitelist = std::vector<std::string>{"*a*"};
        child = followed("http://root.test/a.html", root);
        grandchild = followed("http://root.test/aa.html", child);
        other = track("http://other.test/");
        for (TrackedSite* site : {root, child, grandchild, other})
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *site));
    }
    TrackedSite* followed(const std::string& url, const TrackedSite* parent)
    {
        TrackedSite* site = track(url);
        hwtest::fileAsFollowed(*config, *site, *parent);
        return site;
    }
    std::string storedDigest(const TrackedSite* site) { return scalar(hwtest::storedDigestSql(*site) + ";"); }

    TrackedSite* root = nullptr;
    TrackedSite* child = nullptr;
    TrackedSite* grandchild = nullptr;
    TrackedSite* other = nullptr;
};

TEST_F(ImportFollowedDigestsTest, AnUpdatedRootEmptiesTheDigestsOfItsFollowedPages)
{
    struct Row {
        const char* name;
        std::function<void(TrackedSite&)> update;
        bool emptied;
    };
    const Row rows[] = {
        {"whitelist", [](TrackedSite& s) { s.follow_links_whitelist = std::vector<std::string>{"*b*"}; }, true},
        {"depth", [](TrackedSite& s) { s.follow_links_max_depth = 1; }, true},
        {"notes", [](TrackedSite& s) { s.notes = "imported notes"; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        ImportRun run(services());
        const ImportRun::Outcome outcome = run.run([&](ImportRun& r) {
            EXPECT_TRUE(r.updateDuplicate(r.findDuplicate(root->url), [&](TrackedSite& s) {
                row.update(s);
                return true;
            }));
        });
        ASSERT_EQ(outcome, ImportRun::Outcome::Committed);
        for (TrackedSite* site : {child, grandchild}) {
            const std::string digest = row.emptied ? "" : "DIGEST " + site->url;
            EXPECT_EQ(site->last_downloaded_hash, digest) << site->url;
            EXPECT_EQ(storedDigest(site), digest) << site->url;
        }
        EXPECT_EQ(other->last_downloaded_hash, "DIGEST " + other->url);
        EXPECT_EQ(storedDigest(other), "DIGEST " + other->url);
        EXPECT_EQ(memoryDump(), fileDump());
    }
}

// A run that is rolled back leaves the followed pages their digests, in memory as in the file.
TEST_F(ImportFollowedDigestsTest, ARolledBackRunLeavesTheFollowedPagesTheirDigests)
{
    build();
    const std::string before = memoryDump();
    ASSERT_EQ(before, fileDump());
    ImportRun run(services());
    const ImportRun::Outcome outcome = run.run([&](ImportRun& r) {
        EXPECT_TRUE(r.updateDuplicate(r.findDuplicate(root->url), [](TrackedSite& s) {
            s.follow_links_max_depth = 1;
            return true;
        }));
        r.abandon("Import failed, file '%s' is not a Harrowick export file", "x.xml");
    });
    EXPECT_EQ(outcome, ImportRun::Outcome::RolledBack);
    EXPECT_EQ(child->last_downloaded_hash, "DIGEST " + child->url);
    EXPECT_EQ(grandchild->last_downloaded_hash, "DIGEST " + grandchild->url);
    EXPECT_EQ(memoryDump(), before);
    EXPECT_EQ(fileDump(), before);
}

// A tracked page becomes a followed page of the index the file names: its analysis reads the
// index's link settings from then on. Its digest goes, and the analysis generation moves on, so
// that a check of it handed out before the import, whose result comes in afterwards, stores no
// digest: neither the one it was handed out with nor one its analysis as a page of its own gave.
TEST_F(ImportFollowedDigestsTest, ACheckRunningWhileAPageIsLinkedBringsNoDigestBack)
{
    struct Case {
        const char* run;
        bool digestAtHandOut;    // the page held its digest when its check was handed out
        const char* checkDigest; // the digest its check brings; null: the one it was handed out with
    } cases[] = {
        {"handed-out-with-digest", true, nullptr},
        {"handed-out-without-digest", false, "NEW DIGEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const std::string base = "http://" + std::string(c.run) + ".test/";
        TrackedSite* index = track(base + "index");
        TrackedSite* page = track(base + "page"); // a site of its own, with no followed pages
        if (c.digestAtHandOut) {
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *page));
        }
        MainWindowLocks windowLocks(*config);
        CheckResultIntake intake(*config, windowLocks, CheckResultIntake::Hooks{});
        ThreadInfo record(0);
        record.init();
        record.sitecopy = std::make_unique<TrackedSite>(*page);
        record.handedOut = std::make_unique<const TrackedSite>(*page);
        record.sharedSite = page;
        record.analysisGeneration = config->analysisGeneration.load();

        const ImportSummary summary = importText(exportFile(
            "", siteXml(page->url, "<parentURL>" + index->url + "</parentURL>") + siteXml(index->url)));
        ASSERT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        ASSERT_EQ(page->parent_id, std::stoi(index->id));
        ASSERT_EQ(page->last_downloaded_hash, "");
        EXPECT_GT(config->analysisGeneration.load(), record.analysisGeneration);

        // The result of the check comes in.
        TrackedSite& copy = *record.sitecopy;
        const int checks = ++copy.num_checks;
        if (c.checkDigest) {
            copy.last_downloaded_hash = c.checkDigest;
            copy.last_downloaded = "<p>page as analysed</p>";
            record.updateLastDownloaded = true;
            record.pageTexts = PageTextFlags::LastDownloaded;
        }
        intake.checkDone(&record);
        EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + page->id), std::to_string(checks))
            << "the result was not taken in";
        EXPECT_EQ(page->last_downloaded_hash, "");
        EXPECT_EQ(storedDigest(page), "");
    }
}

} // namespace
} // namespace importtest
