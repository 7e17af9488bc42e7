// The schema check: a data file of an earlier version gets every missing table and column, its
// page texts move to site_pages, and a second start changes nothing.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/StoreFiles.h"

using storetest::StoreEnv;

namespace {

// A data file as an early version wrote it: base columns only, page texts still in `site`,
// neither site_pages nor email_queue.
std::string earlyVersionSql()
{
    std::string prefs = "CREATE TABLE preferences (id INTEGER PRIMARY KEY";
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        if (c.upgradeGroup != 0)
            continue;
        bool number = c.kind == PrefKind::Integer || c.kind == PrefKind::Flag;
        prefs += std::string(", ") + c.name + (number ? " INTEGER" : " TEXT");
    }
    prefs += ");";
    std::string site = "CREATE TABLE site (id INTEGER PRIMARY KEY";
    for (int i = 1; i < 34; ++i)
        site += std::string(", ") + SITE_COLUMN_NAMES[i] + " TEXT";
    site += ", last_diff BLOB, last_downloaded BLOB, last_viewed BLOB);";
    return prefs + site +
           "CREATE TABLE schedule (id INTEGER PRIMARY KEY, name TEXT, type INTEGER, hours INTEGER, "
           "minutes INTEGER, day_of_week INTEGER, day_of_month INTEGER, enabled INTEGER);"
           "INSERT INTO preferences (id, debug_log, dl_max_concurrent, site_list_columns) VALUES (1, 0, 7, "
           "'30,30,30,200,300,90,120,120,120,100');"
           "INSERT INTO site (id, name, url, last_diff, last_downloaded, last_viewed) VALUES "
           "(3, 'three', 'http://a.test/', 'diff3', 'down3', 'view3'), "
           "(8, 'eight', 'http://b.test/', 'diff8', X'00FF41', NULL);";
}

class ConfigurationSchemaTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
        storetest::execSql(env.personalFile(), earlyVersionSql());
    }

    std::unique_ptr<Configuration> startAndLoad(storetest::RecordingNotice& notice)
    {
        auto config = env.start();
        if (!config)
            return nullptr;
        config->setUpgradeNotice(&notice);
        EXPECT_TRUE(config->loadPreferences());
        return config;
    }

    int columnCount(const std::string& table)
    {
        return std::stoi(storetest::queryText(env.personalFile(),
                                              "SELECT count(*) FROM pragma_table_info('" + table + "');"));
    }

    StoreEnv env;
};

TEST_F(ConfigurationSchemaTest, EarlyVersionIsBroughtUpToDateOnce)
{
    storetest::RecordingNotice notice;
    auto config = startAndLoad(notice);
    ASSERT_TRUE(config);
    EXPECT_TRUE(env.boxTexts().empty()) << env.boxTexts()[0];
    EXPECT_EQ(notice.shows, 1);
    EXPECT_EQ(notice.closes, 1);

    // Every column of every table is there.
    EXPECT_EQ(columnCount("preferences"), 1 + PREFERENCE_COLUMN_COUNT + 6);
    EXPECT_EQ(columnCount("site"), SITE_COLUMN_COUNT + 4);
    EXPECT_EQ(columnCount("site_pages"), 5);
    EXPECT_EQ(columnCount("email_queue"), 12);

    // The page texts moved, byte for byte, and the old columns are empty.
    const std::string file = env.personalFile();
    EXPECT_EQ(storetest::queryText(file, "SELECT group_concat(id || ':' || last_diff || ':' || last_viewed, ';') "
                                         "FROM (SELECT * FROM site_pages ORDER BY id);"),
              "3:diff3:view3");
    EXPECT_EQ(storetest::queryText(file, "SELECT hex(last_downloaded) FROM site_pages WHERE id=8;"), "00FF41");
    EXPECT_EQ(storetest::queryText(file, "SELECT count(*) FROM site_pages;"), "2");
    EXPECT_EQ(storetest::queryText(file, "SELECT count(*) FROM site WHERE last_diff IS NOT NULL OR "
                                         "last_downloaded IS NOT NULL OR last_viewed IS NOT NULL;"),
              "0");
    // New columns of existing rows take their defaults.
    EXPECT_EQ(storetest::queryText(file, "SELECT remove_javascript_by_keyword || ignore_entire_changes_wordcount "
                                         "|| followup FROM site WHERE id=3;"),
              "110");

    // The upgrade asked the load to restore the keywords and the identification texts.
    EXPECT_TRUE(config->resetJavascriptKeywords);
    EXPECT_TRUE(config->resetIdentificationStrings);
    EXPECT_EQ(config->Pref.ignore_javascript_keywords, Configuration::getDefaultJavascriptKeywords());
    EXPECT_EQ(config->Pref.downloader_user_agent, DEFAULT_USER_AGENT);
    EXPECT_EQ(config->Pref.sort_column, 2);                     // DEFAULT of the added column
    EXPECT_EQ(config->Pref.max_number_of_email_send_errors, 3); // likewise
    EXPECT_EQ(config->Pref.dl_max_concurrent, 7);
    EXPECT_EQ(config->Pref.site_list_order[5], 8); // site_list_order was NULL: default layout
    EXPECT_EQ(config->Pref.site_list_columns[3], 140);

    // A second start changes no table definition and shows no notice.
    const std::string schema = storetest::schemaOf(file);
    config.reset();
    storetest::RecordingNotice second;
    auto again = startAndLoad(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(second.shows, 0);
    EXPECT_EQ(second.closes, 0);
    EXPECT_EQ(storetest::schemaOf(file), schema);
    EXPECT_FALSE(again->resetJavascriptKeywords);
}

TEST(ConfigurationSchema, TemplateNeedsNoUpgrade)
{
    StoreEnv env;
    EXPECT_EQ(storetest::queryText(env.templateFile(), "PRAGMA integrity_check;"), "ok");
    auto config = env.start();
    ASSERT_TRUE(config);
    storetest::RecordingNotice notice;
    config->setUpgradeNotice(&notice);
    const std::string schema = storetest::schemaOf(env.personalFile());
    ASSERT_TRUE(config->loadPreferences());
    EXPECT_EQ(notice.shows, 0);
    EXPECT_EQ(storetest::schemaOf(env.personalFile()), schema);
    EXPECT_TRUE(env.boxTexts().empty());
    EXPECT_FALSE(config->resetJavascriptKeywords);
}

TEST(ConfigurationSchema, UpgradeGroupsHoldEveryAddedColumnOnce)
{
    size_t total = 0;
    for (int g = 1; g <= PREFERENCE_UPGRADE_GROUPS; ++g) {
        SCOPED_TRACE(g);
        auto group = preferenceUpgradeGroup(g);
        EXPECT_FALSE(group.empty());
        total += group.size();
    }
    EXPECT_EQ(total, 92u);
    auto ten = preferenceUpgradeGroup(10);
    ASSERT_EQ(ten.size(), 17u);
    EXPECT_EQ(ten[0].name, "import_last_hw_export_folder");
    EXPECT_EQ(ten[5].name, "import_notify_on_error");
    EXPECT_EQ(ten[16].name, "blog_css_id");
    EXPECT_EQ(preferenceUpgradeGroup(29)[0].name, "default_site_ignore_individual_changes_wordcount");
}

TEST_F(ConfigurationSchemaTest, ColumnWithoutItsProbeFailsAloneAndTheRestIsAdded)
{
    // Group 14's probe is follow_links; parent_id is there already, so only its ALTER fails.
    storetest::execSql(env.personalFile(), "ALTER TABLE site ADD COLUMN parent_id INTEGER;");
    storetest::RecordingNotice notice;
    auto config = startAndLoad(notice);
    ASSERT_TRUE(config);
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0],
              "Error upgrading site table with parent_id column\n\n1 - SQLITE_ERROR[1]: duplicate column name: parent_id");
    EXPECT_EQ(columnCount("site"), SITE_COLUMN_COUNT + 4);
}

