// The site editor's OK on a root whose followed pages read its link settings, or a redirect that
// moves it to another domain: their digests are emptied with the root's write, in one
// transaction, and a failed write stores none of it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "common/FollowedSites.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/control/SiteCommands.h"
#include "app/control/SiteEditorService.h"
#include "app/messages/MainWindowLocks.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::StoreTest;

// An editor whose first OK applies `change`; a second opening is cancelled.
class OnceEditor : public SiteEditorService {
public:
    explicit OnceEditor(std::function<void(TrackedSite&)> change) : m_change(std::move(change)) {}
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string&,
                    const std::string&) override
    {
        return false;
    }
    bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite* site) override
    {
        if (++opened > 1)
            return false;
        m_change(*site);
        return true;
    }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}

    int opened = 0;

private:
    std::function<void(TrackedSite&)> m_change;
};

class FollowedDigestsTest : public StoreTest {
protected:
    FollowedDigestsTest()
    {
        root = addSite("http://127.0.0.1/root");
        root->follow_links = 1;
        root->follow_links_max_depth = 3;
        child = followed("http://127.0.0.1/child", root);
        grandchild = followed("http://127.0.0.1/grandchild", child);
        for (TrackedSite* site : {root, child, grandchild})
            EXPECT_TRUE(hwtest::storeWithDigest(*config, *site));
    }
    TrackedSite* followed(const std::string& url, const TrackedSite* parent)
    {
        TrackedSite* site = addSite(url);
        hwtest::fileAsFollowed(*config, *site, *parent);
        return site;
    }
    std::string storedDigest(const TrackedSite* site) { return scalar(hwtest::storedDigestSql(*site)); }

    TrackedSite* root = nullptr;
    TrackedSite* child = nullptr;
    TrackedSite* grandchild = nullptr;
};

// The grandchild's row refuses the write: the root's edit is not stored either, the followed
// pages keep their digests in memory as in the file, and the editor's failure path runs (the
// box, then the dialog again, here cancelled).
TEST_F(FollowedDigestsTest, ARefusedWriteOfAFollowedPageStoresNothingOfTheEdit)
{
    config->db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site WHEN OLD.id=" + grandchild->id +
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;").c_str());
    OnceEditor editor([](TrackedSite& s) { s.follow_links_max_depth = 2; });
    EXPECT_FALSE(editSiteWithEditor(*config, editor, {}, root));
    EXPECT_EQ(editor.opened, 2);
    ASSERT_FALSE(sink.boxes().empty());
    EXPECT_EQ(sink.boxes().back().text, "Could not update site. Please make sure the URL has not been entered before.");
    EXPECT_EQ(root->follow_links_max_depth, 3);
    EXPECT_EQ(scalar("SELECT follow_links_max_depth FROM site WHERE id=" + root->id), "3");
    for (TrackedSite* site : {root, child, grandchild}) {
        EXPECT_EQ(site->last_downloaded_hash, "DIGEST " + site->url) << site->url;
        EXPECT_EQ(storedDigest(site), "DIGEST " + site->url) << site->url;
    }
}

// Only the edited root's own followed pages lose their digests; an edit of a followed page
// itself leaves its parent and siblings alone.
TEST_F(FollowedDigestsTest, OnlyTheSubtreeBelowTheEditedSiteLosesItsDigests)
{
    TrackedSite* sibling = followed("http://127.0.0.1/sibling", root);
    sibling->last_downloaded_hash = "DIGEST sibling";
    ASSERT_TRUE(config->DB_updateSite(sibling, false));
    ASSERT_TRUE(config->DB_updateSiteLastDownloaded(sibling));
    OnceEditor editor([](TrackedSite& s) { s.follow_links_whitelist = std::vector<std::string>{"*grand*"}; });
    ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, child));
    EXPECT_EQ(child->last_downloaded_hash, ""); // its own analysis settings changed
    EXPECT_EQ(grandchild->last_downloaded_hash, "");
    EXPECT_EQ(storedDigest(grandchild), "");
    EXPECT_EQ(root->last_downloaded_hash, "DIGEST " + root->url);
    EXPECT_EQ(storedDigest(root), "DIGEST " + root->url);
    EXPECT_EQ(sibling->last_downloaded_hash, "DIGEST sibling");
    EXPECT_EQ(storedDigest(sibling), "DIGEST sibling");
}

