// Start-up of the configuration: the data-file search with its migration, the open, and the
// failures that end the start with a box and a non-zero status.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "StoreTestSupport.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/StoreFiles.h"
#include "app/store/TemplateDataFile.h"

using storetest::StoreEnv;

namespace {

// Each test lays files out under temporary folders, runs the start and then judges it by the
// returned configuration, the bytes and modes left on disk, and the message boxes recorded on the
// way. Most go through StoreEnv, whose start() gives back a configuration that tests false on
// failure and passes a status out through its pointer. Tests of a single step build a
// Configuration on chosen folders and call that step directly. What is on disk before the start
// decides the outcome, so the preparation must come first in every test.
TEST(ConfigurationStartup, FirstRunCopiesTemplatePrivately)
{
    StoreEnv env;
    const std::string templateBytes = hwtest::readFile(env.templateFile());
    auto config = env.start();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFilePath, env.personalFile());
    EXPECT_TRUE(config->dbOpen);
    EXPECT_EQ(hwtest::readFile(env.personalFile()), templateBytes);
    EXPECT_EQ(hwtest::readFile(env.templateFile()), templateBytes);
    EXPECT_EQ(storetest::fileMode(env.personalFile()), 0600);
    EXPECT_EQ(storetest::fileMode(env.appData() + "Harrowick"), 0700);
    EXPECT_TRUE(env.boxes().empty());
    // The copy equals the template byte for byte even while the database is open, so this page
    // size comes from the template itself and the open has written nothing to the file.
    EXPECT_EQ(config->db->execScalar("PRAGMA page_size;"), kDataFilePageSize);
    EXPECT_EQ(config->Pref.debug_log, 0);
    EXPECT_EQ(config->Pref.log_file, env.appData() + "Harrowick/hrwick.txt");
    EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
}

TEST(ConfigurationStartup, OlderProductFolderAndFileAreTakenOver)
{
    StoreEnv env;
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Lintwell"));
    // The wider mode matters: without it, the 0700 check below could pass although the start had
    // never narrowed the folder's rights.
    ASSERT_EQ(chmod((env.appData() + "Lintwell").c_str(), 0755), 0); // as the older product left it
    storetest::execSql(env.appData() + "Lintwell/lintwell.dat", "CREATE TABLE marker (a); INSERT INTO marker VALUES (7);");
    const std::string oldBytes = hwtest::readFile(env.appData() + "Lintwell/lintwell.dat");
    auto config = env.start();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFilePath, env.personalFile());
    EXPECT_EQ(hwtest::readFile(env.personalFile()), oldBytes);
    EXPECT_EQ(config->db->execScalar("PRAGMA page_size;"), 4096); // a file made before keeps its own
    // Both old names must be gone. A start that copied the file, or renamed the folder but not the
    // file in it, would fail one of these two checks.
    EXPECT_FALSE(folderExists(env.appData() + "Lintwell"));
    EXPECT_FALSE(fileExists(env.appData() + "Harrowick/lintwell.dat"));
    EXPECT_EQ(storetest::fileMode(env.personalFile()), 0600);
    EXPECT_EQ(storetest::fileMode(env.appData() + "Harrowick"), 0700);
    EXPECT_TRUE(env.boxes().empty());
}

TEST(ConfigurationStartup, EveryConnectionKeepsCommitsThroughAPowerCut)
{
    StoreEnv env;
    auto config = env.start();
    ASSERT_TRUE(config);
    // Bytes 48 to 51 of the file header: the stored default cache size.
    const std::string headerBefore = hwtest::readFile(env.personalFile()).substr(48, 4);
    ASSERT_TRUE(config->loadPreferences());
    // SQLite keeps these settings per connection, not in the file, so each open must make them
    // again. The first pass checks the connection from the start and then reopens, and the second
    // pass checks the reopened one.
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection == 0 ? "start-up connection" : "reopened connection");
        EXPECT_EQ(config->db->execScalar("PRAGMA synchronous;"), 2); // FULL
        {
            // The inner block ends the query before DB_Close, since SQLite refuses to close a
            // connection that still has an unfinished statement. The text from fieldValue is also
            // valid only while the query lives.
            CppSQLite3Query mode = config->db->execQuery("PRAGMA journal_mode;");
            EXPECT_STREQ(mode.fieldValue(0), "delete"); // the rollback journal
        }
        EXPECT_EQ(config->db->execScalar("PRAGMA temp_store;"), 2);
        // A negative value counts KiB: 20000 KiB is 5000 pages of 4096 bytes. A positive value
        // would count pages, and the memory used would change with the page size.
        EXPECT_EQ(config->db->execScalar("PRAGMA cache_size;"), -20000); // in KiB, whatever the page size
        // As the busy retry of the page writes does.
        config->DB_Close();
        ASSERT_TRUE(config->DB_Open(false));
    }
    EXPECT_EQ(hwtest::readFile(env.personalFile()).substr(48, 4), headerBefore);
}

