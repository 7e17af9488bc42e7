// The column table of the preferences row and the text conversions it relies on.

#include <climits>
#include <set>

#include <gtest/gtest.h>

#include "app/store/Configuration.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferenceText.h"
#include "app/store/Schedule.h"
#include "app/util/UrlUtils.h"

namespace {

int positionOf(const std::string& name)
{
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i)
        if (name == PREFERENCE_COLUMNS[i].name)
            return i;
    return -1;
}

TEST(PreferenceColumns, PositionsAndSaveOrder)
{
    struct Case {
        const char* name;
        int position;
        int parameter;
    };
    const Case cases[] = {
        {"debug_log", 0, 1},           {"pos_main_form", 16, 17},       {"site_list_columns", 18, 19},
        {"site_list_layout", 20, 21},  {"extra3", 26, 27},              {"extra4", 27, 28},
        {"extra5", 28, 29},            {"ignore_javascript_errors", 37, 38}, {"search_case_sensitive", 57, 58},
        {"smtp_server", 58, 59},       {"smtp_ehlo", 60, 62},           {"smtp_timeout", 61, 61},
        {"smtp_ssl", 62, 63},          {"smtp_max_session_time", 79, 80}, {"follow_links_page_types", 111, 112},
        {"minimize_to_tray", 112, 113},
    };
    const PreferenceColumn* const* saveOrder = preferenceColumnsInSaveOrder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(positionOf(c.name), c.position);
        EXPECT_STREQ(saveOrder[c.parameter - 1]->name, c.name);
    }
    // Only smtp_ehlo and smtp_timeout stand apart in the two orders.
    int moved = 0;
    std::set<std::string> names;
    for (int i = 0; i < PREFERENCE_COLUMN_COUNT; ++i) {
        names.insert(PREFERENCE_COLUMNS[i].name);
        if (saveOrder[i] != &PREFERENCE_COLUMNS[i])
            ++moved;
    }
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(names.size(), size_t(PREFERENCE_COLUMN_COUNT));
    EXPECT_EQ(preferencesSelectSql().rfind("SELECT debug_log,default_schedule_id,", 0), 0u);
    EXPECT_EQ(preferencesSelectSql().substr(preferencesSelectSql().size() - 44),
              "minimize_to_tray FROM preferences WHERE id=1");
    EXPECT_NE(preferencesUpdateSql().find(",smtp_port=?,smtp_timeout=?,smtp_ehlo=?,smtp_ssl=?,"), std::string::npos);
}

TEST(PreferenceColumns, EveryColumnFillsItsOwnMember)
{
    std::set<const void*> members;
    Preferences p;
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        SCOPED_TRACE(c.name);
        const void* address = c.intMember      ? static_cast<const void*>(&(p.*c.intMember))
                              : c.flagMember   ? static_cast<const void*>(&(p.*c.flagMember))
                              : c.textMember   ? static_cast<const void*>(&(p.*c.textMember))
                                               : static_cast<const void*>(c.name);
        EXPECT_TRUE(members.insert(address).second);
        bool listKind = c.kind == PrefKind::PosMainForm || c.kind == PrefKind::PosDropTargetForm ||
                        c.kind == PrefKind::SiteListColumns || c.kind == PrefKind::SiteListOrder;
        EXPECT_EQ(listKind, !c.intMember && !c.flagMember && !c.textMember);
        EXPECT_EQ(c.upgradeGroup == 0, c.upgradeType == nullptr);
    }
}

TEST(PreferenceColumns, StartupValues)
{
    Configuration config{StoreFolders{"/data/", "/program/"}};
    config.setStartupPreferences();
    const Preferences& p = config.Pref;
    EXPECT_EQ(p.debug_log, 0);
    EXPECT_TRUE(p.notify_popup && p.autostart && p.insert_change_markers && p.sort_ascending);
    EXPECT_FALSE(p.search_case_sensitive || p.minimize_to_tray || p.default_site_enabled || p.log_to_memory);
    EXPECT_EQ(p.dl_read_timeout, 10);
    EXPECT_EQ(p.smtp_timeout, 30);
    EXPECT_EQ(p.sort_column, 3);
    EXPECT_EQ(p.import_schedule_id, -1);
    EXPECT_EQ(p.import_group, "Imported Sites");
    EXPECT_EQ(p.mail_thread_count, 1);
    EXPECT_EQ(p.email_subject, "HW: %url% change found at %time%");
    EXPECT_EQ(p.pos_main_form[6], -1);
    EXPECT_EQ(p.pos_drop_target_form[0], -1);
    EXPECT_EQ(p.pos_drop_target_form[1], 0);
    EXPECT_EQ(p.log_file_2, "/data/Harrowick/hrwick.2.txt");
    EXPECT_EQ(p.ignore_javascript_keywords, Configuration::getDefaultJavascriptKeywords());
}