TEST_F(ConfigurationSchemaTest, ProbeInsideAnotherNameCountsAsPresent)
{
    // follow_links occurs inside follow_links_max_depth, so group 14 is taken as present.
    storetest::execSql(env.personalFile(), "ALTER TABLE site ADD COLUMN follow_links_max_depth INTEGER;");
    storetest::RecordingNotice notice;
    auto config = startAndLoad(notice);
    ASSERT_TRUE(config);
    EXPECT_TRUE(env.boxTexts().empty());
    EXPECT_EQ(storetest::queryText(env.personalFile(),
                                   "SELECT count(*) FROM pragma_table_info('site') WHERE name='parent_id';"),
              "0");
}

TEST_F(ConfigurationSchemaTest, FailedMoveKeepsEveryPageText)
{
    // A site_pages row that collides makes the copy fail: nothing may be emptied.
    storetest::execSql(env.personalFile(), "CREATE TRIGGER refuse BEFORE UPDATE ON site BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END;");
    storetest::RecordingNotice notice;
    auto config = startAndLoad(notice);
    ASSERT_TRUE(config);
    ASSERT_FALSE(env.boxTexts().empty());
    EXPECT_EQ(env.boxTexts()[0].rfind("Error updating obsolete columns in site table\n\n", 0), 0u)
        << env.boxTexts()[0];
    const std::string file = env.personalFile();
    // Either both copies or the old one: the texts are never lost.
    EXPECT_EQ(storetest::queryText(file, "SELECT last_diff FROM site WHERE id=3;"), "diff3");
    EXPECT_EQ(storetest::queryText(file, "SELECT last_diff FROM site_pages WHERE id=3;"), "diff3");
}

TEST_F(ConfigurationSchemaTest, EmailQueueWithoutCharsetGetsIt)
{
    storetest::execSql(env.personalFile(), "CREATE TABLE email_queue (id INTEGER PRIMARY KEY NOT NULL, to_email TEXT);"
                                           "CREATE TABLE site_pages (id INTEGER PRIMARY KEY NOT NULL);");
    storetest::RecordingNotice notice;
    auto config = startAndLoad(notice);
    ASSERT_TRUE(config);
    EXPECT_EQ(columnCount("email_queue"), 3);
    EXPECT_EQ(notice.shows, 1);
    // site_pages existed, so the page texts were not touched.
    EXPECT_EQ(storetest::queryText(env.personalFile(), "SELECT last_diff FROM site WHERE id=3;"), "diff3");
}

} // namespace
