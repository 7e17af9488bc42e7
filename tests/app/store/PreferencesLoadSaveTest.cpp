// Loading and saving the preferences row: fallbacks for a hostile row, a full round trip, the
// live layout, the missing row, failed writes, the autostart entry and the snapshot for workers.

#include <thread>

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/LayoutSource.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferenceText.h"
#include "app/store/StoreFiles.h"
#include "app/util/DebugLog.h"
#include "platform/Autostart.h"
#include "platform/Folders.h"

using storetest::StoreEnv;

namespace {

class PreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        config = env.start();
        ASSERT_TRUE(config);
        ASSERT_TRUE(config->loadPreferences());
        config->sitesLoaded = true;
    }

    // Stores `sql` in `column` of row 1 and loads the row into start-up values.
    void loadWith(const std::string& column, const std::string& sql)
    {
        config->db->execDML(("UPDATE preferences SET " + column + "=" + sql + " WHERE id=1;").c_str());
        config->setStartupPreferences();
        ASSERT_TRUE(config->DB_loadPreferences());
    }

    std::string stored(const std::string& column)
    {
        CppSQLite3Query q = config->db->execQuery(("SELECT " + column + " FROM preferences WHERE id=1;").c_str());
        const char* v = q.eof() ? nullptr : q.fieldValue(0);
        return v ? v : "<NULL>";
    }

    StoreEnv env;
    std::unique_ptr<Configuration> config;
};

using Getter = std::string (*)(const Preferences&);
#define MEMBER(m) +[](const Preferences& p) -> std::string { return std::string() + p.m; }
#define NUMBER(m) +[](const Preferences& p) { return std::to_string(p.m); }
#define LIST(m, n) +[](const Preferences& p) { return joinIntegerList(p.m, n); }

