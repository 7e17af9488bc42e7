// The export-file importer against a real data file: the round trip through the store's export,
// the merge rules, failures mid-file, and hostile files.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ImportTestSupport.h"
#include "common/FollowedSites.h"
#include "app/control/SiteEditorState.h"
#include "app/store/SiteRow.h"
#include "app/util/TextUtils.h"

namespace importtest {
namespace {

// A second data file to build export fixtures in.
class SourceStore {
public:
    // Builds a working store by hand: a fresh data file opened through the database wrapper, with
    // the schema run before anything is inserted. The folders and the file path lie in this
    // object's own directory, so the source shares no rows, ids or lists with the fixture's
    // `config`.
    SourceStore() : path(dir.file("source.dat"))
    {
        config = std::make_unique<Configuration>(StoreFolders{dir.path() + "/", dir.path() + "/"});
        config->dataFilePath = path;
        config->db = std::make_unique<CppSQLite3DB>();
        config->db->open(path.c_str());
        config->db->execDML(sitestoretest::schemaSql().c_str());
    }
    // The row is inserted before the schedule joins the list, and callers read `id` from the
    // returned object afterwards. The list takes the raw pointer, and nothing in this class
    // deletes it. The expectation is not fatal, so after a refused insert the schedule is still
    // linked and the test goes on to fail.
    Schedule* addSchedule(const std::string& name, int type)
    {
        auto* s = new Schedule;
        s->name = name;
        s->type = type;
        s->hours = 3;
        s->minutes = 45;
        s->day_of_week = 5;
        s->enabled = false;
        EXPECT_TRUE(config->DB_insertScheduleInTransaction(s));
        s->next = config->scheduleList;
        config->scheduleList = s;
        return s;
    }
    // Takes the site over: the row is inserted while the unique pointer still owns it, then the
    // raw pointer goes to the head of the list. The list therefore runs from the last site added
    // to the first. The returned pointer is that list entry, so a caller may read its `id` but
    // must not delete it.
    TrackedSite* add(std::unique_ptr<TrackedSite> site)
    {
        EXPECT_TRUE(config->DB_insertSite(site.get()));
        TrackedSite* raw = site.release();
        raw->next = config->siteList;
        config->siteList = raw;
        return raw;
    }
    // The defaults are set first so that whatever a test assigns afterwards stands. The site is in
    // neither the data file nor the list until it is passed to `add`.
    std::unique_ptr<TrackedSite> newSite(const std::string& url)
    {
        auto site = std::make_unique<TrackedSite>();
        config->setNewSiteDefaults(site.get());
        site->url = url;
        return site;
    }

