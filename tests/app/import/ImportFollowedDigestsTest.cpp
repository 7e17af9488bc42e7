// An import that updates a tracked root changes the link settings that the analysis of its
// followed pages reads: their digests go with the root's write, in the import's batch.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImportTestSupport.h"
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

} // namespace
} // namespace importtest