TEST(PreferenceColumns, DefaultLayoutAndKeywords)
{
    Configuration config{StoreFolders{}};
    config.Pref.sort_ascending = false;
    config.resetSiteListColumns();
    const int order[10] = {0, 1, 2, 3, 4, 8, 5, 6, 7, 9};
    const int widths[10] = {24, 24, 24, 140, 140, 80, 140, 110, 110, 80};
    for (int p = 0; p < SITE_LIST_POSITIONS; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(config.Pref.site_list_order[p], p < 10 ? order[p] : p);
        EXPECT_EQ(config.Pref.site_list_columns[p], p < 10 ? widths[p] : 10);
    }
    EXPECT_EQ(config.Pref.sort_column, 3);
    EXPECT_FALSE(config.Pref.sort_ascending);
    EXPECT_EQ(Configuration::getColumnCaption(5), "Checked");
    EXPECT_EQ(Configuration::getColumnCaption(10), "");
    EXPECT_EQ(Configuration::getDefaultColumnWidth(-1), 10);

    const std::string keywords = Configuration::getDefaultJavascriptKeywords();
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), '\n'), 16);
    EXPECT_EQ(keywords.find('\r'), std::string::npos);
    EXPECT_NE(keywords.back(), '\n');
    EXPECT_EQ(keywords.rfind("document.body.appendChild\ndocument.write\nlea_getter(\n", 0), 0u);
}

TEST(PreferenceColumns, ScheduleSelectorSkipsDeletedAndSelectsDefault)
{
    Configuration config{StoreFolders{}};
    auto* a = new Schedule;
    auto* b = new Schedule;
    auto* c = new Schedule;
    a->id = 4, a->name = "A", b->id = 7, b->name = "B", b->deleted = true, c->id = 9, c->name = "C";
    a->next = b, b->next = c;
    config.scheduleList = a; // the configuration owns and frees the list
    config.Pref.default_schedule_id = 9;
    int selected = -2;
    auto items = config.fillScheduleCombo(&selected);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "A");
    EXPECT_EQ(items[1].id, 9);
    EXPECT_EQ(selected, 1);
    config.Pref.default_schedule_id = 0;
    config.fillScheduleCombo(&selected);
    EXPECT_EQ(selected, -1);
}

TEST(PreferenceText, IntegerConversion)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"7", true, 7},         {" 7", true, 7},        {"7 ", false, 0},        {"\t7", false, 0},
        {"+12", true, 12},      {"-0012", true, -12},   {"$A", true, 10},        {"-$10", true, -16},
        {"0x24B", true, 587},   {"X1f", true, 31},      {"$FFFFFFFF", true, -1}, {"$100000000", false, 0},
        {"$000000001", true, 1}, {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0}, {"", false, 0},       {"-", false, 0},         {"$", false, 0},
        {"abc", false, 0},      {"1e3", false, 0},      {"true", false, 0},      {"--1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 12345;
        EXPECT_EQ(parsePreferenceInteger(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

TEST(PreferenceText, IntegerLists)
{
    struct Case {
        const char* text;
        int stored;
    };
    const Case cases[] = {
        {"1,2,3,4,5,6,7,8,9,10", 10}, {"1,2,3,4,5,6,7,8,9,10,11", 10}, {"1,2,3,4,5,6,7,8,9", 9},
        {"1, 2,\t3,4,5,6,7,8,9,10", 10}, {"1 ,2,3,4,5,6,7,8,9,10", 1}, {"", 0}, {"x1,2", 0},
        {"1;2,3,4,5,6,7,8,9,10", 1}, {"-1,+2,3,4,5,6,7,8,9,10", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int values[10];
        std::fill(values, values + 10, -99);
        EXPECT_EQ(scanIntegerList(c.text, values, 10), c.stored);
        for (int i = c.stored; i < 10; ++i)
            EXPECT_EQ(values[i], -99);
    }
    int values[3] = {};
    EXPECT_EQ(scanIntegerList("99999999999,-99999999999,5", values, 3), 3);
    EXPECT_EQ(values[0], INT_MAX);
    EXPECT_EQ(values[1], INT_MIN);
    const int list[4] = {-8, 0, 170, 2};
    EXPECT_EQ(joinIntegerList(list, 4), "-8,0,170,2");
}

TEST(PreferenceText, PercentCoding)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {
        {"C:\\Pages", "C%3A\\Pages"}, {"50% off", "50%25%20off"}, {"a+b", "a%2Bb"},
        {"0", "0"},                   {"", ""},                   {"line\r\nnext", "line%0D%0Anext"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(urlEncode(c.plain), c.encoded);
        EXPECT_EQ(urlDecode(c.encoded), c.plain);
    }
    EXPECT_EQ(urlDecode("a+b%2"), "a b2");
    EXPECT_EQ(urlDecode("%zz%41"), "zzA");
}

} // namespace