    // The order of these members matters: `path` is computed from `dir`, so `dir` must be
    // constructed first, and `config`, declared last, is destroyed while the directory object
    // still exists.
    hwtest::TempDir dir;
    std::string path;
    std::unique_ptr<Configuration> config;
};

// The columns of a site that the export carries, by name (ids and references left out).
std::map<std::string, std::string> exportedColumns(const TrackedSite& site)
{
    // These columns would make the comparison fail or mean nothing between two data files. The
    // schedule and parent references hold ids that each file hands out for itself, so the round
    // trip test checks those two through the name and the URL they lead to.
    static const std::set<std::string> skipped = {
        "default_schedule_id", "parent_id", "error_status", "last_downloaded_hash",
        "follow_links_use_parent_settings", "links", "notify_on_new_link", "notify_on_removed_link"};
    // The filter returns true for a column to keep. The prefix is 13 characters with its last
    // underscore, so `follow_links` itself, at 12, does not match and is compared in each mode.
    // With mode 0, `follow_links_blacklist` is dropped while `follow_links_max_depth` stays.
    return siteColumns(site, [&site](const std::string& name) {
        // Written only for a site that follows links, but for its depth.
        const bool linkSetting = name.compare(0, 13, "follow_links_") == 0 && name != "follow_links_max_depth";
        return !skipped.count(name) && !(site.follow_links == 0 && linkSetting);
    });
}

// Returns null when no entry has the id, which the tests use to tell a real shared schedule from a
// dangling reference. Entries marked `deleted` are not passed over, so a caller that cares must
// look at the flag itself.
const Schedule* scheduleById(const Configuration& config, int id)
{
    for (const Schedule* s = config.scheduleList; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

// Works with two stores at once: `source` is written and exported, and the base fixture's `config`
// receives the import. A check that reads the wrong one would compare a store with itself.
class RoundTripTest : public ImportTest {
protected:
    // Five sites through the store, follow-links modes 0 to 4, then the store's export.
    std::string buildExport()
    {
        // The schedules come before the sites because the site of mode 1 needs the id this insert
        // yields. Their names hold ampersands, angle brackets, quotes, a percent sign and a plus,
        // which must survive both the XML escaping and the percent encoding.
        Schedule* nightly = source.addSchedule("Nightly & <late> 100% +1", 3);
        source.addSchedule("Weekly \"quoted\" 'single'", 0);
        // The literal `%25` shows a decoding done once too often: the text would come back as `50%
        // off`. The rest covers a plus sign, markup characters, both kinds of quote, line ends, a
        // leading space and UTF-8 sequences of two and three bytes.
        const char* const notes = "50%25 off + & < \"q\" 'x'\r\nline two\r\n 0 caf\xC3\xA9 \xE2\x9C\x93";
        TrackedSite* parent = nullptr;
        // Values vary with the mode so that a column swapped with another, or a site mixed up with
        // its neighbour, shows up. Mode 3, for instance, gives group `News\Local`, unread, 21
        // minutes, hour 20, day of month 27 and not enabled.
        for (int mode = 0; mode <= 4; ++mode) {
            auto site = source.newSite("http://example.test/p" + std::to_string(mode) + "?a=1&b=<2>");
            site->name = mode == 0 ? "0" : "Caf\xC3\xA9 \xE2\x80\x93 " + std::to_string(mode);
            site->site_group = mode % 2 ? "News\\Local" : "Other";
            site->notes = notes;
            site->unread = mode % 2 == 1;
            // Only the site of mode 1 refers to a shared schedule. The others hold 0, which stands
            // for the site's own schedule.
            site->default_schedule_id = mode == 1 ? nightly->id : 0;
            site->schedule_type = mode % 5;
            site->schedule_minutes = mode * 7;
            site->schedule_hours = 23 - mode;
            site->schedule_day_of_week = mode;
            site->schedule_day_of_month = 30 - mode;
            site->time_last_checked_local = 1700000100 + mode;
            site->time_last_updated_local = 1700000200;
            site->time_last_viewed_local = 1700000300;
            site->time_last_checked_schedule = 1700000400;
            site->time_created = 1690000000 + mode;
            site->auth_url = "https://example.test/login?u=%25x";
            site->auth_http_username = "user+name";
            site->auth_http_password = "p&ss<word>\"";
            site->auth_http_post_data = "a=1&b=2%20";
            site->forced_encoding = "iso-8859-1";
            site->error_alert = mode == 2;
            site->error_message = "HTTP 404 <Not Found>";
            site->extra1 = "0";
            site->url_post_data = "q=caf\xC3\xA9";
            site->enabled = mode != 3;
            site->num_checks = 100 + mode;
            site->num_views = 7;
            site->num_updates = 3;
            site->popups_allowed = mode % 3;
            site->removed_text_only_alert = true;
            site->remove_javascript_all = mode == 4;
            site->remove_javascript_by_keyword = mode != 4;
            site->followup = true;
            site->show_removed_text = true;
            site->text_removed_not_tracked = mode == 1;
            site->notify_by_email = true;
            site->email_custom_options = true;
            site->email_to_address = "to@example.test";
            site->email_to_name = "T\xC3\xB6 & Co";
            site->email_from_address = "from@example.test";
            site->email_from_name = "From <Me>";
            site->email_subject = "Changed: %name%";
            site->email_custom_body = "Body\r\nline + 100%";
            site->email_content_type = 1;
            site->email_attach_old_version = true;
            site->email_attach_new_version_with_changes = true;
            site->save_to_disk = true;
            site->save_custom_options = true;
            site->save_folder = "/home/u/saved pages";
            site->save_changes_filename = "changes-%date%.html";
            site->save_errors_filename = "errors.html";
            site->save_mark_site_as_read_after_save = true;
            site->follow_links = mode;
            site->follow_links_max_depth = 5;
            site->follow_links_curr_depth = 2;
            // Mode 0 leaves both lists unassigned. The other modes give a blacklist whose second
            // entry has a space, a plus and a percent sign, and a whitelist that is assigned but
            // has no entries, so that the empty case makes the trip too.
            if (mode != 0) {
                site->follow_links_blacklist = std::vector<std::string>{"ads", "a b+c%"};
                site->follow_links_whitelist = std::vector<std::string>{};
            }
            site->ignore_individual_changes_wordcount = 4;
            site->ignore_entire_changes_wordcount = 9;
            // One pair has an empty second text and one an empty match string. Both must come back
            // as entries in their places, because the test compares the whole vector, order
            // included.
            site->must_match = {{"price: \\d+%", "first & <one>"}, {"b+", ""}, {"", "empty"}};
            site->must_not_match = {{"ad.*", "noise"}};
            // The site of mode 0 is added first and has its id by the time the next is built, so
            // modes 1 to 4 become its children. Site ids are strings while `parent_id` is a
            // number, hence the conversion.
            if (parent)
                site->parent_id = std::stoi(parent->id);
            TrackedSite* added = source.add(std::move(site));
            if (mode == 0)
                parent = added;
        }
        const std::string file = source.dir.file("export.xml");
        EXPECT_TRUE(source.config->exportSites(file));
        return hwtest::readFile(file);
    }

    SourceStore source;
};

TEST_F(RoundTripTest, EveryExportedColumnComesBack)
{
    const std::string text = buildExport();
    // Makes sure the export really carries the mode. Without the tag, the sites of modes 2 to 4
    // would come back as plain followers, and the failure would seem to be the importer's.
    ASSERT_NE(text.find("<followLinksMode>3</followLinksMode>"), std::string::npos);
    const ImportSummary summary = importText(text);
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
    EXPECT_EQ(summary.newSites, 5);
    EXPECT_EQ(summary.duplicates, 0);
    EXPECT_TRUE(boxTexts().empty());

    // Counts the sites compared, since a loop over an empty source list would otherwise pass
    // without checking anything.
    int compared = 0;
    for (const TrackedSite* original = source.config->siteList; original; original = original->next) {
        const TrackedSite* copy = find(original->url);
        ASSERT_NE(copy, nullptr) << original->url;
        EXPECT_EQ(exportedColumns(*copy), exportedColumns(*original)) << original->url;
        EXPECT_EQ(copy->must_match, original->must_match);
        // Ids may differ between the two stores, so the reference is followed on each side and the
        // names are compared. A site with its own schedule must come back with 0, not with some
        // local id.
        if (original->default_schedule_id != 0) {
            const Schedule* mine = scheduleById(*config, copy->default_schedule_id);
            ASSERT_NE(mine, nullptr);
            EXPECT_EQ(mine->name, scheduleById(*source.config, original->default_schedule_id)->name);
        } else {
            EXPECT_EQ(copy->default_schedule_id, 0);
        }
        if (original->parent_id != 0) {
            const TrackedSite* parent = config->findSiteById(std::to_string(copy->parent_id));
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->url, source.config->findSiteById(std::to_string(original->parent_id))->url);
        } else {
            EXPECT_EQ(copy->parent_id, 0);
        }
        ++compared;
    }
    EXPECT_EQ(compared, 5);
    // Goes through the source's schedules rather than the sites, so it also covers the weekly one,
    // which no site refers to: a schedule must be imported even when nothing uses it. Matching is
    // by name because the ids are not kept.
    for (const Schedule* s = source.config->scheduleList; s; s = s->next) {
        const Schedule* mine = nullptr;
        for (const Schedule* m = config->scheduleList; m; m = m->next)
            if (m->name == s->name)
                mine = m;
        ASSERT_NE(mine, nullptr) << s->name;
        EXPECT_EQ(std::tie(mine->type, mine->hours, mine->minutes, mine->day_of_week, mine->day_of_month, mine->enabled),
                  std::tie(s->type, s->hours, s->minutes, s->day_of_week, s->day_of_month, s->enabled));
    }
    // The importer changes the objects in memory and the rows in the file separately. Comparing
    // the two dumps catches a value that reached one and not the other, which would otherwise show
    // only after the data file is loaded again.
    EXPECT_EQ(memoryDump(), fileDump());
    // Group keys end with a backslash, so a site in `News\Local` is listed under `News\Local\`.
    EXPECT_EQ(config->groupList.count("News\\Local\\"), 1u);
    // The unread sites are those with an odd mode, 1 and 3, hence two ids.
    EXPECT_EQ(config->unreadSiteIds.size(), 2u);
}

TEST_F(RoundTripTest, LinkDepthComesBackWhetherOrNotTheSiteFollowsLinks)
{
    // The editor keeps the depth of a site whose Follow Links box is unticked, and shows it when
    // the box is ticked again. A depth the editor never gives (0, left by older imports) comes
    // back as the depth of a site added in the editor.
    const struct {
        int followLinks;
        int depth;
        int expected;
    } rows[] = {{0, 3, 3}, {0, 7, 7}, {2, 3, 3}, {2, 7, 7}, {4, 99, 99}, {0, 0, 3}};
    // Each row becomes a site of its own, numbered by its index, so the second loop can find it
    // again by URL. Row 5 is the one whose depth changes on the way: 0 goes out and 3 comes back.
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto site = source.newSite("http://depth" + std::to_string(i) + ".test/");
        site->site_group = "G";
        site->follow_links = rows[i].followLinks;
        site->follow_links_max_depth = rows[i].depth;
        source.add(std::move(site));
    }
    const std::string file = source.dir.file("export.xml");
    ASSERT_TRUE(source.config->exportSites(file));
    ASSERT_EQ(importText(hwtest::readFile(file)).newSites, int(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("follow_links " + std::to_string(rows[i].followLinks) + ", depth " +
                     std::to_string(rows[i].depth));
        TrackedSite* copy = find("http://depth" + std::to_string(i) + ".test/");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->follow_links, rows[i].followLinks);
        EXPECT_EQ(copy->follow_links_max_depth, rows[i].expected);
        // Opened in the site editor, Follow Links ticked and OK pressed: accepted, depth kept.
        siteeditor::SiteEditorState state;
        // Ticking Follow Links goes through the editor's own check, so a depth the editor would
        // refuse fails here even if the import stored it. The form's final values are handed back
        // in `state` for the next step.
        const siteeditor::Refusal refusal =
            editorOkOf(*copy, *config, [](siteeditor::SiteEditorState& f) { f.followLinks = true; }, &state);
        EXPECT_TRUE(refusal.ok) << refusal.message;
        // The form is applied to a copy. Writing it to the tracked site would change memory
        // without the data file, and the comparison of the two dumps at the end would fail.
        TrackedSite stored(*copy);
        siteeditor::formToSite(state, &stored);
        EXPECT_EQ(stored.follow_links_max_depth, rows[i].expected);
    }
    EXPECT_EQ(memoryDump(), fileDump());
}

// Covers export files that have the yes-or-no follow flag but no mode tag. The flag cannot tell
// the modes apart, so a site that had mode 3 comes back as 1, while mode 0 stays 0.
TEST_F(RoundTripTest, FileWithoutModeReadsTheFlag)
{
    std::string text = buildExport();
    std::string stripped;
    size_t start = 0;
    // Rebuilds the export without the lines that hold the mode tag. Each line is copied with its
    // two line-end characters, so the rest of the text stays as the exporter wrote it.
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start + 2);
        if (line.find("followLinksMode") == std::string::npos)
            stripped += line;
        start = end + 2;
    }
    ASSERT_EQ(stripped.find("followLinksMode"), std::string::npos);
    importText(stripped);
    for (int mode = 0; mode <= 4; ++mode) {
        const TrackedSite* site = find("http://example.test/p" + std::to_string(mode) + "?a=1&b=<2>");
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->follow_links, mode == 0 ? 0 : 1) << mode;
    }
}