TEST_F(PreferencesTest, HostileRowLoadsFallbacks)
{
    struct Case {
        const char* column;
        const char* sql;
        Getter get;
        const char* expected;
    };
    const std::string defaultWidths = "24,24,24,140,140,80,140,110,110,80,10,10,10,10,10,10,10,10,10,10,10,10";
    const Case cases[] = {
        {"dl_max_concurrent", "0", NUMBER(dl_max_concurrent), "5"},
        {"dl_max_concurrent", "11", NUMBER(dl_max_concurrent), "5"},
        {"dl_max_concurrent", "'abc'", NUMBER(dl_max_concurrent), "5"},
        {"dl_max_concurrent", "NULL", NUMBER(dl_max_concurrent), "5"},
        {"dl_max_concurrent", "10", NUMBER(dl_max_concurrent), "10"},
        {"dl_read_timeout", "9", NUMBER(dl_read_timeout), "10"},
        {"dl_read_timeout", "60", NUMBER(dl_read_timeout), "60"},
        {"dl_total_timeout", "121", NUMBER(dl_total_timeout), "30"},
        {"dl_total_timeout", "5", NUMBER(dl_total_timeout), "5"},
        {"mark_as_read_delay", "''", NUMBER(mark_as_read_delay), "3"},
        {"custom_proxy_port", "70000", NUMBER(custom_proxy_port), "70000"},
        {"extra5", "'abc'", NUMBER(extra5), "0"},
        {"extra4", "-7", NUMBER(extra4), "-7"},
        {"sort_column", "' 7'", NUMBER(sort_column), "7"},
        {"sort_column", "'7 x'", NUMBER(sort_column), "0"},
        {"sort_column", "'$A'", NUMBER(sort_column), "10"},
        {"sort_column", "NULL", NUMBER(sort_column), "0"},
        {"smtp_port", "'0x24B'", NUMBER(smtp_port), "587"},
        {"smtp_port", "'587 a'", NUMBER(smtp_port), "25"},
        {"smtp_port", "'587 '", NUMBER(smtp_port), "587"}, // INTEGER affinity stores the number
        {"smtp_timeout", "NULL", NUMBER(smtp_timeout), "0"},
        {"pop3_timeout", "NULL", NUMBER(pop3_timeout), "0"},
        {"import_schedule_id", "NULL", NUMBER(import_schedule_id), "-1"},
        {"default_schedule_id", "'x'", NUMBER(default_schedule_id), "0"},
        {"default_site_popups_allowed", "2", NUMBER(default_site_popups_allowed), "2"},
        {"smtp_reconnect_delay", "-5", NUMBER(smtp_reconnect_delay), "-5"},
        {"site_list_layout", "'word'", NUMBER(site_list_layout), "0"},
        {"sort_ascending", "NULL", NUMBER(sort_ascending), "0"},
        {"smtp_ehlo", "NULL", NUMBER(smtp_ehlo), "0"},
        {"import_update_notes", "'TRUE'", NUMBER(import_update_notes), "0"},
        {"import_update_notes", "'yes'", NUMBER(import_update_notes), "0"},
        {"import_update_notes", "2", NUMBER(import_update_notes), "0"},
        {"import_update_notes", "1", NUMBER(import_update_notes), "1"},
        {"smtp_ssl", "'1'", NUMBER(smtp_ssl), "1"},
        {"import_group", "NULL", MEMBER(import_group), ""},
        {"smtp_password", "'p% +w'", MEMBER(smtp_password), "p% +w"},
        {"email_subject", "NULL", MEMBER(email_subject), "HW: %url% change found at %time%"},
        {"email_subject", "'a%20b'", MEMBER(email_subject), "a b"},
        {"email_custom_body", "''", MEMBER(email_custom_body), DEFAULT_EMAIL_BODY},
        {"follow_links_page_types", "'%20.HTM%20.Html%20'", MEMBER(follow_links_page_types), ".htm .html"},
        {"follow_links_page_types", "NULL", MEMBER(follow_links_page_types), DEFAULT_FOLLOW_LINKS_PAGE_TYPES},
        {"save_folder", "'C%3A\\Pages'", MEMBER(save_folder), "C:\\Pages"},
        {"ignore_javascript_keywords", "'\r\n DOCUMENT.BODY.APPENDCHILD\r\nDocument.Write\r\nlea_getter(\r\n\r\n'",
         MEMBER(ignore_javascript_keywords), DEFAULT_JAVASCRIPT_KEYWORDS},
        {"ignore_javascript_keywords", "'document.body.appendChild\ndocument.write\nlea_getter('",
         MEMBER(ignore_javascript_keywords), "document.body.appendChild\ndocument.write\nlea_getter("},
        {"ignore_javascript_keywords", "NULL", MEMBER(ignore_javascript_keywords), ""},
        {"pos_main_form", "'10,20'", LIST(pos_main_form, 7), "10,20,-1,-1,-1,-1,-1"},
        {"pos_main_form", "NULL", LIST(pos_main_form, 7), "-1,-1,-1,-1,-1,-1,-1"},
        {"pos_main_form", "'1,2,3,4,5,6,7,8'", LIST(pos_main_form, 7), "1,2,3,4,5,6,7"},
        {"pos_drop_target_form", "'5,6,x'", LIST(pos_drop_target_form, 5), "5,6,0,0,0"},
        {"site_list_columns", "'30,30,30,200,300,90,120,120,120'", LIST(site_list_columns, 22), defaultWidths.c_str()},
        {"site_list_columns", "'30, 30,30,200,300,90,120,120,120,100,7'", LIST(site_list_columns, 10),
         "30,30,30,200,300,90,120,120,120,100"},
        {"site_list_columns", "'30 ,30,30,200,300,90,120,120,120,100'", LIST(site_list_columns, 10),
         "24,24,24,140,140,80,140,110,110,80"},
        {"site_list_order", "'3,4,0,1,2,5,6,7,8,9'", LIST(site_list_order, 22),
         "3,4,0,1,2,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"},
        {"site_list_order", "'-1,-1,-1,-1,-1,-1,-1,-1,-1,-1'", LIST(site_list_order, 10),
         "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"site_list_order", "'3;4'", LIST(site_list_order, 10), "0,1,2,3,4,8,5,6,7,9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.sql);
        ASSERT_NO_FATAL_FAILURE(loadWith(c.column, c.sql));
        EXPECT_EQ(c.get(config->Pref), c.expected);
    }
    EXPECT_TRUE(env.boxTexts().empty());
}

