// The schema check: a data file of an earlier version gets every missing table and column, its
// page texts move to site_pages, and a second start changes nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include "StoreTestSupport.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/StoreFiles.h"
#include "app/store/TrackedSite.h"

using storetest::StoreEnv;

namespace {

class ConfigurationSchemaTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
        storetest::execSql(env.personalFile(), storetest::earlyVersionSql());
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

TEST(ConfigurationSchema, TemplateGivesNewSitesThePartInChecksAnUpgradeGivesThem)
{
    // A first start (the template) and an earlier version's file (the column's upgrade default)
    // agree: a new site takes part in scheduled and batch checks.
    StoreEnv fresh;
    auto config = fresh.start();
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->loadPreferences());
    EXPECT_TRUE(config->Pref.default_site_enabled);
    TrackedSite site;
    site.enabled = false;
    config->setNewSiteDefaults(&site);
    EXPECT_TRUE(site.enabled);

    StoreEnv upgraded;
    ASSERT_TRUE(createPrivateFolder(upgraded.appData() + "Harrowick"));
    storetest::execSql(upgraded.personalFile(), storetest::earlyVersionSql());
    auto old = upgraded.start();
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->loadPreferences());
    EXPECT_EQ(old->Pref.default_site_enabled, config->Pref.default_site_enabled);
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

TEST_F(ConfigurationSchemaTest, EveryMissingColumnIsAddedWhateverElseIsThere)
{
    // Files that earlier starts left half-upgraded: a group's first column without the rest, a
    // later column without the first, a name that occurs inside another column's name.
    struct Case {
        const char* name;
        const char* sql;
        std::vector<const char*> mustExist;
    } cases[] = {
        {"probe without the rest of its group", "ALTER TABLE preferences ADD COLUMN smtp_ehlo INTEGER;",
         {"smtp_timeout", "smtp_spa"}},
        {"later column without the probe", "ALTER TABLE site ADD COLUMN parent_id INTEGER;",
         {"follow_links", "links", "notify_on_removed_link"}},
        {"name inside another name", "ALTER TABLE site ADD COLUMN follow_links_max_depth INTEGER;",
         {"follow_links", "links", "parent_id"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.clearBoxes();
        ASSERT_EQ(unlink(env.personalFile().c_str()), 0);
        storetest::execSql(env.personalFile(), storetest::earlyVersionSql() + c.sql);
        storetest::RecordingNotice notice;
        auto config = startAndLoad(notice);
        ASSERT_TRUE(config);
        EXPECT_TRUE(env.boxTexts().empty()) << env.boxTexts()[0];
        EXPECT_EQ(columnCount("preferences"), 1 + PREFERENCE_COLUMN_COUNT + 6);
        EXPECT_EQ(columnCount("site"), SITE_COLUMN_COUNT + 4);
        for (const char* column : c.mustExist) {
            EXPECT_EQ(storetest::queryText(env.personalFile(), std::string("SELECT count(*) FROM (SELECT name FROM "
                                                                           "pragma_table_info('preferences') UNION ALL "
                                                                           "SELECT name FROM pragma_table_info('site')) "
                                                                           "WHERE name='") +
                                                                   column + "';"),
                      "1")
                << column;
        }
        // The sites load: every column the reader names is there.
        EXPECT_TRUE(config->loadSites());
        EXPECT_EQ(config->siteById.size(), 2u);
    }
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