TEST_F(ImportTest, SchedulesMapByLiveName)
{
    Schedule* same = addSchedule("Same");
    Schedule* gone = addSchedule("Gone");
    Schedule* keep = addSchedule("Keep");
    gone->deleted = true; // deleted after Keep was made, so no id is handed out twice
    ASSERT_TRUE(config->deleteSchedule(gone->id));
    // Four cases of a file id meeting a local one: 9 is `Same` under another number, `Keep` has
    // the same number in both, 40 is a name not known here, and the last reuses the number and
    // name of a schedule deleted locally.
    const std::string schedules =
        scheduleXml(9, "Same") + scheduleXml(keep->id, "Keep") + scheduleXml(40, "Fresh") + scheduleXml(gone->id, "Gone");
    // The sites from `e` on carry 75 minutes, which is no minute of an hour. With a daily schedule
    // of the site's own it must become 0. As an interval in minutes it is valid and stays, as it
    // does for `g`, which is on a shared schedule. Site `h` names an id the file does not list, so
    // it is treated like `e`.
    const std::string sites = siteXml("a.test", "<scheduleId>9</scheduleId>") +
        siteXml("b.test", "<scheduleId>" + std::to_string(keep->id) + "</scheduleId>") +
        siteXml("c.test", "<scheduleId>40</scheduleId>") +
        siteXml("d.test", "<scheduleId>" + std::to_string(gone->id) + "</scheduleId>") +
        siteXml("e.test", "<scheduleType>daily</scheduleType><scheduleMinutes>75</scheduleMinutes>") +
        siteXml("f.test", "<scheduleType>minutes</scheduleType><scheduleMinutes>75</scheduleMinutes>") +
        siteXml("g.test", "<scheduleId>9</scheduleId><scheduleType>daily</scheduleType><scheduleMinutes>75</scheduleMinutes>") +
        siteXml("h.test", "<scheduleId>77</scheduleId><scheduleType>daily</scheduleType><scheduleMinutes>75</scheduleMinutes>");
    importText(exportFile(schedules, sites));

    EXPECT_EQ(find("http://a.test")->default_schedule_id, same->id);
    EXPECT_EQ(same->type, 2); // the local schedule keeps its settings
    EXPECT_EQ(find("http://b.test")->default_schedule_id, keep->id);
    const Schedule* fresh = scheduleById(*config, find("http://c.test")->default_schedule_id);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name, "Fresh");
    EXPECT_EQ(fresh->type, 3);
    // A deleted schedule does not count as a match by name, so the import makes a new one. The
    // pointer comparison proves that the reference does not lead to the old object, which a check
    // of the name alone would miss.
    const Schedule* revived = scheduleById(*config, find("http://d.test")->default_schedule_id);
    ASSERT_NE(revived, nullptr);
    EXPECT_NE(revived, gone);
    EXPECT_EQ(revived->name, "Gone");
    EXPECT_FALSE(revived->deleted);
    EXPECT_EQ(find("http://e.test")->default_schedule_id, 0);
    EXPECT_EQ(find("http://e.test")->schedule_minutes, 0);
    EXPECT_EQ(find("http://f.test")->schedule_minutes, 75);
    EXPECT_EQ(find("http://g.test")->schedule_minutes, 75);
    EXPECT_EQ(find("http://h.test")->default_schedule_id, 0); // not in the file's list: its own schedule
    EXPECT_EQ(find("http://h.test")->schedule_minutes, 0);
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ImportTest, UnmappedScheduleIdsTakeTheSitesOwnSchedule)
{
    // The store's export fixture: "Parent" names schedule 2 and "Stepchild" 99, neither of which
    // stands in the file's schedule list. This data file has schedules 1 to 3 of its own, so an id
    // taken as read would put those sites on a stranger's schedule.
    for (const char* name : {"Mine one", "Mine two", "Mine three"})
        addSchedule(name);
    // The test proves nothing unless a local schedule 2 exists: that is the id `Parent` would
    // wrongly land on if the file's number were used without mapping.
    ASSERT_NE(scheduleById(*config, 2), nullptr);
    const std::string text = hwtest::readFile(HW_SOURCE_DIR "/tests/app/store/fixtures/site-export.xml");
    ASSERT_FALSE(text.empty());
    const ImportSummary summary = importText(text);
    ASSERT_EQ(summary.outcome, ImportRun::Outcome::Committed);

    const struct {
        const char* url;
        const char* schedule; // the shared schedule's name; null: the site's own schedule
        int type;
        int minutes;
    } rows[] = {
        {"http://example.test/a b?x=1&y=<2>", "Nightly & <late> 100% +1", 2, 30},
        {"http://parent.test/list?page=1&sort=<new>", nullptr, 1, 0},
        {"http://stepchild.test/", nullptr, 2, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const TrackedSite* site = find(row.url);
        ASSERT_NE(site, nullptr);
        if (row.schedule) {
            const Schedule* shared = scheduleById(*config, site->default_schedule_id);
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(shared->name, row.schedule);
        } else {
            EXPECT_EQ(site->default_schedule_id, 0);
        }
        EXPECT_EQ(site->schedule_type, row.type);
        EXPECT_EQ(site->schedule_minutes, row.minutes);
    }
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ImportTest, SecondRunStartsWithEmptyMaps)
{
    importText(exportFile(scheduleXml(9, "Nine"), siteXml("a.test", "<scheduleId>9</scheduleId>")));
    const int mapped = find("http://a.test")->default_schedule_id;
    // The local id must differ from 9. Otherwise a reference that was mapped and one copied
    // unchanged from the file would look the same.
    ASSERT_NE(mapped, 9);
    ImportUpdateOptions options;
    options.schedule = true;
    // This file lists no schedules but still refers to 9. `A.TEST` differs from the tracked
    // `a.test` only in case and counts as its duplicate. With the schedule option ticked its
    // reference is overwritten, so the site moves from the mapped schedule to 0.
    const ImportSummary second = importText(
        exportFile("", siteXml("b.test", "<scheduleId>9</scheduleId><parentURL>http://later.test</parentURL>") +
                           siteXml("A.TEST", "<scheduleId>9</scheduleId>")),
        options);
    EXPECT_EQ(second.newSites, 1);
    EXPECT_EQ(second.duplicates, 1);
    // The first run's mapping of 9 is gone: 9 names no schedule of this file.
    EXPECT_EQ(find("http://b.test")->default_schedule_id, 0);
    EXPECT_EQ(find("http://a.test")->default_schedule_id, 0);
    EXPECT_EQ(find("http://b.test")->parent_id, 0);
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ImportTest, UpdateOptionsCopyOnlyTheirGroups)
{
    // Each row imports one file site onto its own tracked site with the named boxes ticked.
    struct Row {
        const char* name;
        ImportUpdateOptions options;
    };
    // The flags are positional, in the order group, schedule, notes, change settings, match
    // strings, advanced settings. A new member placed among them in `ImportUpdateOptions` would
    // shift the meaning of the rows below.
    auto opts = [](bool g, bool s, bool n, bool c, bool m, bool a) { return ImportUpdateOptions{g, s, n, c, m, a}; };
    const Row rows[] = {
        {"none", opts(0, 0, 0, 0, 0, 0)},     {"group", opts(1, 0, 0, 0, 0, 0)},
        {"schedule", opts(0, 1, 0, 0, 0, 0)}, {"notes", opts(0, 0, 1, 0, 0, 0)},
        {"change", opts(0, 0, 0, 1, 0, 0)},   {"match", opts(0, 0, 0, 0, 1, 0)},
        {"advanced", opts(0, 0, 0, 0, 0, 1)}, {"all", opts(1, 1, 1, 1, 1, 1)},
    };
    // The trigger adds a row for each update of a site, so the count shows whether the import
    // wrote at all. Comparing values could not tell an unchanged site from one rewritten with the
    // same values.
    config->db->execDML("CREATE TABLE updates (id INTEGER);"
                        "CREATE TRIGGER count_updates AFTER UPDATE ON site BEGIN INSERT INTO updates VALUES(NEW.id); END;");
    // Tracked so that the parent URL in the file does resolve. If the parent link still stays as
    // it was, that is because duplicates keep theirs, not because the URL was unknown.
    TrackedSite* parent = track("http://parent.test");
    // The tracked sites are followed pages already: the parent the file names is not theirs.
    TrackedSite* ownParent = track("http://own-parent.test");
    for (const Row& row : rows) {
        const std::string url = std::string("http://") + row.name + ".test/";
        TrackedSite* t = track(url, "Old");
        hwtest::fileAsFollowed(*config, *t, *ownParent);
        t->name = "Old name";
        t->notes = "old notes";
        t->schedule_type = 3;
        t->schedule_hours = 4;
        t->error_alert = false;
        t->enabled = true;
        t->must_match = {{"old", "o"}};
        t->auth_url = "http://old";
        t->follow_links = 0;
        t->error_message = "old err";
        t->num_checks = 5;
        t->last_downloaded_hash = "DIGEST";
        ASSERT_TRUE(config->DB_updateSite(t, false));
        ASSERT_TRUE(config->DB_updateSiteLastDownloaded(t)); // a digest is stored with its texts
        const TrackedSite before(*t);
        // Read after the two setup writes above, which fire the trigger as well. Taken earlier,
        // the count would differ even for the row with no box ticked.
        const std::string updatesBefore = scalar("SELECT count(*) FROM updates;");

        const std::string more =
            "<group>New%20" + std::string(row.name) + "</group><scheduleType>monthly</scheduleType>"
            "<scheduleHours>5</scheduleHours><notes>new</notes><errorAlert>Y</errorAlert><enabled>N</enabled>"
            "<unread>Y</unread><errorMessage>new%20err</errorMessage><timeCreated>999</timeCreated>"
            "<numChecks>77</numChecks><authURL>http%3A%2F%2Fnew</authURL><followLinks>Y</followLinks>"
            "<followLinksMode>3</followLinksMode><followLinksBlacklist>x</followLinksBlacklist>"
            "<parentURL>http://parent.test</parentURL><mustMatch><mustMatchString>m1</mustMatchString></mustMatch>"
            "<mustMatch><mustMatchString>m2</mustMatchString></mustMatch>"
            "<mustMatch><mustMatchString>m3</mustMatchString></mustMatch>";
        // The file's URL is in capitals while the tracked one is in small letters, so the site is
        // found only if duplicates are matched without regard to case. The URL check further down
        // then shows that the tracked spelling is kept.
        std::string upper = url;
        for (char& c : upper)
            c = char(toupper((unsigned char)c));
        const ImportSummary summary = importText(exportFile("", siteXml(upper, more)), row.options);
        EXPECT_EQ(summary.duplicates, 1) << row.name;
        EXPECT_EQ(summary.newSites, 0) << row.name;
        const ImportUpdateOptions& o = row.options;
        const std::string newGroup = std::string("New ") + row.name;
        // The file has the group as `New%20group` for the row of that name, so the expected text
        // also checks the decoding. The group list must gain the new key only when the site really
        // moves there.
        EXPECT_EQ(t->site_group, o.group ? newGroup : "Old") << row.name;
        EXPECT_EQ(config->groupList.count(newGroup + "\\"), o.group ? 1u : 0u) << row.name;
        EXPECT_EQ(t->schedule_type, o.schedule ? 4 : 3) << row.name;
        EXPECT_EQ(t->schedule_hours, o.schedule ? 5 : 4) << row.name;
        EXPECT_EQ(t->notes, o.notes ? "new" : "old notes") << row.name;
        // The file says `Y` for the error alert and `N` for enabled, the reverse of the tracked
        // site's values. Both flip together when the box is ticked, and so one expected value
        // serves for both.
        EXPECT_EQ(t->error_alert, o.changeSettings) << row.name;
        EXPECT_EQ(t->enabled, !o.changeSettings) << row.name;
        // The file's three strings replace the old one. Appending would give four, and the checks
        // of the first and last entries fix the order.
        if (o.matchStrings) {
            ASSERT_EQ(t->must_match.size(), 3u);
            EXPECT_EQ(t->must_match[0].matchString, "m1");
            EXPECT_EQ(t->must_match[2].matchString, "m3");
        } else {
            EXPECT_EQ(t->must_match, before.must_match) << row.name;
        }
        EXPECT_EQ(t->auth_url, o.advancedSettings ? "http://new" : "http://old") << row.name;
        EXPECT_EQ(t->follow_links, o.advancedSettings ? 3 : 0) << row.name;
        EXPECT_EQ(t->follow_links_blacklist.has_value(), o.advancedSettings) << row.name;
        // Never copied onto a duplicate.
        EXPECT_EQ(t->name, "Old name");
        EXPECT_EQ(t->url, url);
        EXPECT_FALSE(t->unread);
        EXPECT_EQ(t->error_message, "old err");
        EXPECT_EQ(t->time_created, before.time_created);
        EXPECT_EQ(t->num_checks, 5);
        EXPECT_EQ(t->parent_id, std::stoi(ownParent->id));
        // The match strings and the advanced settings change what the page analysis reads (the
        // file's follow-link mode): the next check must not end at the old digest.
        const char* digest = o.matchStrings || o.advancedSettings ? "" : "DIGEST";
        EXPECT_EQ(t->last_downloaded_hash, digest) << row.name;
        EXPECT_EQ(scalar("SELECT last_downloaded_hash FROM site WHERE id=" + t->id + ";"), digest) << row.name;
        // Ticking any of the boxes must write the site. With none ticked the duplicate is counted
        // but its row is left alone.
        const bool written = scalar("SELECT count(*) FROM updates;") != updatesBefore;
        EXPECT_EQ(written, std::string(row.name) != "none") << row.name;
        EXPECT_EQ(memoryDump(), fileDump()) << row.name;
    }
    (void)parent;
}

TEST_F(ImportTest, ParentLinksByExactUrl)
{
    track("http://tracked.test/a&b");
    // The parents are one already tracked, one that comes later in the same file, one found
    // nowhere, and one that differs in case. The last stays unlinked: parents are matched by exact
    // URL, unlike duplicates.
    const std::string sites =
        siteXml("early.test", "<parentURL>http://tracked.test/a&amp;b</parentURL>") +
        siteXml("child.test", "<parentURL>http://later.test/x?a=1&amp;b=2</parentURL>") +
        siteXml("orphan.test", "<parentURL>http://nowhere.test</parentURL>") +
        siteXml("case.test", "<parentURL>HTTP://TRACKED.TEST/A&amp;B</parentURL>") +
        siteXml("later.test/x%3Fa%3D1%26b%3D2");
    const ImportSummary summary = importText(exportFile("", sites));
    EXPECT_EQ(summary.newSites, 5);
    EXPECT_EQ(find("http://early.test")->parent_id, std::stoi(find("http://tracked.test/a&b")->id));
    EXPECT_EQ(find("http://child.test")->parent_id, std::stoi(find("http://later.test/x?a=1&b=2")->id));
    EXPECT_EQ(find("http://orphan.test")->parent_id, 0);
    EXPECT_EQ(find("http://case.test")->parent_id, 0);
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ImportTest, RunFrameAndCounters)
{
    track("http://dup.test");
    const ImportSummary summary =
        importText(exportFile("", siteXml("one.test", "<unread>Y</unread><group>G2</group>") + siteXml("dup.test") +
                                      siteXml("two.test")));
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
    EXPECT_EQ(progress.statuses, (std::vector<std::string>{"Importing...", "Done!"}));
    EXPECT_EQ(progress.newSites, 2);
    EXPECT_EQ(progress.duplicates, 1);
    // One lock and one unlock for the whole run, not one pair for each site. The tree is likewise
    // refreshed once, however many sites came in.
    EXPECT_EQ(locks.events, (std::vector<std::string>{"lock sites", "unlock sites"}));
    EXPECT_EQ(tree.calls, 1);
    EXPECT_TRUE(tree.keptSelection);
    EXPECT_TRUE(tree.sitesHeld);
    EXPECT_EQ(config->unreadSiteIds.count(find("http://one.test")->id), 1u);
    EXPECT_EQ(config->siteList, find("http://two.test")); // new sites join at the head
    EXPECT_EQ(config->groupList.count("G2\\"), 1u);
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ImportTest, RefusedInsertRollsEverythingBack)
{
    addSchedule("Local");
    TrackedSite* tracked = track("http://t.test", "Old");
    // The site is unread before the import so that the rollback also has an unread state to
    // preserve. The row is then written, because the test needs memory and file to agree at the
    // start.
    tracked->unread = true;
    config->setSiteUnread(tracked, true);
    ASSERT_TRUE(config->DB_updateSite(tracked, false));
    // `RAISE(ABORT)` undoes just the failing statement and leaves SQLite's transaction open. The
    // rows already inserted would therefore survive unless the importer itself rolls the
    // transaction back.
    config->db->execDML("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url LIKE '%refuse%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string memoryBefore = memoryDump();
    ASSERT_EQ(memoryBefore, fileDump());
    const int highestBefore = std::stoi(scalar("SELECT max(id) FROM site;"));

    ImportUpdateOptions all{true, true, true, true, true, true};
    // The order sets up what must be undone when the fourth site is refused: a new unread site
    // with a new group, a changed duplicate, and a site still waiting for a parent that stands
    // after the refused one and is not reached.
    const std::string sites = siteXml("new1.test", "<group>G1</group><unread>Y</unread>") +
        siteXml("t.test", "<group>G3</group><notes>changed</notes>") +
        siteXml("sub.test", "<parentURL>http://new2.test</parentURL>") + siteXml("refuse.test") +
        siteXml("new2.test", "<group>G2</group>");
    const ImportSummary summary = importText(exportFile(scheduleXml(8, "Imported"), sites), all);

    EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
    EXPECT_EQ(summary.newSites, 2); // new1 and sub: the refused site and later ones are not counted
    EXPECT_EQ(summary.duplicates, 1);
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Error inserting site\n\n", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], "Error importing sites - no changes made");
    // Both sides are compared with the dump taken before the run, not just with each other: memory
    // and file could agree and still both hold half an import.
    EXPECT_EQ(memoryDump(), memoryBefore);
    EXPECT_EQ(fileDump(), memoryBefore);
    EXPECT_EQ(find("http://new2.test"), nullptr);
    // Read through the pointer taken before the import, so the tracked object itself must have its
    // old values again. Other code may hold such pointers across an import.
    EXPECT_EQ(tracked->notes, "");
    EXPECT_EQ(tracked->site_group, "Old");
    EXPECT_EQ(config->groupList.count("G1\\"), 0u);
    for (const Schedule* s = config->scheduleList; s; s = s->next)
        EXPECT_NE(s->name, "Imported");
    EXPECT_EQ(progress.statuses.back(), "Done!");
    EXPECT_EQ(locks.events, (std::vector<std::string>{"lock sites", "unlock sites"}));

    // The ids of the rolled-back sites are free again and nothing names them.
    config->db->execDML("DROP TRIGGER refuse;");
    const ImportSummary again = importText(exportFile("", siteXml("after.test")));
    EXPECT_EQ(again.newSites, 1);
    // With the highest id at 1 before the import, for example, the new site must get 2. A higher
    // number would mean that a row of the undone run was still there.
    EXPECT_EQ(find("http://after.test")->id, std::to_string(highestBefore + 1));
    EXPECT_EQ(memoryDump(), fileDump());
}

// Records, at each box, whether either lock was still held.
class LockProbeSink : public platform::MessageSink {
public:
    // Keeps references only, so the locks and the configuration must outlive the probe. In the
    // test below both belong to the fixture.
    LockProbeSink(const FakeLocks& locks, const Configuration& config) : m_locks(locks), m_config(config) {}
    bool show(platform::MessageKind kind, const std::string&, const std::string& text) override
    {
        boxes.push_back(text);
        kinds.push_back(kind);
        // Sampled while the box is being shown, because a check after the run could not tell
        // whether the locks were released before the message or after it. A box that waits for the
        // user with a lock held would block whoever needs that lock.
        locksFree.push_back(m_locks.held == 0 && m_config.dbUpdateLockOwner() == "No-one");
        return false;
    }
    std::vector<std::string> boxes;
    std::vector<platform::MessageKind> kinds;
    std::vector<bool> locksFree;

private:
    const FakeLocks& m_locks;
    const Configuration& m_config;
};

TEST_F(ImportTest, BatchThatCannotOpenLeavesBothLocksFree)
{
    LockProbeSink probe(locks, *config);
    platform::ScopedMessageSink scoped(&probe);
    // SQLite does not nest transactions, so the importer's own begin is refused while this one is
    // open. It is rolled back right after the import, before the checks, so that a failed
    // assertion does not leave it open.
    config->db->execDML("begin transaction;"); // a transaction of someone else's: begin fails
    const ImportSummary summary = importText(exportFile("", siteXml("a.test")));
    config->db->execDML("rollback transaction;");
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::BatchFailed);
    ASSERT_EQ(probe.boxes.size(), 1u);
    EXPECT_EQ(probe.boxes[0], "Could not open database for bulk update/insert of sites");
    EXPECT_EQ(probe.kinds[0], platform::MessageKind::Error);
    EXPECT_TRUE(probe.locksFree[0]);
    // A batch that cannot open ends the run early: no closing status and no refresh of the tree.
    EXPECT_EQ(progress.statuses, (std::vector<std::string>{"Importing..."}));
    EXPECT_EQ(tree.calls, 0);
    EXPECT_EQ(config->siteList, nullptr);
}

TEST_F(ImportTest, HostileFilesEndWithTheirMessage)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity holds ten references to the one before it, so `lol9` stands for a thousand
    // million copies of `lol`, about 3 GB of text from a file of under a kilobyte. The import must
    // refuse the file without expanding them.
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" +
            [&] {
                std::string refs;
                for (int k = 0; k < 10; ++k)
                    refs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
                return refs;
            }() + "\">";
    laughs += "]><lolz>&lol9;</lolz>";
    std::string deep = "<config><sites>";
    // Opens 20,000 elements and closes none, so a reader that recurses for each level could run
    // out of stack. No site is ever completed, hence no new sites are expected.
    for (int i = 0; i < 10000; ++i)
        deep += "<site><url>deep" + std::to_string(i % 3) + ".test</url><x>";
    std::string junk;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The zero byte
    // set below makes sure the content does not end where a C string would.
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i)
        junk += char(random() % 256);
    junk[1000] = '\0';

    const std::string notExport = "is not a Harrowick export file";
    struct Case {
        const char* what;
        std::string content;
        std::string box; // part of the one box expected; empty: none
        int newSites;
    };
    // The cases share one data file and run in this order. `a.test` is left unfinished in the
    // fourth and must not be stored there, or the fifth, where its tag is closed, would count it
    // as a duplicate instead of one new site. An empty file passes silently, while one with only
    // blanks is refused.
    const Case cases[] = {
        {"entity definitions", laughs, notExport, 0},
        {"deep nesting", deep, "", 0},
        {"binary junk", junk, notExport, 0},
        {"unterminated tags", "<config><sites><site><url>http://a.test</url><notes>abc", "", 0},
        {"unterminated tag", "<config><sites><site><url>http://a.test</url></site><site <url", "", 1},
        {"empty file", "", "", 0},
        {"blank file", " \r\n", notExport, 0},
    };
    for (const Case& c : cases) {
        // The boxes and statuses pile up over the cases, so both are cleared for each one. The
        // count of exactly one box depends on it.
        sink.clear();
        progress.statuses.clear();
        const ImportSummary summary = importText(c.content);
        const std::vector<std::string> texts = boxTexts();
        if (c.box.empty()) {
            EXPECT_TRUE(texts.empty()) << c.what << ": " << (texts.empty() ? "" : texts[0]);
            EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed) << c.what;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.what;
            EXPECT_NE(texts[0].find(c.box), std::string::npos) << c.what << ": " << texts[0];
        }
        EXPECT_EQ(summary.newSites, c.newSites) << c.what;
        EXPECT_EQ(progress.statuses.back(), "Done!") << c.what;
        EXPECT_EQ(memoryDump(), fileDump()) << c.what;
    }
}

TEST_F(ImportTest, FilesRefusedBeforeAnyLock)
{
    const std::string big = dir.file("big.xml");
    ASSERT_TRUE(hwtest::writeFile(big, "<config>"));
    // Extends the file to 300 MiB, which is 314,572,800 bytes, without writing them. The refusal
    // must come from the file's size, before the content is read.
    ASSERT_EQ(truncate(big.c_str(), off_t(300) << 20), 0);
    ImportSummary summary = importExportFile(services(), big, {});
    EXPECT_FALSE(summary.started);
    summary = importExportFile(services(), dir.file("missing.xml"), {});
    EXPECT_FALSE(summary.started);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Import failed, file '" + big + "' is too large",
                                                    "Import failed, file '" + dir.file("missing.xml") + "' not found"}));
    // Neither refusal may touch the locks or the progress display, since `started` is false and a
    // caller has no run to wait for or close.
    EXPECT_TRUE(locks.events.empty());
    EXPECT_TRUE(progress.statuses.empty());
}

} // namespace
} // namespace importtest