TEST_F(PreferencesTest, DamagedOrderDiscardsTheWidthsReadBeforeIt)
{
    config->db->execDML("UPDATE preferences SET site_list_columns='30,30,30,200,300,90,120,120,120,100' WHERE id=1;");
    loadWith("site_list_order", "NULL");
    EXPECT_EQ(joinIntegerList(config->Pref.site_list_columns, 10), "24,24,24,140,140,80,140,110,110,80");
}

TEST_F(PreferencesTest, UpgradeFlagsRestoreKeywordsAndIdentification)
{
    config->resetJavascriptKeywords = true;
    config->resetIdentificationStrings = true;
    config->db->execDML("UPDATE preferences SET downloader_user_agent='agent', downloader_referrer='ref' WHERE id=1;");
    loadWith("ignore_javascript_keywords", "'my own list'");
    EXPECT_EQ(config->Pref.ignore_javascript_keywords, DEFAULT_JAVASCRIPT_KEYWORDS);
    EXPECT_EQ(config->Pref.downloader_user_agent, DEFAULT_USER_AGENT);
    EXPECT_EQ(config->Pref.downloader_referrer, DEFAULT_REFERRER);
}

// The user agent names this program on Linux and the machine it was built for.
std::string linuxUserAgent()
{
    utsname names{};
    EXPECT_EQ(uname(&names), 0);
    return std::string("Mozilla/5.0 (X11; Linux ") + names.machine + ") Harrowick/3.2";
}

TEST_F(PreferencesTest, AFreshDataFileGivesTheLinuxUserAgent)
{
    EXPECT_EQ(config->Pref.downloader_user_agent, linuxUserAgent());
    EXPECT_EQ(stored("downloader_user_agent"), linuxUserAgent());
}

// A stored agent that is the old built-in one becomes today's at the load; any other is kept.
TEST_F(PreferencesTest, TheOldDefaultUserAgentIsUpgradedAndAnOwnOneKept)
{
    const struct {
        std::string storedAgent;
        std::string loaded;
    } cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; harrowick.invalid)", linuxUserAgent()},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; my.own)", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; my.own)"},
        {"MyWatcher/1.0 (+mailto:me@example.org)", "MyWatcher/1.0 (+mailto:me@example.org)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedAgent);
        loadWith("downloader_user_agent", "'" + c.storedAgent + "'");
        EXPECT_EQ(config->Pref.downloader_user_agent, c.loaded);
    }
}