TEST(ConfigurationStartup, OlderFolderBesidePersonalFolderWarnsAndChangesNothing)
{
    StoreEnv env;
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Lintwell"));
    // The new folder exists but holds no data file. POSIX rename() may replace an empty folder, so
    // the refusal expected here is a rule of the start-up and not something the file system
    // guarantees.
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
    ASSERT_TRUE(hwtest::writeFile(env.appData() + "Lintwell/lintwell.dat", "old data"));
    int status = 0;
    EXPECT_FALSE(env.start(&status));
    EXPECT_NE(status, 0);
    // This has to be an ASSERT, because the next line indexes the list and would read past its end
    // if no box had been shown.
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0], "Could not rename " + env.appData() + "Lintwell/\nto\n" + env.appData() +
                                     "Harrowick/\n\nPlease re-install Harrowick");
    EXPECT_EQ(env.boxes()[0].caption, "Harrowick Warning");
    EXPECT_EQ(hwtest::readFile(env.appData() + "Lintwell/lintwell.dat"), "old data");
    EXPECT_FALSE(fileExists(env.personalFile()));
}

TEST(ConfigurationStartup, PersonalFileWinsAndOlderFileStays)
{
    StoreEnv env;
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Lintwell"));
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
    ASSERT_TRUE(hwtest::writeFile(env.appData() + "Lintwell/lintwell.dat", "old data"));
    ASSERT_TRUE(copyFileNoReplace(env.templateFile(), env.personalFile()));
    // With this copy there are three candidates at once: the older product's file, the personal
    // one and one in the program folder.
    ASSERT_TRUE(copyFileNoReplace(env.templateFile(), env.program() + "hrwick.dat"));
    auto config = env.start();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFilePath, env.personalFile());
    EXPECT_EQ(hwtest::readFile(env.appData() + "Lintwell/lintwell.dat"), "old data");
}

TEST(ConfigurationStartup, MissingTemplateWarnsAndFails)
{
    struct Case {
        bool withAppData;
        const char* ending;
    };
    for (const Case& c : {Case{true, "re-install Harrowick"}, Case{false, "re-install Harrowick."}}) {
        SCOPED_TRACE(c.withAppData);
        // The first argument leaves the template out, and the second decides whether there is a
        // per-user folder. The expected texts differ only in the final full stop.
        StoreEnv env(false, c.withAppData);
        int status = 0;
        EXPECT_FALSE(env.start(&status));
        EXPECT_NE(status, 0);
        ASSERT_EQ(env.boxTexts().size(), 1u);
        EXPECT_EQ(env.boxTexts()[0], "Error opening database. Default database '" + env.templateFile() +
                                         "' does not exist. Please " + c.ending);
    }
}

TEST(ConfigurationStartup, WithoutAppDataTheProgramFolderIsUsed)
{
    StoreEnv env(true, false);
    auto config = env.start();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFilePath, env.program() + "hrwick.dat");
    EXPECT_EQ(storetest::fileMode(config->dataFilePath), 0600);
}

TEST(ConfigurationStartup, UnusablePersonalFolderFallsBackToProgramFolder)
{
    StoreEnv env;
    // A file where the per-user folder should be: the folder can be neither found nor made.
    ASSERT_TRUE(createPrivateFolder(env.appData()));
    ASSERT_TRUE(hwtest::writeFile(env.appData() + "Harrowick", "in the way"));
    auto config = env.start();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFilePath, env.program() + "hrwick.dat");
    EXPECT_EQ(hwtest::readFile(env.appData() + "Harrowick"), "in the way");
    EXPECT_TRUE(env.boxes().empty());
}