// The followed pages read the domain of their root's address: a page on another one follows no
// links. A root moved within its domain leaves their digests alone; moved to another domain, its
// followed pages lose them, in memory and in the file, so their next checks analyse them anew.
TEST_F(FollowedDigestsTest, ARootMovedToAnotherDomainEmptiesItsFollowedPagesDigests)
{
    struct Case {
        const char* url;
        bool emptied;
    };
    const Case cases[] = {
        {"http://127.0.0.1/moved/root", false},
        {"http://example.org/root", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        OnceEditor editor([&c](TrackedSite& s) { s.url = c.url; });
        ASSERT_TRUE(editSiteWithEditor(*config, editor, {}, root));
        ASSERT_EQ(scalar("SELECT url FROM site WHERE id=" + root->id), c.url);
        for (TrackedSite* site : {child, grandchild}) {
            const std::string digest = c.emptied ? "" : "DIGEST " + site->url;
            EXPECT_EQ(site->last_downloaded_hash, digest) << site->url;
            EXPECT_EQ(storedDigest(site), digest) << site->url;
        }
    }
}

// A root that a permanent redirect moves is moved as by an edit: to another domain, its followed
// pages lose their digests, in memory and in the file; within its domain they keep them. When
// the file refuses their rows, their records keep no digest all the same (their next checks
// write their rows).
TEST_F(FollowedDigestsTest, ARootRedirectedToAnotherDomainEmptiesItsFollowedPagesDigests)
{
    struct Case {
        const char* url;
        bool emptied;
        bool refused;
    };
    const Case cases[] = {
        {"http://127.0.0.1/moved/root", false, false},
        {"http://example.org/root", true, false},
        {"http://example.net/root", true, true},
    };
    MainWindowLocks locks(*config);
    CheckResultIntake intake(*config, locks, CheckResultIntake::Hooks{});
    ThreadInfo record(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        for (TrackedSite* site : {child, grandchild})
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *site));
        if (c.refused)
            config->db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site WHEN OLD.id=" + grandchild->id +
                                 " AND NEW.last_downloaded_hash='' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                    .c_str());
        record.init();
        record.sitecopy = std::make_unique<TrackedSite>(*root);
        record.handedOut = std::make_unique<const TrackedSite>(*root);
        record.sharedSite = root;
        record.sitecopy->url = c.url;
        record.redirectedURL = c.url;

        intake.checkDone(&record);

        ASSERT_EQ(scalar("SELECT url FROM site WHERE id=" + root->id), c.url);
        for (TrackedSite* site : {child, grandchild}) {
            const std::string digest = c.emptied ? "" : "DIGEST " + site->url;
            EXPECT_EQ(site->last_downloaded_hash, digest) << site->url;
            EXPECT_EQ(storedDigest(site), c.refused ? "DIGEST " + site->url : digest) << site->url;
        }
    }
}

// A followed page's check handed out before its root moved to another domain, while the file
// refuses to empty the followed pages' digests: the page's result, taken in afterwards, stores no
// digest, neither the old one its copy still holds nor a new one its analysis under the old
// address gave. Its row, written with the result, then holds none either.
TEST_F(FollowedDigestsTest, AFollowedPageCheckedWhileTheClearFailedStoresNoDigest)
{
    struct Case {
        const char* what;
        const char* rootUrl;     // where the root's redirect moves it
        TrackedSite* page;       // the followed page whose check was handed out
        bool digestAtHandOut;    // the page held its digest when its check was handed out
        const char* checkDigest; // the digest its check brings; null: the one it was handed out with
    };
    const Case cases[] = {
        {"handed out with its digest, page unchanged", "http://example.org/root", child, true, nullptr},
        {"handed out with its digest, page changed", "http://example.net/root", child, true, "NEW DIGEST"},
        {"handed out without a digest, page analysed", "http://example.com/root", grandchild, false, "NEW DIGEST"},
    };
    MainWindowLocks locks(*config);
    CheckResultIntake intake(*config, locks, CheckResultIntake::Hooks{});
    ThreadInfo rootRecord(0);
    ThreadInfo pageRecord(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (TrackedSite* site : {child, grandchild})
            ASSERT_TRUE(hwtest::storeWithDigest(*config, *site));
        if (!c.digestAtHandOut) {
            c.page->last_downloaded_hash.clear();
            ASSERT_TRUE(config->DB_updateSite(c.page, false));
            ASSERT_EQ(storedDigest(c.page), "");
        }
        // The page's check is handed out as the queue hands it out.
        pageRecord.init();
        pageRecord.sitecopy = std::make_unique<TrackedSite>(*c.page);
        pageRecord.handedOut = std::make_unique<const TrackedSite>(*c.page);
        pageRecord.sharedSite = c.page;
        pageRecord.analysisGeneration = config->analysisGeneration.load();

        // The root's redirect to another domain is taken in; the file refuses to empty the child's
        // digest, so none of the followed pages' digests is emptied there.
        config->db->execDML(("CREATE TRIGGER refuse BEFORE UPDATE ON site WHEN OLD.id=" + child->id +
                             " AND NEW.last_downloaded_hash='' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                .c_str());
        rootRecord.init();
        rootRecord.sitecopy = std::make_unique<TrackedSite>(*root);
        rootRecord.handedOut = std::make_unique<const TrackedSite>(*root);
        rootRecord.sharedSite = root;
        rootRecord.analysisGeneration = config->analysisGeneration.load();
        rootRecord.sitecopy->url = c.rootUrl;
        rootRecord.redirectedURL = c.rootUrl;
        intake.checkDone(&rootRecord);
        config->db->execDML("DROP TRIGGER refuse;");
        ASSERT_EQ(scalar("SELECT url FROM site WHERE id=" + root->id), c.rootUrl);
        ASSERT_EQ(storedDigest(child), "DIGEST " + child->url) << "the clear was not refused";
        ASSERT_EQ(c.page->last_downloaded_hash, "");

        // The page's result comes in.
        TrackedSite& copy = *pageRecord.sitecopy;
        const int checks = ++copy.num_checks;
        if (c.checkDigest) {
            copy.last_downloaded_hash = c.checkDigest;
            copy.last_downloaded = "<p>page as analysed</p>";
            pageRecord.updateLastDownloaded = true;
            pageRecord.pageTexts = PageTextFlags::LastDownloaded;
        }
        intake.checkDone(&pageRecord);

        EXPECT_EQ(scalar("SELECT num_checks FROM site WHERE id=" + c.page->id), std::to_string(checks))
            << "the page's result was not stored";
        EXPECT_EQ(c.page->last_downloaded_hash, "");
        EXPECT_EQ(storedDigest(c.page), "");
    }
}

} // namespace
