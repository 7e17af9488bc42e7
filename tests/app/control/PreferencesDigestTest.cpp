// After the Setup dialog's OK: a change of what every page's analysis reads empties every site's
// digest, in memory and in the data file; any other change leaves the digests alone.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "app/control/PreferencesState.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"

namespace {

using sitestoretest::StoreTest;

class PreferencesDigestTest : public StoreTest {};

TEST_F(PreferencesDigestTest, AnAnalysisSettingChangeEmptiesEverySiteDigest)
{
    struct Row {
        const char* name;
        std::function<void(Preferences&)> change;
        bool cleared;
    };
    const Row rows[] = {
        {"script keywords", [](Preferences& p) { p.ignore_javascript_keywords += "tracker\r\n"; }, true},
        {"page types of followed links", [](Preferences& p) { p.follow_links_page_types = "/ .html"; }, true},
        {"sound only", [](Preferences& p) { p.notify_sound = !p.notify_sound; }, false},
        {"nothing", [](Preferences&) {}, false},
    };
    std::vector<TrackedSite*> sites = {addSite("http://127.0.0.1/a"), addSite("http://127.0.0.1/b")};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (TrackedSite* s : sites) {
            s->last_downloaded_hash = "DIGEST-" + s->id;
            ASSERT_TRUE(config->DB_updateSiteLastDownloaded(s)); // a digest is stored with its texts
        }
        const Preferences before = config->Pref;
        row.change(config->Pref);
        {
            DbLockGuard db(*config, __FILE__, __LINE__);
            EXPECT_EQ(prefsdialog::clearDigestsForChangedAnalysis(*config, before), row.cleared);
        }
        for (TrackedSite* s : sites) {
            const std::string kept = row.cleared ? "" : "DIGEST-" + s->id;
            EXPECT_EQ(s->last_downloaded_hash, kept);
            EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + s->id), kept);
        }
    }
    EXPECT_TRUE(sink.boxes().empty());
}

} // namespace