// A stored agent that cannot be read as text (NULL, a blob, bytes that are not UTF-8) gives today's
// default agent: downloads never go out without one or with the damaged bytes. A readable agent of
// the user's own, non-ASCII letters included, is kept.
TEST_F(PreferencesTest, AnUnreadableUserAgentGivesTheDefaultOne)
{
    const struct {
        const char* sql;
        std::string loaded;
    } cases[] = {
        {"NULL", linuxUserAgent()},
        {"X'00FF4D6F7A'", linuxUserAgent()},
        {"X'4D792F312E30'", linuxUserAgent()}, // "My/1.0", but stored as a blob
        {"CAST(X'4D79FF2F312E30' AS TEXT)", linuxUserAgent()},
        {"CAST(X'4D79C32F312E30' AS TEXT)", linuxUserAgent()}, // a cut two-byte sequence
        {"'Mon agent/1.0 (\xC3\xA9t\xC3\xA9)'", "Mon agent/1.0 (\xC3\xA9t\xC3\xA9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_NO_FATAL_FAILURE(loadWith("downloader_user_agent", c.sql));
        EXPECT_EQ(config->Pref.downloader_user_agent, c.loaded);
    }
    EXPECT_TRUE(env.boxTexts().empty());
}

// Gives every stored member a value other than its start-up value; texts carry the awkward bytes.
void fillDistinct(Preferences& p)
{
    int n = 0;
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        ++n;
        switch (c.kind) {
        case PrefKind::Integer:
            p.*c.intMember = c.rule == PrefRule::Range ? c.rangeLow + 1 : c.rule == PrefRule::Discard ? 0 : -1000 - n;
            break;
        case PrefKind::Flag:
            p.*c.flagMember = c.startInt == 0;
            break;
        case PrefKind::Text:
            p.*c.textMember = "t" + std::to_string(n) + " 100% \"q\" +1\r\n\xC3\xA9\\0";
            break;
        case PrefKind::EncodedText:
            p.*c.textMember = c.rule == PrefRule::PageTypes ? ".x%" + std::to_string(n) + " +y" : "e+%0D\r\n%" + std::to_string(n);
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < 10; ++i) {
        p.site_list_columns[i] = 31 + i;
        p.site_list_order[i] = 9 - i;
    }
    int main[7] = {120, -8, 900, 650, 0, 160, 170};
    std::copy(main, main + 7, p.pos_main_form);
    int drop[5] = {10, 1200, 80, 60, 0};
    std::copy(drop, drop + 5, p.pos_drop_target_form);
}

TEST_F(PreferencesTest, SaveThenLoadGivesEveryMemberBack)
{
    fillDistinct(config->Pref);
    config->Pref.autostart = false;
    const Preferences saved = config->Pref;
    setDebugLogFiles(env.appData() + "log.txt", env.appData() + "log1.txt", env.appData() + "log2.txt");
    setDebugLogMask(0xFFFF);
    ASSERT_TRUE(config->DB_savePreferences());
    EXPECT_EQ(stored("count(*) FROM preferences WHERE id=1 AND (extra1 IS NULL OR proxy_password IS NULL) --"), "0");

    auto again = std::make_unique<Configuration>(env.folders());
    ASSERT_EQ(again->startUp(), 0);
    ASSERT_TRUE(again->loadPreferences());
    setDebugLogMask(0);
    const Preferences& loaded = again->Pref;
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        SCOPED_TRACE(c.name);
        if (c.intMember && c.rule != PrefRule::Discard) {
            EXPECT_EQ(loaded.*c.intMember, saved.*c.intMember);
        }
        if (c.flagMember) {
            EXPECT_EQ(loaded.*c.flagMember, saved.*c.flagMember);
        }
        if (c.textMember) {
            EXPECT_EQ(loaded.*c.textMember, saved.*c.textMember);
        }
    }
    EXPECT_EQ(joinIntegerList(loaded.pos_main_form, 7), "120,-8,900,650,0,160,170");
    EXPECT_EQ(joinIntegerList(loaded.pos_drop_target_form, 5), "10,1200,80,60,0");
    EXPECT_EQ(joinIntegerList(loaded.site_list_columns, 12), "31,32,33,34,35,36,37,38,39,40,10,10");
    EXPECT_EQ(joinIntegerList(loaded.site_list_order, 12), "9,8,7,6,5,4,3,2,1,0,10,11");
    EXPECT_TRUE(env.boxTexts().empty());
    // No password reaches the debug log.
    const std::string log = hwtest::readFile(env.appData() + "log.txt");
    EXPECT_EQ(log.find("100%"), std::string::npos);
}

