/*
 * Two table-driven tests pin which fields of a site and which preferences make
 * analysisSettingsDiffer report a difference. A row holds a label, a function that edits one
 * record and the expected answer. The loops copy an unchanged record, apply the edit and compare
 * the pair in both directions. Rows share only the constant starting record, so they can be added,
 * dropped or moved freely.
 */
#include "app/store/AnalysisSettings.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/store/PreferenceColumns.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"

namespace {

// A site with a value in every setting the rows change, so that a change away from it is a
// change (an empty list and an absent one, for example, would not do).
TrackedSite sampleSite()
{
    // Flags such as show_removed_text are not set here, so their rows lean on the defaults of
    // TrackedSite. The row that turns remove_javascript_by_keyword off expects a difference, which
    // needs that field to start as true.
    TrackedSite s;
    s.id = "7";
    s.url = "http://127.0.0.1/page";
    // Two entries are the least the rows need: one edits must_match[1] and another swaps entries 0
    // and 1, which would reach past the end of a shorter list.
    s.must_match = {{"price", "the price"}, {"stock", "in stock"}};
    s.must_not_match = {{"advert", "ads"}};
    s.ignore_individual_changes_wordcount = 3;
    s.ignore_entire_changes_wordcount = 5;
    s.forced_encoding = "iso-8859-1";
    s.follow_links = 3;
    s.follow_links_max_depth = 2;
    s.follow_links_curr_depth = 1;
    // Both link lists must hold a value: one row pushes through the whitelist without testing it,
    // and another resets the blacklist, which is a change only if there is something to reset.
    s.follow_links_whitelist = std::vector<std::string>{"*/news/*"};
    s.follow_links_blacklist = std::vector<std::string>{"*.pdf"};
    // Must not be empty, since the digest row clears it and expects no difference; with an empty
    // digest that row would pass without testing anything.
    s.last_downloaded_hash = "48B7BC8C67ECB54C9DA5B385FC27200B829C097C";
    return s;
}

TEST(AnalysisSettingsTest, SiteFieldsTheAnalysisReadsAndThoseItDoesNot)
{
    struct Row {
        const char* name;
        std::function<void(TrackedSite&)> change;
        bool differs;
    };
    // A row with true fails by itself if its edit changes nothing, but a row with false passes
    // then. For a field that must not count, choose a value that differs from sampleSite and from
    // the default.
    const Row rows[] = {
        {"must-match expression", [](TrackedSite& s) { s.must_match[1].matchString = "stocks"; }, true},
        {"must-match entry removed", [](TrackedSite& s) { s.must_match.pop_back(); }, true},
        {"must-match order", [](TrackedSite& s) { std::swap(s.must_match[0], s.must_match[1]); }, true},
        {"must-not-match expression added", [](TrackedSite& s) { s.must_not_match.push_back({"banner", ""}); }, true},
        {"must-not-match removed", [](TrackedSite& s) { s.must_not_match.clear(); }, true},
        {"minimum words per change", [](TrackedSite& s) { s.ignore_individual_changes_wordcount = 1; }, true},
        {"minimum words of the entire change", [](TrackedSite& s) { s.ignore_entire_changes_wordcount = 1; }, true},
        {"show removed text", [](TrackedSite& s) { s.show_removed_text = true; }, true},
        {"remove every script", [](TrackedSite& s) { s.remove_javascript_all = true; }, true},
        {"remove scripts by keyword", [](TrackedSite& s) { s.remove_javascript_by_keyword = false; }, true},
        {"forced encoding", [](TrackedSite& s) { s.forced_encoding = "utf-8"; }, true},
        {"follow links", [](TrackedSite& s) { s.follow_links = 0; }, true},
        {"follow links depth", [](TrackedSite& s) { s.follow_links_max_depth = 3; }, true},
        {"depth of this page", [](TrackedSite& s) { s.follow_links_curr_depth = 2; }, true},
        {"follow links whitelist", [](TrackedSite& s) { s.follow_links_whitelist->push_back("*/blog/*"); }, true},
        {"follow links blacklist", [](TrackedSite& s) { s.follow_links_blacklist.reset(); }, true},
        // Not read by the analysis.
        {"must-match description", [](TrackedSite& s) { s.must_match[0].description = "what it costs"; }, false},
        {"must-not-match description", [](TrackedSite& s) { s.must_not_match[0].description = ""; }, false},
        {"name", [](TrackedSite& s) { s.name = "Renamed"; }, false},
        {"notes", [](TrackedSite& s) { s.notes = "weekly"; }, false},
        {"group", [](TrackedSite& s) { s.site_group = "Shops"; }, false},
        {"schedule", [](TrackedSite& s) { s.schedule_type = 0; }, false},
        {"enabled", [](TrackedSite& s) { s.enabled = false; }, false},
        {"alert on removed text only", [](TrackedSite& s) { s.removed_text_only_alert = true; }, false},
        {"error alert", [](TrackedSite& s) { s.error_alert = true; }, false},
        {"e-mail", [](TrackedSite& s) { s.notify_by_email = true; }, false},
        {"save to disk", [](TrackedSite& s) { s.save_to_disk = true; }, false},
        {"unread", [](TrackedSite& s) { s.unread = true; }, false},
        {"checks counted", [](TrackedSite& s) { s.num_checks = 12; }, false},
        {"digest", [](TrackedSite& s) { s.last_downloaded_hash.clear(); }, false},
        {"page texts", [](TrackedSite& s) { s.last_diff = std::string("<p>new</p>"); }, false},
    };
    const TrackedSite before = sampleSite();
    // Two separately built samples must compare equal first; otherwise a result of true in the
    // rows would say nothing about their edits.
    EXPECT_FALSE(analysisSettingsDiffer(before, sampleSite()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh sample for each row keeps edits from adding up; after the first row that
        // differs, the later rows with false would all fail.
        TrackedSite after = sampleSite();
        row.change(after);
        EXPECT_EQ(analysisSettingsDiffer(before, after), row.differs);
        // The reverse order catches a comparison that walks only one side's list. With
        // must_not_match cleared, one call compares one entry with none and the other none with
        // one.
        EXPECT_EQ(analysisSettingsDiffer(after, before), row.differs);
    }
}

TEST(AnalysisSettingsTest, PreferencesTheAnalysisReadsAndThoseItDoesNot)
{
    struct Row {
        const char* name;
        std::function<void(Preferences&)> change;
        bool differs;
    };
    // The first row keeps ads.example and puts tracker in place of google-analytics, so the number
    // of keywords stays at two and only their content differs. Its CR LF is not what makes the
    // difference, as the later CR LF row shows.
    const Row rows[] = {
        {"script keyword replaced", [](Preferences& p) { p.ignore_javascript_keywords = "tracker\r\nads.example"; }, true},
        {"script keyword added", [](Preferences& p) { p.ignore_javascript_keywords += "\ntracker"; }, true},
        {"script keywords emptied", [](Preferences& p) { p.ignore_javascript_keywords.clear(); }, true},
        {"page types of followed links", [](Preferences& p) { p.follow_links_page_types = "/ .html"; }, true},
        // The same keywords as the analysis reads them: the Setup dialog writes CR LF line ends.
        {"keywords with CR LF", [](Preferences& p) { p.ignore_javascript_keywords = "google-analytics\r\nads.example\r\n"; }, false},
        {"keywords in capitals, reordered", [](Preferences& p) { p.ignore_javascript_keywords = "ADS.example\n\nGoogle-Analytics"; }, false},
        {"default page types named", [](Preferences& p) { p.follow_links_page_types = DEFAULT_FOLLOW_LINKS_PAGE_TYPES; }, false},
        // Not read by the analysis.
        {"page style", [](Preferences& p) { p.blog_css_id = 2; }, false},
        {"sound", [](Preferences& p) { p.notify_sound = true; }, false},
        {"user agent", [](Preferences& p) { p.downloader_user_agent = "Agent/2"; }, false},
        {"mark read after mail", [](Preferences& p) { p.mark_site_as_read_after_email_sent = true; }, false},
        {"new sites show removed text", [](Preferences& p) { p.default_site_show_removed_text = true; }, false},
        {"new sites remove scripts", [](Preferences& p) { p.default_site_remove_javascript_all = true; }, false},
        {"script errors", [](Preferences& p) { p.ignore_javascript_errors = true; }, false},
    };
    // follow_links_page_types stays at its default here, and the row that names
    // DEFAULT_FOLLOW_LINKS_PAGE_TYPES depends on that to count as no change.
    Preferences before;
    before.ignore_javascript_keywords = "google-analytics\nads.example"; // as the start-up list: LF, none at the end
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Preferences after = before;
        row.change(after);
        EXPECT_EQ(analysisSettingsDiffer(before, after), row.differs);
        EXPECT_EQ(analysisSettingsDiffer(after, before), row.differs);
    }
}

} // namespace
