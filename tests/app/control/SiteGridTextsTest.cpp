#include "app/control/SiteGridTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/store/Preferences.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"

namespace {

class UtcZone {
public:
    UtcZone()
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TrackedSite site(const std::string& name, const std::string& url)
{
    TrackedSite s;
    s.id = "7";
    s.name = name;
    s.url = url;
    return s;
}

} // namespace

TEST(SiteGridTextsTest, SearchPatterns)
{
    const std::pair<const char*, const char*> cases[] = {
        {"news", "*news*"}, {"*news", "*news*"}, {"news?", "*news?"}, {"", "*"}, {"?a*", "?a*"}, {"a b", "*a b*"},
    };
    for (const auto& [text, pattern] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(searchPattern(text), pattern);
    }
}

TEST(SiteGridTextsTest, SearchFieldsAndCase)
{
    TrackedSite s = site("Daily Paper", "http://example.org/News/");
    s.notes = "first\tline\r\n\r\nsecond%0aline";
    struct Case {
        const char* text;
        SearchOptions options;
        bool match;
    };
    const SearchOptions all{true, true, true, false};
    const Case cases[] = {
        {"news", all, true},
        {"NEWS", all, true},
        {"NEWS", {true, true, true, true}, false},
        {"News", {true, false, false, true}, true},
        {"paper", {true, false, false, false}, false},
        {"paper", {false, true, false, false}, true},
        {"paper", {false, false, false, false}, false},
        {"", {false, false, false, false}, false},
        {"", all, true},
        {"first line second", {false, false, true, false}, true}, // tab and CR LF runs are one blank
        {"second%0aline", {false, false, true, false}, true},     // notes as held in memory
        {"line  second", {false, false, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(siteMatchesSearch(s, searchPattern(c.text), c.options), c.match);
    }
    EXPECT_EQ(notesForSearch("a\t\tb \r\n c"), "a b c");
}

TEST(SiteGridTextsTest, FilterOfARefill)
{
    std::vector<std::unique_ptr<TrackedSite>> owned;
    auto make = [&](const char* name, const char* group, bool unread, bool followup, bool deleted) {
        auto s = std::make_unique<TrackedSite>(site(name, std::string("http://") + name + "/"));
        s->site_group = group;
        s->unread = unread;
        s->followup = followup;
        s->deleted = deleted;
        if (!owned.empty())
            owned.back()->next = s.get();
        owned.push_back(std::move(s));
    };
    make("root", "", false, false, false);
    make("a", "A", true, false, false);
    make("asub", "A\\Sub", true, true, false);
    make("acase", "a", false, true, false);
    make("gone", "A", true, true, true);
    auto names = [&](const SiteListFilter& f) {
        std::vector<std::string> out;
        for (TrackedSite* s : listSites(owned.front().get(), f))
            out.push_back(s->name);
        return out;
    };
    struct Case {
        const char* what;
        SiteListFilter filter;
        std::vector<std::string> names;
    };
    auto filter = [](std::string group, bool unreadOnly = false, bool followUpOnly = false) {
        SiteListFilter f;
        f.group = std::move(group);
        f.unreadOnly = unreadOnly;
        f.followUpOnly = followUpOnly;
        return f;
    };
    SiteListFilter search;
    search.search = true;
    search.searchText = "SUB";
    SiteListFilter searchNothing = search;
    searchNothing.options = {false, false, false, false};
    const Case cases[] = {
        {"every site", {}, {"root", "a", "asub", "acase"}},
        {"group A exactly, any case", filter("A\\"), {"a", "acase"}},
        {"unread", filter("", true), {"a", "asub"}},
        {"follow-up wins over unread", filter("", true, true), {"asub", "acase"}},
        {"follow-up in a group", filter("a", false, true), {"acase"}},
        {"search", search, {"asub"}},
        {"search without fields", searchNothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(c.filter), c.names);
        // One site at a time gives the same answer as the refill.
        for (const auto& s : owned) {
            const bool listed = std::find(c.names.begin(), c.names.end(), s->name) != c.names.end();
            EXPECT_EQ(siteInList(*s, c.filter), listed) << s->name;
        }
    }
}

// A stored path with an empty name (an older data file or an import) makes a node captioned "\".
// Each node lists the sites of its own group only; the top "\" node none, never every site.
TEST(SiteGridTextsTest, ANodeOfAnEmptyNameListsOnlyItsOwnSites)
{
    std::vector<std::unique_ptr<TrackedSite>> owned;
    auto make = [&](const char* name, const char* group) {
        auto s = std::make_unique<TrackedSite>(site(name, std::string("http://") + name + "/"));
        s->site_group = group;
        if (!owned.empty())
            owned.back()->next = s.get();
        owned.push_back(std::move(s));
    };
    make("root", "");
    make("lead", "\\Lead");
    make("trail", "Trail\\");
    make("trailparent", "Trail");
    make("a", "A");
    make("asub", "A\\Sub");
    struct Case {
        const char* path; // the node's path, as the tree gives it
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", {"root", "lead", "trail", "trailparent", "a", "asub"}}, // "Tracked sites"
        {"\\", {}},                // the top "\" node above Lead
        {"\\Lead\\", {"lead"}},
        {"Trail\\", {"trailparent"}},
        {"Trail\\\\", {"trail"}},  // the "\" node below Trail
        {"A\\", {"a"}},
        {"A\\Sub\\", {"asub"}},
        {"A", {"a"}},              // a site's group, without the trailing "\"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SiteListFilter f;
        f.group = c.path;
        std::vector<std::string> listed;
        for (TrackedSite* s : listSites(owned.front().get(), f))
            listed.push_back(s->name);
        EXPECT_EQ(listed, c.names);
        for (const auto& s : owned) {
            const bool in = std::find(c.names.begin(), c.names.end(), s->name) != c.names.end();
            EXPECT_EQ(siteInList(*s, f), in) << s->name;
        }
    }
}

// Under "Unread sites" a row the user read stays until the list is filled again; every other
// change follows the filter as a refill would.
TEST(SiteGridTextsTest, ARowReadByTheUserStaysUntilTheRefill)
{
    SiteListFilter unread;
    unread.unreadOnly = true;
    SiteListFilter group;
    group.group = "A";
    SiteListFilter followUp;
    followUp.unreadOnly = true;
    followUp.followUpOnly = true;
    struct Case {
        const char* what;
        SiteListFilter filter;
        bool unread;
        bool readHere;
        bool deleted;
        const char* group;
        bool keeps;
    };
    const Case cases[] = {
        {"read by the user under Unread sites", unread, false, true, false, "A", true},
        {"read again, then made unread", unread, true, true, false, "A", true},
        {"left read by a check", unread, false, false, false, "A", false},
        {"read, then deleted", unread, false, true, true, "A", false},
        {"read in a group, then moved out of it", group, false, true, false, "B", false},
        {"read in a group it still belongs to", group, false, true, false, "A", true},
        {"follow-up node: the mark decides, not the reading", followUp, false, true, false, "A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackedSite s = site("a", "http://a/");
        s.unread = c.unread;
        s.deleted = c.deleted;
        s.site_group = c.group;
        EXPECT_EQ(siteKeepsRow(s, c.filter, c.readHere), c.keeps);
    }
}

TEST(SiteGridTextsTest, CellTextsHintsAndSortKeys)
{
    UtcZone utc;
    TrackedSite s = site("", "http://Example.org/");
    s.time_last_checked_local = 86400 + 3661; // 1970-01-02 01:01:01
    s.notes = "first%0asecond%0d";
    s.status_text = "Download queued";
    struct Case {
        int id;
        const char* text;
        const char* key;
        const char* hint;
    };
    const Case cases[] = {
        {3, "No name", "", "No name"},
        {4, "Download queued", "http://example.org/", "Download queued"},
        {5, "1970-01-02 01:01:01", "1970-01-02 01:01:01", "1970-01-02 01:01:01"},
        {6, "Never", "0000-00-00 00:00:00", "Never"},
        {7, "Custom: Daily at 00:00", "custom: daily at 00:00", "Custom: Daily at 00:00"},
        {8, "<Root>", "", "Root group"},
        {9, "first second", "first second", "first%0asecond%0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(gridCellText(s, c.id, nullptr), c.text);
        EXPECT_EQ(gridSortKey(s, c.id, nullptr), c.key);
        EXPECT_EQ(gridCellText(s, c.id + GRID_SORT_KEY_OFFSET, nullptr), c.key);
        EXPECT_EQ(gridHint(s, c.id, nullptr), c.hint);
    }
    EXPECT_EQ(gridCellText(s, GRID_ID_COLUMN, nullptr), "7");
    EXPECT_EQ(gridCellText(s, 21, nullptr), "");
    EXPECT_EQ(gridCellText(s, -1, nullptr), "");
    // A nameless site sorts before a named one; never checked before checked.
    TrackedSite named = site("Alpha", "http://a/");
    named.time_last_checked_local = 5;
    EXPECT_LT(compareSortKeys(gridSortKey(s, 3, nullptr), gridSortKey(named, 3, nullptr)), 0);
    EXPECT_LT(compareSortKeys(gridSortKey(TrackedSite(), 5, nullptr), gridSortKey(named, 5, nullptr)), 0);
    EXPECT_EQ(compareSortKeys("ABC", "abc"), 0);
}

TEST(SiteGridTextsTest, StateKeysAndImages)
{
    struct Case {
        bool unread;
        int error_status;
        bool error_alert;
        const char* key;
        int image;
        const char* unreadKey; // the key of a row read under "Unread sites" until the refill
    };
    const Case cases[] = {
        // An unread site whose last check failed without an error alert keeps the unread image.
        {true, 0, false, "1", 7, "1"}, {true, 1, true, "2", 5, "2"}, {true, 1, false, "1", 7, "1"},
        {false, 1, true, "3", -1, "2"}, {false, 0, false, "3", -1, "1"},
        // The error's own mark: a failed check as any other.
        {true, kSiteCheckFailedMarkedUnread, true, "2", 5, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unread << c.error_status << c.error_alert);
        TrackedSite s;
        s.unread = c.unread;
        s.error_status = c.error_status;
        s.error_alert = c.error_alert;
        EXPECT_EQ(gridSortKey(s, 0, nullptr), c.key);
        EXPECT_EQ(unreadStateKey(s), c.unreadKey);
        EXPECT_EQ(gridComputedImage(s, 0), c.image);
        EXPECT_EQ(takeStateImageForPaint(s), c.image);
    }
    TrackedSite s;
    s.followup = true;
    s.parent_id = 3;
    EXPECT_EQ(gridComputedImage(s, 1), 4);
    EXPECT_EQ(gridSortKey(s, 1, nullptr), "1");
    EXPECT_EQ(gridComputedImage(s, 2), 9);
    EXPECT_EQ(gridSortKey(s, 2, nullptr), "2");
    s.followup = false;
    s.parent_id = 0;
    EXPECT_EQ(gridComputedImage(s, 1), -1);
    EXPECT_EQ(gridComputedImage(s, 2), 8);
}

TEST(SiteGridTextsTest, OneShotEffectsHappenAtPaintOnly)
{
    TrackedSite s = site("n", "http://a/");
    s.grid_icon = 5;
    EXPECT_EQ(gridComputedImage(s, 0), -1); // the model's view leaves the override alone
    EXPECT_EQ(s.grid_icon, 5);
    EXPECT_EQ(takeStateImageForPaint(s), 5);
    EXPECT_EQ(takeStateImageForPaint(s), -1);
    s.grid_icon = 0; // being checked: stays until replaced
    EXPECT_EQ(takeStateImageForPaint(s), 0);
    EXPECT_EQ(takeStateImageForPaint(s), 0);

    s.status_text = "http://a/";
    EXPECT_EQ(gridCellText(s, 4, nullptr), "http://a/");
    EXPECT_EQ(s.status_text, "http://a/");
    EXPECT_EQ(takeUrlTextForPaint(s), "http://a/");
    EXPECT_EQ(s.status_text, "");
    s.status_text = "Checking";
    EXPECT_EQ(takeUrlTextForPaint(s), "Checking");
    EXPECT_EQ(s.status_text, "Checking");
}

TEST(SiteGridTextsTest, ScheduleDescriptions)
{
    Schedule shared;
    shared.id = 4;
    shared.name = "Twice a day";
    struct Case {
        int schedule;
        int type;
        int minutes;
        int hours;
        int dow;
        int dom;
        const char* text;
    };
    const Case cases[] = {
        {4, 0, 0, 0, 0, 0, "Twice a day"},
        {9, 0, 0, 0, 0, 0, "Unknown"},
        {0, 0, 30, 0, 0, 0, "Custom: Every 30 minutes"},
        {0, 1, 15, 0, 0, 0, "Custom: Every hour, 15 minutes past the hour"},
        {0, 2, 5, 9, 0, 0, "Custom: Daily at 09:05"},
        {0, 3, 5, 7, 2, 0, "Custom: Every Wednesday at 07:05"},
        {0, 3, 0, 8, 3, 0, "Custom: Every Thursday at 08:00"},
        {0, 3, 0, 8, 9, 0, "Custom: Every  at 08:00"},
        {0, 4, 0, 23, 0, 0, "Custom: Every 1. day of the month at 23:00"},
        {0, 7, 0, 0, 0, 0, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TrackedSite s;
        s.default_schedule_id = c.schedule;
        s.schedule_type = c.type;
        s.schedule_minutes = c.minutes;
        s.schedule_hours = c.hours;
        s.schedule_day_of_week = c.dow;
        s.schedule_day_of_month = c.dom;
        EXPECT_EQ(getScheduleDescription(s, &shared), c.text);
    }
}

TEST(SiteGridTextsTest, ColumnLayoutFromThePreferences)
{
    Preferences pref;
    const int ids[GRID_COLUMN_COUNT] = {3, 0, 4, -1, 8, 5, 6, 7, 9, 1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    const int widths[GRID_COLUMN_COUNT] = {10, 0, 300, 0, 11, 0, 0, 0, 0, 5};
    for (int k = 0; k < GRID_COLUMN_COUNT; ++k) {
        pref.site_list_order[k] = ids[k];
        pref.site_list_columns[k] = widths[k];
    }
    const auto columns = gridColumns(pref);
    ASSERT_EQ(columns.size(), 22u);
    EXPECT_EQ(columns[0].width, 140); // 10 or less: the default
    EXPECT_EQ(columns[0].caption, "Name");
    EXPECT_TRUE(columns[0].visible);
    EXPECT_EQ(columns[1].width, 24);
    EXPECT_TRUE(columns[1].centred);
    EXPECT_EQ(columns[1].headerImage, 0);
    EXPECT_EQ(columns[1].hint, "Site state (unread, error, downloading etc.) indicator");
    EXPECT_EQ(columns[2].width, 300);
    EXPECT_FALSE(columns[3].visible); // id -1
    EXPECT_EQ(columns[3].width, 10);
    EXPECT_EQ(columns[4].width, 11);
    EXPECT_EQ(columns[9].hint, "Follow-up indicator");
    for (int k = 10; k < 22; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(columns[k].visible);
        EXPECT_EQ(columns[k].width, 10);
    }
    EXPECT_FALSE(sortGlyphsShown(0));
    EXPECT_FALSE(sortGlyphsShown(2));
    EXPECT_TRUE(sortGlyphsShown(3));
}

TEST(SiteGridTextsTest, CommandsBySelectedRows)
{
    using Changes = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(gridSelectionCommands(0),
              (Changes{{0, false}, {6, false}, {7, false}, {4, false}, {5, false}, {15, false}, {14, false},
                       {12, false}, {13, false}}));
    EXPECT_EQ(gridSelectionCommands(1),
              (Changes{{0, true}, {6, true}, {7, true}, {4, true}, {5, true}, {15, true}, {14, true}, {12, true},
                       {13, true}}));
    const Changes several = {{0, true}, {6, false}, {7, true}, {4, false}, {5, false}, {15, true}, {14, true},
                             {12, true}, {13, true}};
    EXPECT_EQ(gridSelectionCommands(2), several);
    EXPECT_EQ(gridSelectionCommands(3), several);
}

TEST(SiteGridTextsTest, ExportDialogStart)
{
    auto exists = [](const std::string& folder) {
        return folder == "/home/u/exports/" || folder == "/home/u/Documents/";
    };
    struct Case {
        const char* last;
        const char* documents;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/home/u/exports/mine.xml", "/home/u/Documents/", "/home/u/exports/", "mine.xml"},
        {"/home/u/exports/", "/home/u/Documents/", "/home/u/exports/", "hrwick-sites.xml"},
        {"/home/u/gone/mine.xml", "/home/u/Documents/", "/home/u/Documents/", "hrwick-sites.xml"},
        {"", "/home/u/Documents/", "/home/u/Documents/", "hrwick-sites.xml"},
        {"", "", "/home/u/", "hrwick-sites.xml"},
        // A documents folder the desktop names but nobody made: the home folder.
        {"", "/home/u/Dokumente/", "/home/u/", "hrwick-sites.xml"},
        {"/home/u/gone/mine.xml", "/home/u/Dokumente/", "/home/u/", "hrwick-sites.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.last) + " | " + c.documents);
        const ExportStart start = exportDialogStart(c.last, c.documents, "/home/u/", +exists);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_EQ(start.fileName, c.name);
    }
}