TEST_F(PreferencesTest, EncodedColumnsRoundTripAwkwardTexts)
{
    for (const char* text : {"0", "%", "+", "\r\n", "50% off+more\r\nline 2", "%41"}) {
        SCOPED_TRACE(text);
        config->Pref.save_folder = text;
        config->Pref.email_subject = text;
        ASSERT_TRUE(config->DB_savePreferences());
        config->setStartupPreferences();
        ASSERT_TRUE(config->DB_loadPreferences());
        EXPECT_EQ(config->Pref.save_folder, text);
        EXPECT_EQ(config->Pref.email_subject, text);
    }
    EXPECT_EQ(stored("save_folder"), "%2541");
}

class FakeLayout : public LayoutSource {
public:
    MainWindow mainWindow() const override { return {100, 50, 900, 600, maximized, 160, 170}; }
    DropWindow dropWindow() const override { return {10, 1200, 80, 60}; }
    std::vector<int> gridColumnWidths() const override { return widths; }
    bool maximized = false;
    std::vector<int> widths{33, 44, 55};
};

TEST_F(PreferencesTest, SaveTakesTheLiveLayout)
{
    FakeLayout layout;
    config->setLayoutSource(&layout);
    config->Pref.site_list_columns[15] = 999;
    ASSERT_TRUE(config->DB_savePreferences());
    EXPECT_EQ(stored("pos_main_form"), "100,50,900,600,0,160,170");
    EXPECT_EQ(stored("pos_drop_target_form"), "10,1200,80,60,0");
    EXPECT_EQ(stored("site_list_columns"), "33,44,55,10,10,10,10,10,10,10");
    EXPECT_EQ(stored("site_list_order"), "0,1,2,3,4,8,5,6,7,9");
    EXPECT_EQ(config->Pref.site_list_columns[2], 55);
    EXPECT_EQ(config->Pref.site_list_columns[3], 10);
    EXPECT_EQ(config->Pref.site_list_columns[15], 999);
    layout.maximized = true;
    layout.widths.clear();
    ASSERT_TRUE(config->DB_savePreferences());
    EXPECT_EQ(stored("pos_main_form"), "100,50,900,600,1,160,170");
    EXPECT_EQ(stored("site_list_columns"), "10,10,10,10,10,10,10,10,10,10");
    config->setLayoutSource(nullptr);
}

TEST_F(PreferencesTest, MissingRowIsCreatedAndASaveWithoutRowFails)
{
    config->db->execDML("DELETE FROM preferences;");
    config->setStartupPreferences();
    ASSERT_TRUE(config->DB_loadPreferences());
    EXPECT_EQ(config->Pref.sort_column, 3);
    EXPECT_EQ(stored("import_group"), "Imported Sites");
    EXPECT_TRUE(config->DB_savePreferences());

    config->db->execDML("DELETE FROM preferences;");
    EXPECT_FALSE(config->DB_savePreferences());
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0].rfind("Preferences could not be updated in the database.", 0), 0u);
    EXPECT_TRUE(config->db->isAutocommit());
}

TEST_F(PreferencesTest, FailedWriteRollsBackAndReports)
{
    config->db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON preferences BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    config->Pref.smtp_server = "changed";
    config->Pref.autostart = true;
    EXPECT_FALSE(config->DB_savePreferences());
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_NE(env.boxTexts()[0].find("\n\nError: 19 - SQLITE_CONSTRAINT[19]: disk full"), std::string::npos);
    EXPECT_TRUE(config->db->isAutocommit());
    EXPECT_EQ(stored("smtp_server"), "");
    // A save never writes the autostart entry, failed or not.
    EXPECT_FALSE(fileExists(platform::autostartFilePath("harrowick")));
}