TEST(ConfigurationStartup, FileThatIsNoDatabaseFailsAndStaysUnchanged)
{
    StoreEnv env;
    ASSERT_TRUE(createPrivateFolder(env.appData() + "Harrowick"));
    std::string junk(3000, 'x');
    junk.replace(0, 10, "not sqlite");
    ASSERT_TRUE(hwtest::writeFile(env.personalFile(), junk));
    int status = 0;
    auto config = env.start(&status);
    // SQLite reads the file header only on first access, so the error may appear in the start or
    // later in loadPreferences. Either is accepted, but together they must show exactly one box.
    bool started = config && config->loadPreferences();
    EXPECT_FALSE(started);
    ASSERT_EQ(env.boxTexts().size(), 1u);
    // rfind with position 0 tests for a prefix. 26 is SQLITE_NOTADB, and SQLite's own wording
    // after it is left open.
    EXPECT_EQ(env.boxTexts()[0].rfind("Error loading database definition.\n\n26 - ", 0), 0u) << env.boxTexts()[0];
    // Closes the connection first, so that the comparison also covers anything written on closing.
    config.reset();
    EXPECT_EQ(hwtest::readFile(env.personalFile()), junk);
}

TEST(ConfigurationStartup, OpenFailureIsSilentOnlyWhenAsked)
{
    StoreEnv env;
    Configuration config(env.folders());
    // SQLite creates a missing file but not a missing folder, so the open fails with code 14.
    config.dataFilePath = env.appData() + "missing/folder/hrwick.dat";
    EXPECT_FALSE(config.DB_Open(false));
    EXPECT_TRUE(env.boxes().empty());
    EXPECT_NE(config.db, nullptr); // the unopened object stays until the next close
    config.DB_Close();
    EXPECT_EQ(config.db, nullptr);
    EXPECT_FALSE(config.DB_Open(true));
    ASSERT_EQ(env.boxTexts().size(), 1u);
    EXPECT_EQ(env.boxTexts()[0], "Could not open database '" + config.dataFilePath +
                                     "'\n\n14 - SQLITE_CANTOPEN[14]: unable to open database file");
}

TEST(ConfigurationStartup, NonAsciiFolderOpens)
{
    hwtest::TempHome home;
    // The escapes are the UTF-8 bytes of ä and €. A hex escape swallows every hex digit after it,
    // so a following letter from a to f would need a split string; the "t" here ends it.
    StoreFolders folders{home.path() + "/D\xC3\xA4ten \xE2\x82\xAC/", home.path() + "/"};
    ASSERT_TRUE(hwtest::writeFile(folders.programFolder + "hrwick.def",
                                  hwtest::readFile(std::string(HW_DATA_DIR) + "/hrwick.def")));
    Configuration config(folders);
    ASSERT_EQ(config.startUp(), 0);
    EXPECT_TRUE(config.dbOpen);
    EXPECT_TRUE(config.loadPreferences());
    EXPECT_TRUE(fileExists(folders.appDataFolder + "Harrowick/hrwick.dat"));
}

TEST(ConfigurationStartup, StartupFunctionReportsFailureStatus)
{
    hwtest::TempHome home;
    platform::RecordingMessageSink sink;
    // Declared after the sink, so it is destroyed first and the sink outlives its registration.
    platform::ScopedMessageSink scoped(&sink);
    int status = 0;
    // The test program's folder holds no template, so the start ends with a box and a status.
    auto config = startConfiguration(&status);
    EXPECT_FALSE(config);
    EXPECT_EQ(cfg, nullptr);
    EXPECT_NE(status, 0);
    EXPECT_EQ(sink.boxes().size(), 1u);
}

TEST(ConfigurationStartup, HomeLinkGivesHomeAndAffiliateText)
{
    struct Case {
        const char* file;
        const char* home;
        const char* affiliate;
    };
    // The first address wins, whether its key is written URL or url, and the affiliate text runs
    // from "AID=" to the end of that address, so "&x=1" stays in it. In the second case the first
    // address has no such part, and the aid=3 of the later line must not be picked up. A file with
    // no address gives the built-in prefix.
    const Case cases[] = {
        {"[InternetShortcut]\r\nURL=http://example.test/?AID=12&x=1\r\nurl=http://second.test/?aid=9\r\n",
         "http://example.test/?AID=12&x=1", "AID=12&x=1"},
        {"[InternetShortcut]\nurl=http://example.test/\nurl=http://x.test/?aid=3\n", "http://example.test/", ""},
        {"no address here\n", HW_HOME_SITE_PREFIX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        StoreEnv env;
        ASSERT_TRUE(hwtest::writeFile(env.program() + "hrwick-home.url", c.file));
        Configuration config(env.folders());
        EXPECT_EQ(config.readHomeLink(), c.home);
        // Filled in by readHomeLink, so it can be checked only after that call.
        EXPECT_EQ(config.affiliateID, c.affiliate);
    }
}

} // namespace