TEST_F(PreferencesTest, AutostartEntryFollowsTheSetting)
{
    const std::string path = platform::autostartFilePath("harrowick");
    EXPECT_EQ(path, env.folders().appDataFolder.substr(0, env.folders().appDataFolder.size() - 13) +
                        ".config/autostart/harrowick.desktop");
    config->Pref.autostart = true;
    ASSERT_TRUE(config->applyAutostartSetting());
    const std::string entry = hwtest::readFile(path);
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=" + platform::autostartExecLine(platform::executablePath(), "minimized") + "\n"),
              std::string::npos);
    EXPECT_NE(entry.find("minimized"), std::string::npos);
    EXPECT_EQ(storetest::fileMode(path), 0600);
    config->Pref.autostart = false;
    ASSERT_TRUE(config->applyAutostartSetting());
    EXPECT_FALSE(fileExists(path));
    ASSERT_TRUE(config->applyAutostartSetting()); // removing a missing entry is fine
}

// Saving the preferences (the layout save at exit among them) leaves the autostart entry as it
// is: only the Setup dialog's OK writes or removes it, so merely running a build registers
// nothing for the next log-in.
TEST_F(PreferencesTest, SavingThePreferencesLeavesTheAutostartEntryAlone)
{
    const std::string path = platform::autostartFilePath("harrowick");
    struct Case {
        const char* name;
        bool setting;
        bool entryBefore;
    } cases[] = {
        {"setting on, no entry", true, false},
        {"setting off, an entry", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::removeAutostartFile("harrowick");
        if (c.entryBefore) {
            config->Pref.autostart = true;
            ASSERT_TRUE(config->applyAutostartSetting());
        }
        config->Pref.autostart = c.setting;
        ASSERT_TRUE(config->DB_savePreferences());
        EXPECT_EQ(fileExists(path), c.entryBefore);
    }
    platform::removeAutostartFile("harrowick");
}

TEST_F(PreferencesTest, NoSaveBeforeTheSitesAreLoaded)
{
    config->sitesLoaded = false;
    config->Pref.autostart = true;
    config->Pref.smtp_server = "x";
    EXPECT_FALSE(config->DB_savePreferences());
    EXPECT_EQ(stored("smtp_server"), "");
    EXPECT_FALSE(fileExists(platform::autostartFilePath("harrowick")));
}

TEST_F(PreferencesTest, WorkersSeeAPublishedSnapshot)
{
    config->Pref.smtp_server = "mail.test";
    auto before = config->preferencesSnapshot();
    EXPECT_NE(before->smtp_server, "mail.test");
    ASSERT_TRUE(config->DB_savePreferences()); // a successful save publishes
    auto after = config->preferencesSnapshot();
    EXPECT_EQ(after->smtp_server, "mail.test");
    config->Pref.smtp_server = "changed later";
    std::string seen;
    std::thread worker([&] { seen = config->preferencesSnapshot()->smtp_server; });
    worker.join();
    EXPECT_EQ(seen, "mail.test");
    EXPECT_NE(before->smtp_server, "mail.test"); // an old snapshot never changes
}

TEST(PreferencesLoad, MissingColumnFailsTheLoadWithItsBox)
{
    StoreEnv env;
    auto config = env.start();
    ASSERT_TRUE(config);
    config->db->execDML("ALTER TABLE preferences RENAME COLUMN extra4 TO spare;");
    EXPECT_FALSE(config->loadPreferences());
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0],
              "Error loading preferences from database. Your datafile 'hrwick.dat' is either missing or damaged. "
              "Please download a new copy of Harrowick and restore your backup.\n\nError: 1 - SQLITE_ERROR[1]: "
              "no such column: extra4");
    // The lock is free again.
    EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
}

TEST(PreferencesLoad, ClosedConnectionIsReportedAndTheLockReleased)
{
    StoreEnv env;
    Configuration config(env.folders());
    EXPECT_FALSE(config.loadPreferences());
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0], "Error accessing database\n\n1000 - CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_TRUE(config.dbUpdateLock.tryLockFor(std::chrono::milliseconds(0), "t.cpp", 1));
    config.dbUpdateLock.unlock();
}

} // namespace
