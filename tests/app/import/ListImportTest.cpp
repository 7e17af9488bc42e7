// The favourites, bookmarks and text-file importers on a real data file.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ImportTestSupport.h"
#include "app/control/SiteEditorState.h"
#include "app/import/BookmarksReader.h"
#include "app/import/ImportTextFormat.h"
#include "app/import/ListImporters.h"
#include "app/store/SiteRow.h"
#include "app/store/TrackedSite.h"

namespace {

using importtest::ImportTest;

// Gives the tests one inputs object that keeps its values between the imports of a test, and
// helpers that write source files below the fixture's folder. A test sets the path and options,
// runs an importer, then looks at the summary, the records in memory and the data file. Because
// imports within one test add to the same configuration, an address is new only the first time it
// is offered.
class ListImportTest : public ImportTest {
protected:
    FixedImportInputs inputs;
    // Writes a file below the test folder, creating the folders on the way, and returns its full
    // path. The results of mkdir are ignored on purpose, since folders left by an earlier call
    // already exist.
    std::string write(const std::string& relative, const std::string& content)
    {
        const std::string path = dir.file(relative);
        const size_t slash = path.rfind('/');
        std::string made;
        // Makes each parent from the outermost inwards, because mkdir creates a single level. For
        // "fav0/Links/News/Paper.url" the loop makes fav0 and fav0/Links and stops before the last
        // slash.
        for (size_t i = 1; i < slash; i = path.find('/', i + 1)) {
            if (i == std::string::npos)
                break;
            mkdir(path.substr(0, i).c_str(), 0700);
        }
        // The innermost folder, fav0/Links/News in that example, which the loop leaves out.
        mkdir(path.substr(0, slash).c_str(), 0700);
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they do not
        // compile in a function that returns a string.
        EXPECT_TRUE(hwtest::writeFile(path, content));
        return path;
    }
    // Writes a minimal Internet shortcut holding just the section header and the URL key. The
    // address goes in unchanged, so tests can pass ones the importer must skip or complete.
    std::string shortcut(const std::string& relative, const std::string& url)
    {
        return write(relative, "[InternetShortcut]\r\nURL=" + url + "\r\n");
    }
    std::vector<std::string> groups() const
    {
        return std::vector<std::string>(config->groupList.begin(), config->groupList.end());
    }
};

// ---- favourites

TEST_F(ListImportTest, FavouritesGroupPathsFollowTheFolders)
{
    // The group stored on a site has no closing backslash, while its entry in the group list has
    // one. A base that already ends in a backslash gets no second one: "Base\" with folder A gives
    // "Base\A". With an empty base and no folder the site's group is empty and the list entry is a
    // lone backslash.
    const struct {
        const char* base;
        const char* file;
        const char* name;
        const char* group;
        const char* listed;
    } rows[] = {
        {"Imported Sites", "Links/News/Paper.url", "Paper", "Imported Sites\\Links\\News", "Imported Sites\\Links\\News\\"},
        {"Imported Sites", "Top.url", "Top", "Imported Sites", "Imported Sites\\"},
        {"Base\\", "A/B.url", "B", "Base\\A", "Base\\A\\"},
        {"", "Root.url", "Root", "", "\\"},
        {"", "Links/L.url", "L", "Links", "Links\\"},
    };
    int n = 0;
    // Each row has its own folder and address, as the sites of earlier rows stay tracked and a
    // repeated address would count as a duplicate.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string folder = "fav" + std::to_string(n);
        const std::string url = "http://f" + std::to_string(n++) + ".test/";
        shortcut(folder + "/" + row.file, url);
        inputs.path = dir.file(folder);
        inputs.groupPath = row.base;
        const ImportSummary summary = importFavorites(services(), inputs);
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        EXPECT_EQ(summary.newSites, 1);
        const TrackedSite* site = find(url);
        // Must be fatal, because the next lines dereference the pointer.
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->name, row.name);
        EXPECT_EQ(site->site_group, row.group);
        EXPECT_EQ(config->groupList.count(row.listed), 1u);
    }
    // After all five imports the records in memory and the rows in the data file must still agree.
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ListImportTest, FavouritesFolderNamesAreConvertedOneByOne)
{
    // Folder names as the file system holds them: each is UTF-8 when it is valid UTF-8, else
    // Windows-1252, whatever its neighbours are.
    const std::string unicode = "\xC3\x9Cn\xC3\xAF"; // "Ünï" in UTF-8
    // The byte E9 opens a three-byte sequence in UTF-8, but no continuation bytes follow it here,
    // so this name can't be valid UTF-8 and falls back to Windows-1252.
    const std::string latin = "caf\xE9";               // "café" in Windows-1252
    // What the Windows-1252 name must become: E9 is é, which is C3 A9 in UTF-8.
    const std::string cafe = "caf\xC3\xA9";
    // The first two rows mix both encodings in one path. Converting such a path as a whole would
    // fail: the E9 makes all of it invalid UTF-8, and reading all of it as Windows-1252 would
    // garble the name that was UTF-8 already. The last row puts the lone byte into the file name
    // too.
    const struct {
        std::string file;
        std::string group;
    } rows[] = {
        {unicode + "/" + latin + "/a.url", "B\\" + unicode + "\\" + cafe},
        {latin + "/" + unicode + "/b.url", "B\\" + cafe + "\\" + unicode},
        {unicode + "/" + unicode + "/c.url", "B\\" + unicode + "\\" + unicode},
        {latin + "/d" + latin + ".url", "B\\" + cafe},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.group);
        const std::string folder = "mixed" + std::to_string(n);
        const std::string url = "http://m" + std::to_string(n++) + ".test/";
        shortcut(folder + "/" + row.file, url);
        inputs.path = dir.file(folder);
        inputs.groupPath = "B";
        ASSERT_EQ(importFavorites(services(), inputs).newSites, 1);
        const TrackedSite* site = find(url);
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->site_group, row.group);
        EXPECT_EQ(config->groupList.count(row.group + "\\"), 1u);
    }
    // The fourth row again: the site's name comes from the file name without ".url" and is
    // converted in the same way as the folders.
    EXPECT_EQ(find("http://m3.test/")->name, "d" + cafe);
    EXPECT_EQ(memoryDump(), fileDump());
}

// Mixes shortcuts that must be imported with entries that must be passed over, and checks the
// counts, the order of insertion and that the import ends at all.
TEST_F(ListImportTest, FavouritesSkipsAndOrder)
{
    shortcut("f/b.url", "http://second.test/");
    shortcut("f/a.url", "www.first.test");
    shortcut("f/about.url", "about:blank");
    shortcut("f/file.url", "file:///etc/passwd");
    shortcut("f/About.url", "About:me");
    shortcut("f/https.url", "see https://s.test/");
    write("f/empty.url", "[InternetShortcut]\r\n");
    shortcut("f/caps.URL", "http://caps.test/");
    shortcut("f/same.url", "HTTP://SECOND.TEST/");
    // Opening a pipe for reading normally blocks until something writes to it, so an importer that
    // opened this entry because of its extension would hang the test.
    ASSERT_EQ(mkfifo(dir.file("f/pipe.url").c_str(), 0600), 0);
    // This link points back at its own parent, so a walk that followed it would go round in
    // f/loop/loop and offer the same shortcuts again.
    ASSERT_EQ(symlink(dir.file("f").c_str(), dir.file("f/loop").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", dir.file("f/outside.url").c_str()), 0);
    inputs.path = dir.file("f");
    inputs.groupPath = "G";
    const ImportSummary summary = importFavorites(services(), inputs);
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
    EXPECT_EQ(summary.newSites, 3); // a, b, https
    // The comparison ignores case. In name order b.url comes before same.url, so b.url creates the
    // site and same.url is the duplicate.
    EXPECT_EQ(summary.duplicates, 1); // same.url
    EXPECT_EQ(find("http://About:me"), nullptr);
    // "http://" goes in front of every address that begins with no scheme.
    ASSERT_NE(find("http://see https://s.test/"), nullptr);
    // The extension is matched with its case, so caps.URL is not taken for a shortcut.
    EXPECT_EQ(find("http://caps.test/"), nullptr);
    // Inserted in name order ("a" < "b" < "https"): ids rise in that order.
    const int idA = std::stoi(find("http://www.first.test")->id);
    const int idB = std::stoi(find("http://second.test/")->id);
    const int idHttps = std::stoi(find("http://see https://s.test/")->id);
    EXPECT_LT(idA, idB);
    EXPECT_LT(idB, idHttps);
    EXPECT_EQ(find("http://second.test/")->name, "b"); // a duplicate's name is never changed
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ListImportTest, ListSourcesSkipTheSameSchemes)
{
    // Every address is offered by each list source; the skipped ones are neither counted nor
    // stored (not even as "http://" followed by the address).
    const struct {
        const char* address;
        bool skipped;
    } rows[] = {
        {"javascript:alert(1)", true},  {"mailto:a@b.test", true},      {"About:blank", true},
        {"FILE:///etc/passwd", true},   {"file:relative", true},        {"place:folder=1", true},
        {"Data:text/html,x", true},     {"about:config", true},         {"http://kept.test/", false},
        {"www.kept.test", false},       {"aboutus.test", false},        {"kept.test/mailto:x", false},
        // Any scheme but http and https; a host with its port has none.
        {"ftp://ftp.test/x", true},     {"Gopher://g.test/", true},     {"news:comp.test", true},
        {"localhost:8080/kept", false}, {"kept.test/go?to=ftp://f.test/", false},
        // A login in front of the host is no scheme; "http://" goes in front of every address
        // that begins with none, whatever it holds further on.
        {"user:pw@login.test", false},  {"admin:secret@192.168.1.1/status.html", false},
        {"user:pw@login.test:8080/x", false}, {"news:1234@n.test", true}, {"MAILTO:a@b.test", true},
        {"kept.test/r?u=http://b.test/", false}, {"kept.test/s?u=HTTPS://b.test/", false},
    };
    std::string text;
    std::string bookmarks = "<DL>";
    int kept = 0;
    // Puts every address into all three sources and counts the ones that must survive, 11 of the
    // 24 rows. The expected total follows the table, so a new row needs no other change.
    for (size_t i = 0; i < std::size(rows); ++i) {
        text += std::string(rows[i].address) + "\n";
        bookmarks += std::string("<DT><A HREF=\"") + rows[i].address + "\">b" + std::to_string(i) + "</A>";
        shortcut("fav/s" + std::to_string(i) + ".url", rows[i].address);
        kept += rows[i].skipped ? 0 : 1;
    }
    write("list.txt", text);
    write("list.html", bookmarks + "</DL>");
    const struct {
        const char* source;
        // The three importers share one signature, so the same checks can run over each of them.
        ImportSummary (*importer)(const ImportServices&, const ImportInputs&);
        std::string path;
    } sources[] = {
        {"text", importTextFile, dir.file("list.txt")},
        {"favourites", importFavorites, dir.file("fav")},
        {"bookmarks", importFirefoxBookmarks, dir.file("list.html")},
    };
    // An empty delimiter keeps each line whole, so characters such as the comma in
    // "Data:text/html,x" can't split an address.
    inputs.format.delimiter = "";
    for (const auto& source : sources) {
        SCOPED_TRACE(source.source);
        inputs.path = source.path;
        const ImportSummary summary = source.importer(services(), inputs);
        // Skipped addresses are no failure: the run still commits.
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        // The first source adds the kept ones; the later sources find them tracked.
        EXPECT_EQ(summary.newSites + summary.duplicates, kept);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.address);
            const std::string url = std::string(row.address).rfind("http://", 0) == 0
                ? std::string(row.address) : "http://" + std::string(row.address);
            EXPECT_EQ(find(url) != nullptr, !row.skipped);
        }
    }
    EXPECT_EQ(memoryDump(), fileDump());
}

// A missing folder ends the import before it starts: one message box, and no event recorded on the
// locks.
TEST_F(ListImportTest, FavouritesWithoutFolderWarns)
{
    inputs.path = dir.file("nowhere");
    const ImportSummary summary = importFavorites(services(), inputs);
    EXPECT_FALSE(summary.started);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Could not locate favorites folder - aborted."}));
    EXPECT_TRUE(locks.events.empty());
}

// ---- schedules and duplicates, every source

TEST_F(ListImportTest, NoScheduleKeepsAnExistingDefaultElseOwnSchedule)
{
    // The one schedule that exists in this test. The three imports below reach it through the
    // default, miss it through a default that leads nowhere, and then get it from the inputs.
    Schedule* shared = addSchedule("Shared");
    config->Pref.default_schedule_id = shared->id;
    write("t1.txt", "http://one.test/\n");
    inputs.path = dir.file("t1.txt");
    inputs.format.delimiter = "";
    importTextFile(services(), inputs);
    ASSERT_NE(find("http://one.test/"), nullptr);
    // No schedule was chosen in the inputs, so the new site takes the default one, which exists.
    EXPECT_EQ(find("http://one.test/")->default_schedule_id, shared->id);

    config->Pref.default_schedule_id = shared->id + 100; // no such schedule
    write("t2.txt", "http://two.test/\n");
    inputs.path = dir.file("t2.txt");
    importTextFile(services(), inputs);
    ASSERT_NE(find("http://two.test/"), nullptr);
    // A default id that matches no schedule is not copied to the site. It gets id 0 and schedule
    // type 1 instead, so no record refers to a schedule that isn't there.
    EXPECT_EQ(find("http://two.test/")->default_schedule_id, 0);
    EXPECT_EQ(find("http://two.test/")->schedule_type, 1);

    // From here the inputs name a schedule, which wins although the default still points nowhere.
    inputs.schedule = shared->id;
    write("t3.txt", "http://three.test/\nhttp://two.test/\n");
    inputs.path = dir.file("t3.txt");
    // With this option the schedule also reaches sites that are already tracked: two.test, left
    // with id 0 by the second import, has the shared id afterwards.
    inputs.options.schedule = true;
    const ImportSummary summary = importTextFile(services(), inputs);
    EXPECT_EQ(summary.duplicates, 1);
    EXPECT_EQ(find("http://three.test/")->default_schedule_id, shared->id);
    // A site on a shared schedule has type 0, against type 1 for the site without one above.
    EXPECT_EQ(find("http://three.test/")->schedule_type, 0);
    EXPECT_EQ(find("http://two.test/")->default_schedule_id, shared->id);
    EXPECT_EQ(memoryDump(), fileDump());
}

// An insert that fails halfway must undo everything, in memory as well as in the data file. Each
// source offers a new address, a tracked one, one the database refuses, and one more after that.
TEST_F(ListImportTest, RefusedInsertLeavesTheDumpsAsBefore)
{
    track("http://tracked.test/", "Old");
    // The trigger makes SQLite itself abort the insert of any address containing "refuse", so the
    // importer meets a real database error at a chosen place.
    config->db->execDML("CREATE TRIGGER refuse BEFORE INSERT ON site WHEN NEW.url LIKE '%refuse%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string memoryBefore = memoryDump();
    // Without this the later comparisons would mean little: both dumps are checked against the one
    // taken from memory, so the two must be equal at the start.
    ASSERT_EQ(memoryBefore, fileDump());
    shortcut("fav/a.url", "http://a.test/");
    shortcut("fav/b.url", "http://TRACKED.test/");
    shortcut("fav/c.url", "http://refuse.test/");
    shortcut("fav/d.url", "http://d.test/");
    write("b.html", "<DL><DT><H3>F</H3><DL><DT><A HREF=\"http://a.test/\">A</A>"
                    "<DT><A HREF=\"http://tracked.test/\">T</A><DT><A HREF=\"http://refuse.test/\">R</A>"
                    "<DT><A HREF=\"http://d.test/\">D</A></DL></DL>");
    write("t.txt", "http://a.test/;A\nhttp://tracked.test/;T\nhttp://refuse.test/;R\nhttp://d.test/;D\n");
    // Updates are switched on and another group is given, so the tracked site is due for changes
    // before the refusal comes, and the rollback has more to restore than the inserted row.
    inputs.options = ImportUpdateOptions{true, true, true, true, false, false};
    inputs.groupPath = "New";
    inputs.format.delimiter = ";";
    inputs.format.nameColumn = 1;
    const struct {
        const char* source;
        ImportSummary (*importer)(const ImportServices&, const ImportInputs&);
        std::string path;
    } sources[] = {
        {"favourites", importFavorites, dir.file("fav")},
        {"bookmarks", importFirefoxBookmarks, dir.file("b.html")},
        {"text", importTextFile, dir.file("t.txt")},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.source);
        // boxTexts would otherwise still return the messages of the source before.
        sink.clear();
        inputs.path = source.path;
        const ImportSummary summary = source.importer(services(), inputs);
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
        // The counts tell what was done up to the failure and are not reset by the rollback:
        // a.test new, tracked.test a duplicate. That a.test is new again for each source shows
        // that the previous rollback removed it from memory too.
        EXPECT_EQ(summary.newSites, 1);
        EXPECT_EQ(summary.duplicates, 1);
        EXPECT_EQ(find("http://d.test/"), nullptr); // never read after the failure
        EXPECT_EQ(memoryDump(), memoryBefore);
        EXPECT_EQ(fileDump(), memoryBefore);
        const std::vector<std::string> texts = boxTexts();
        ASSERT_FALSE(texts.empty());
        // Only the last message is compared, so others may come before it.
        EXPECT_EQ(texts.back(), "Error importing sites - no changes made");
    }
}

// The four sources, each reading its own file of the same addresses.
struct SourceRow {
    // Names the source in failure traces, and lets tests pick one source out of the list.
    const char* source;
    std::function<ImportSummary(const ImportServices&, const ImportInputs&)> importer;
    std::string path;
};

// Gives the export importer the same signature as the others. Just the file name and the update
// options are handed on, so the group path, schedule and text format of the inputs have no effect
// on this source.
ImportSummary importExportSource(const ImportServices& services, const ImportInputs& inputs)
{
    return importExportFile(services, inputs.fileName(), inputs.updateOptions());
}

// Lets one test body run over all four importers with the same addresses, so that a rule meant for
// every source is checked in each.
class EverySourceTest : public ListImportTest {
protected:
    // Files of every source offering `urls` in this order.
    std::vector<SourceRow> sourcesOf(const std::vector<std::string>& urls)
    {
        std::string sites, bookmarks = "<DL><DT><H3>F</H3><DL>", text;
        for (size_t i = 0; i < urls.size(); ++i) {
            // The export carries notes in percent-encoded form. They give this source something
            // visible to write if it ever updates a record it should leave alone.
            sites += importtest::siteXml(urls[i], "<notes>file%20notes</notes>");
            bookmarks += "<DT><A HREF=\"" + urls[i] + "\">B</A>";
            text += urls[i] + ";T\n";
            // Files are named a.url, b.url and so on, because the favourites importer works in
            // name order and must meet the addresses in the order given. Nothing is deleted
            // between calls, so a later call with fewer addresses in the same test would still
            // offer the old shortcuts.
            shortcut("fav/" + std::string(1, char('a' + i)) + ".url", urls[i]);
        }
        write("e.xml", importtest::exportFile("", sites));
        write("b.html", bookmarks + "</DL></DL>");
        write("t.txt", text);
        // A side effect on the shared inputs: the text importer needs this format to read t.txt,
        // so a format set by a test before calling sourcesOf is overwritten.
        inputs.format.delimiter = ";";
        inputs.format.nameColumn = 1;
        // The export comes first, and tests that tell the first source from the later ones rely on
        // that.
        return {
            {"export", importExportSource, dir.file("e.xml")},
            {"favourites", importFavorites, dir.file("fav")},
            {"bookmarks", importFirefoxBookmarks, dir.file("b.html")},
            {"text", importTextFile, dir.file("t.txt")},
        };
    }
};

// The counterpart of the refused insert: here changing a tracked site fails, after a new one has
// already been added.
TEST_F(EverySourceTest, RefusedDuplicateUpdateRollsEverythingBack)
{
    track("http://refuse.test/", "Old");
    // Only updates are refused, and the test is on the old address, so the insert of a.test goes
    // through and the failure comes at the second address.
    config->db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON site WHEN OLD.url LIKE '%refuse%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string memoryBefore = memoryDump();
    ASSERT_EQ(memoryBefore, fileDump());
    // The options and the new group make the import write to the tracked site. Without a write the
    // trigger would never fire.
    inputs.options = ImportUpdateOptions{true, false, true, true, false, false};
    inputs.groupPath = "New";
    for (const SourceRow& source : sourcesOf({"http://a.test/", "http://REFUSE.test/", "http://d.test/"})) {
        SCOPED_TRACE(source.source);
        sink.clear();
        inputs.path = source.path;
        const ImportSummary summary = source.importer(services(), inputs);
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::RolledBack);
        EXPECT_EQ(summary.newSites, 1);
        // The refused site still counts as a duplicate, since it was recognised before its update
        // failed.
        EXPECT_EQ(summary.duplicates, 1);
        EXPECT_EQ(find("http://a.test/"), nullptr);
        EXPECT_EQ(find("http://d.test/"), nullptr); // never read after the failure
        // The record in memory must have its old group back as well, not just the row in the file.
        EXPECT_EQ(find("http://refuse.test/")->site_group, "Old");
        EXPECT_EQ(memoryDump(), memoryBefore);
        EXPECT_EQ(fileDump(), memoryBefore);
        // Compares the whole list, so the failure must be reported by exactly one box.
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Error importing sites - no changes made"}));
    }
}

TEST_F(EverySourceTest, SiteDeletedInMemoryIsNoDuplicate)
{
    // Deleted in the site list, its row not yet removed from the data file: the import adds the
    // address as a new site and leaves the deleted record alone.
    TrackedSite* gone = track("http://gone.test/", "Old");
    // Sets the flag in memory alone. The row stays in the data file, so an importer looking for
    // duplicates there would still find the address.
    gone->deleted = true;
    // Every update is allowed, so a wrong match with the deleted record would show up below as a
    // changed group or changed notes.
    inputs.options = ImportUpdateOptions{true, true, true, true, true, true};
    inputs.groupPath = "New";
    for (const SourceRow& source : sourcesOf({"http://GONE.test/"})) {
        SCOPED_TRACE(source.source);
        inputs.path = source.path;
        const bool first = std::string(source.source) == "export";
        const ImportSummary summary = source.importer(services(), inputs);
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        // The first source adds the site; the later ones find that new site tracked.
        EXPECT_EQ(summary.newSites, first ? 1 : 0);
        EXPECT_EQ(summary.duplicates, first ? 0 : 1);
        const TrackedSite* added = find("http://gone.test/");
        ASSERT_NE(added, nullptr);
        // Both records hold the same address. The lookup has to return the new one and pass over
        // the one marked as deleted.
        EXPECT_NE(added, gone);
        EXPECT_EQ(gone->site_group, "Old");
        EXPECT_EQ(gone->notes, "");
        EXPECT_TRUE(gone->deleted);
    }
}

// The columns of `site` that a source leaves to the new-site values: all but the address, name,
// group, notes, schedule and creation time, which every source sets itself.
std::map<std::string, std::string> leftToDefaults(const TrackedSite& site)
{
    // Lists what to leave out rather than what to compare, so a column added to the table later is
    // compared without any change here. If the sources set such a column themselves, it belongs in
    // this list.
    static const std::set<std::string> setBySource = {
        "id", "name", "url", "site_group", "notes", "default_schedule_id", "schedule_type", "schedule_minutes",
        "schedule_hours", "schedule_day_of_week", "schedule_day_of_month", "time_created"};
    return importtest::siteColumns(site, [](const std::string& name) { return !setBySource.count(name); });
}

// A site added by any source must end up with the same values as one added by hand in the editor.
// The expected record is built with the editor's own functions instead of a fixed list.
TEST_F(EverySourceTest, NewSitesGetTheValuesOfTheEditorsAdd)
{
    // Site defaults that are not the record's own, and a pop-up default that is no row of the
    // editor's choice (the editor's Add then takes the first row).
    config->Pref.default_site_group = "Defaults";
    config->Pref.default_site_enabled = true;
    config->Pref.default_site_notify_on_error = true;
    config->Pref.default_site_show_removed_text = true;
    config->Pref.default_site_remove_javascript_all = true;
    config->Pref.default_site_popups_allowed = 7;
    inputs.groupPath = "G";
    for (const char* name : {"export", "favourites", "bookmarks", "text"}) {
        SCOPED_TRACE(name);
        const std::string url = std::string("http://") + name + ".test/";
        for (const SourceRow& source : sourcesOf({url})) {
            // sourcesOf writes files for all four sources, but only the named one is imported, so
            // the record checked below surely comes from it.
            if (std::string(source.source) != name)
                continue;
            inputs.path = source.path;
            ASSERT_EQ(source.importer(services(), inputs).newSites, 1);
        }
        TrackedSite* site = find(url);
        ASSERT_NE(site, nullptr);

        // What the site editor's Add stores: the form of a new site, written into a new record.
        TrackedSite added;
        // The order matters: the record gets its own defaults first, the form is filled from the
        // preferences, and then the form is written over the record, so the form's values win
        // where both set one.
        config->setNewSiteDefaults(&added);
        siteeditor::SiteEditorState form;
        siteeditor::clearSiteForm(form, config->Pref);
        siteeditor::formToSite(form, &added);
        EXPECT_EQ(leftToDefaults(*site), leftToDefaults(added));
        // Fixed numbers besides the comparison above, which would also pass if the import and the
        // editor shared the same wrong value.
        EXPECT_EQ(site->follow_links_max_depth, 3);
        EXPECT_EQ(site->ignore_individual_changes_wordcount, 1);
        EXPECT_EQ(site->ignore_entire_changes_wordcount, 1);

        // Opened in the editor, Follow Links ticked, OK: accepted.
        const siteeditor::Refusal refusal =
            importtest::editorOkOf(*site, *config, [](siteeditor::SiteEditorState& f) { f.followLinks = true; });
        // Proves that the stored values lie within what the editor accepts, so a user can open an
        // imported site and save it without first correcting fields.
        EXPECT_TRUE(refusal.ok) << refusal.message;
    }
    EXPECT_EQ(memoryDump(), fileDump());
}

TEST_F(ListImportTest, SiteLeftWithoutDepthOpensWithTheDepthOfANewSite)
{
    // Imports used to leave a link depth of 0, which the editor refuses once Follow Links is
    // ticked. The stored value stays until the site is saved in the editor.
    TrackedSite* site = track("http://old-import.test/");
    site->follow_links_max_depth = 0;
    // Valid word counts, so that the link depth is the only value here the editor could object to.
    site->ignore_individual_changes_wordcount = site->ignore_entire_changes_wordcount = 1;
    // Writes the depth of 0 to the data file. The loop below changes the record in memory only.
    ASSERT_TRUE(config->DB_updateSite(site, false));
    const struct {
        int stored;
        const char* shown;
    } rows[] = {{0, "3"}, {-4, "3"}, {100, "3"}, {1, "1"}, {7, "7"}, {99, "99"}};
    // Depths from 1 to 99 are shown as stored. 0, -4 and 100 lie outside that range and are
    // replaced in the form by 3, the depth of a new site.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        site->follow_links_max_depth = row.stored;
        siteeditor::SiteEditorState form;
        const siteeditor::Refusal refusal =
            importtest::editorOkOf(*site, *config, [](siteeditor::SiteEditorState& f) { f.followLinks = true; }, &form);
        EXPECT_EQ(form.followLinksDepth, row.shown);
        EXPECT_TRUE(refusal.ok) << refusal.message;
    }
    // Filling the form and pressing OK in this check must not write to the database: the loop
    // leaves 99 in memory, while the row still holds 0.
    EXPECT_EQ(scalar("SELECT follow_links_max_depth FROM site WHERE id=" + site->id + ";"), "0");
}

TEST_F(ListImportTest, SiteLeftWithoutWordCountsOpensWithTheCountsOfANewSite)
{
    // Imports used to leave both word counts at 0, and the editor refuses every OK below 1. A count
    // of 0 ignores nothing, as 1 does; a count above the range is shown for the user to correct.
    TrackedSite* site = track("http://old-import.test/");
    // Both counts get the same value here and in the loop, so one expected text serves for both
    // form fields.
    site->ignore_individual_changes_wordcount = site->ignore_entire_changes_wordcount = 0;
    ASSERT_TRUE(config->DB_updateSite(site, false));
    const struct {
        int stored;
        const char* shown;
        bool accepted;
    } rows[] = {{0, "1", true}, {-3, "1", true}, {1, "1", true}, {12, "12", true}, {1000, "1000", false}};
    // Unlike the depth, only values below 1 are replaced. 1000 is shown as it is and the OK is
    // refused, so the user sees the number that needs correcting.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        site->ignore_individual_changes_wordcount = site->ignore_entire_changes_wordcount = row.stored;
        siteeditor::SiteEditorState form;
        // An empty callback changes nothing in the form: this is a plain open and OK.
        const siteeditor::Refusal refusal = importtest::editorOkOf(*site, *config, {}, &form);
        EXPECT_EQ(form.individualWordcount, row.shown);
        EXPECT_EQ(form.entireWordcount, row.shown);
        EXPECT_EQ(refusal.ok, row.accepted) << refusal.message;
    }
    EXPECT_EQ(scalar("SELECT ignore_entire_changes_wordcount FROM site WHERE id=" + site->id + ";"), "0");
}

// ---- bookmarks

std::vector<BookmarkEntry> readAll(const std::string& text, const std::string& base = "B")
{
    std::vector<BookmarkEntry> entries;
    // The reader hands over entries one at a time through the callback. They are copied into the
    // vector so the tests can look at them after the reader has returned.
    readBookmarks(text, base, [&](const BookmarkEntry& e) { entries.push_back(e); });
    return entries;
}

TEST(BookmarksReaderTest, FoldersTitlesAndSchemes)
{
    // Thirteen links, of which five survive: the six with a refused scheme other than file and
    // ftp, those two, and the one with an empty address are what this sample sets against them.
    // The icon of 100000 characters sits between address and title, so a limit on tag length would
    // lose the first entry. Bytes that aren't valid UTF-8 occur although the header declares
    // UTF-8.
    const std::string file =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<H1>Bookmarks Menu</H1>\n<DL><p>\n"
        "    <DT><A HREF=\"http://top.test/?a=1&amp;b=2\" ICON=\"data:image/png;base64," + std::string(100000, 'Q') +
        "\">Fish &amp; Chips &lt;3&gt; &#233; &#x1F600;</A>\n"
        "    <DT><H3>Outer</H3>\n    <DL><p>\n"
        "        <DT><H3>In\\ner</H3>\n        <DL><p>\n"
        "            <DT><A HREF=\"https://deep.test/\">Deep \xF0\x9F\x90\x9F</A>\n"
        "        </DL><p>\n"
        "        <DT><H3></H3>\n        <DL><p>\n"
        "            <DT><A HREF=\"www.noname.test\"></A>\n"
        "        </DL><p>\n"
        "        <DT><A HREF=\"place:folder=1\">Recent</A>\n"
        "        <DT><A HREF=\"JavaScript:alert(1)\">js</A>\n"
        "        <DT><A HREF=\"\">empty</A>\n"
        "        <DT><A HREF=\"Mailto:x@y\">m</A><DT><A HREF=\"DATA:x\">d</A><DT><A HREF=\"about:config\">a</A>"
        "<DT><A HREF=\"file:///etc/passwd\">f</A><DT><A HREF=\"ftp://f.test/\">ftp</A>\n"
        "        <DT><A HREF=\"cafe.test/\">Caf\xE9</A>\n"
        "    </DL><p>\n"
        "    <DT><H3>R\xE9sum\xE9</H3>\n    <DL><p><DT><A HREF=\"http://cp.test/\">x</A></DL>\n"
        "</DL>\n";
    const std::vector<BookmarkEntry> entries = readAll(file);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].url, "http://top.test/?a=1&amp;b=2"); // the address as written
    // Entities are decoded in titles but not in addresses, so "&amp;" stays in the address and
    // becomes "&" in the title.
    EXPECT_EQ(entries[0].title, "Fish & Chips <3> \xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(entries[0].groupPath, "B\\");
    EXPECT_EQ(entries[1].url, "https://deep.test/");
    EXPECT_EQ(entries[1].title, "Deep \xF0\x9F\x90\x9F");
    // The folder's name itself contains a backslash and is taken over unchanged, so in the path it
    // can't be told from two nested folders.
    EXPECT_EQ(entries[1].groupPath, "B\\Outer\\In\\ner\\");
    EXPECT_EQ(entries[2].url, "http://www.noname.test");
    EXPECT_EQ(entries[2].title, "http://www.noname.test"); // no title: the address
    EXPECT_EQ(entries[2].groupPath, "B\\Outer\\");          // the empty folder name adds no level
    EXPECT_EQ(entries[3].url, "http://cafe.test/");
    EXPECT_EQ(entries[3].title, "Caf\xC3\xA9"); // Windows-1252
    // Outer has been closed by now, so the path starts again at the base. The folder name is
    // converted from Windows-1252, although the fish in an earlier title of the same file was read
    // as UTF-8.
    EXPECT_EQ(entries[4].groupPath, "B\\R\xC3\xA9sum\xC3\xA9\\");
}

TEST(BookmarksReaderTest, DepthIsCappedAndTheEmptyBaseStaysEmpty)
{
    std::string deep;
    // Opens 120 nested folders, L0 to L119, more than the path can hold.
    for (int i = 0; i < 120; ++i)
        deep += "<DT><H3>L" + std::to_string(i) + "</H3><DL>";
    deep += "<DT><A HREF=\"http://deep.test/\">d</A>";
    for (int i = 0; i < 21; ++i)
        deep += "</DL>";
    deep += "<DT><A HREF=\"http://after.test/\">a</A>";
    const std::vector<BookmarkEntry> entries = readAll(deep, "");
    ASSERT_EQ(entries.size(), 2u);
    std::string expected99, expected78;
    // The path stops after 99 levels, L0 to L98. The shorter one collects L0 to L77.
    for (int i = 0; i < 99; ++i) {
        expected99 += "L" + std::to_string(i) + "\\";
        if (i < 78)
            expected78 += "L" + std::to_string(i) + "\\";
    }
    EXPECT_EQ(entries[0].groupPath, expected99);
    // 21 closes from 99: depth 78, so the link sits in the 78th folder.
    EXPECT_EQ(entries[1].groupPath, expected78);
    // A link outside any folder with an empty base has an empty path, not a lone backslash. The
    // at() call throws if nothing was read, where plain indexing would be undefined.
    EXPECT_EQ(readAll("<A HREF=\"http://x/\">x</A>", "").at(0).groupPath, "");
}

TEST_F(ListImportTest, BookmarksImportWithDuplicateInTheRun)
{
    // The same address twice in one file, differing only in case, so the second has to be matched
    // against a site added earlier in the same run.
    write("b.html", "<DL><DT><H3>News</H3><DL><DT><A HREF=\"http://n.test/\">First</A>"
                    "<DT><A HREF=\"HTTP://N.TEST/\">Second</A></DL></DL>");
    inputs.path = dir.file("b.html");
    inputs.groupPath = "Imported Sites";
    const ImportSummary summary = importFirefoxBookmarks(services(), inputs);
    EXPECT_EQ(summary.newSites, 1);
    EXPECT_EQ(summary.duplicates, 1);
    ASSERT_NE(find("http://n.test/"), nullptr);
    EXPECT_EQ(find("http://n.test/")->name, "First");
    // The reader's paths end in a backslash, but the group stored on the site does not.
    EXPECT_EQ(find("http://n.test/")->site_group, "Imported Sites\\News");
    EXPECT_EQ(memoryDump(), fileDump());

    inputs.path = dir.file("missing.html");
    // The successful import ran before this, so earlier messages are dropped to leave only the one
    // about the missing file.
    sink.clear();
    EXPECT_FALSE(importFirefoxBookmarks(services(), inputs).started);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Import failed, file '" + inputs.path + "' not found"}));
}

// ---- text files

TEST(ImportTextFormatTest, SplittingTable)
{
    using V = std::vector<std::string>;
    // Quotes let a field contain the delimiter, a doubled quote inside them stands for one, and
    // blanks inside them are kept. Outside quotes, blanks at the ends and the final carriage
    // return go, and a tab within a field becomes a space. A trailing delimiter yields a last
    // empty field, an empty delimiter leaves the line whole, and an empty line gives one empty
    // field, not none.
    const struct {
        const char* line;
        const char* delimiter;
        V fields;
    } rows[] = {
        {";http://x.example/;note", ";", V{"", "http://x.example/", "note"}},
        {"a;;b;", ";", V{"a", "", "b", ""}},
        {"\"x;y\";z", ";", V{"x;y", "z"}},
        {"\" a \"\"q\"\" \";b", ";", V{" a \"q\" ", "b"}},
        {"one two;three", "", V{"one two;three"}},
        {"  a\tb |c\r", "|", V{"a b", "c"}},
        {"", ",", V{""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(splitImportLine(row.line, row.delimiter), row.fields);
    }
}

TEST(ImportTextFormatTest, FillColumnPickers)
{
    const struct {
        const char* name;
        const char* line; // null: empty file
        // Whether the delimiter is to be worked out from the line. If not, the index passed in is
        // kept.
        bool guess;
        int index;
        // The expected choice: 0 for no delimiter, 1 for the pipe, 2 for the semicolon, 3 for the
        // comma and 4 for the tab. Where a line holds two of them, tab goes before comma and pipe
        // before semicolon.
        int delimiter;
        size_t fields;
        // Text, as the picker shows it. The same line gives "0" when split at semicolons, where
        // one field is an address, and "1" when the comma leaves it whole, so the decision depends
        // on the fields and not on the raw line.
        const char* skip;
        // -1 means nothing is selected: two fields leave none for the notes, and a single field
        // leaves none for the name either.
        int nameItem, notesItem;
        bool enabled;
    } rows[] = {
        {"semicolons with URL", "Site;http://a.example/;n", true, 0, 2, 3, "0", 2, 3, true},
        {"titles with comma", "url,name", true, 0, 3, 2, "1", 2, -1, true},
        {"tab before comma", "a,b\tc", true, 0, 4, 2, "1", 2, -1, true},
        {"pipe before semicolon", "a;b|c", true, 0, 1, 2, "1", 2, -1, true},
        {"one field", "www.example.com", true, 0, 0, 1, "0", -1, -1, false},
        {"delimiter changed", "Site;http://a.example/;n", false, 3, 3, 1, "1", -1, -1, false},
        {"empty file", nullptr, true, 2, 2, 0, "", -1, -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = row.line ? row.line : "";
        // A null pointer stands for a file without any line, which is different from a first line
        // that is empty. In that case the index passed in stays, here 2, although guessing was
        // asked for.
        const ColumnPickerFill fill = fillColumnPickers(row.line ? &line : nullptr, row.guess, row.index);
        EXPECT_EQ(fill.delimiterIndex, row.delimiter);
        EXPECT_EQ(fill.fields.size(), row.fields);
        EXPECT_EQ(fill.skipLines, row.skip);
        EXPECT_EQ(fill.urlItem, row.line ? 0 : -1);
        EXPECT_EQ(fill.nameItem, row.nameItem);
        EXPECT_EQ(fill.notesItem, row.notesItem);
        EXPECT_EQ(fill.nameAndNotesEnabled, row.enabled);
    }
}

TEST_F(ListImportTest, TextFileLinesNamesAndEncodings)
{
    // An address of more than 5000 characters, which must come through uncut: the lookup below
    // uses the full string.
    const std::string longUrl = "http://long.test/" + std::string(5000, 'x');
    write("t.txt", "\xEF\xBB\xBFurl;name;notes\r\n"
                   ";http://a.test/;Alpha;first\r\n"
                   ";about:blank;x\r\n"
                   ";;nothing\r\n"
                   ";" + longUrl + ";Long\r\n"
                   ";HTTP://A.TEST/;Renamed;second\r\n"
                   ";http://b.test/;;\r\n");
    inputs.path = dir.file("t.txt");
    inputs.groupPath = "";
    inputs.options.notes = true;
    // Skips one line, then takes the address from column 1, the name from 2 and the notes from 3,
    // counted from 0. Column 0 is empty in the data lines, as each begins with the delimiter.
    inputs.format = TextFileFormat{";", 1, 1, 2, 3};
    const ImportSummary summary = importTextFile(services(), inputs);
    EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
    // New are a.test, the long address and b.test. The about: line and the line with an empty
    // address are counted neither as new nor as duplicates.
    EXPECT_EQ(summary.newSites, 3);
    EXPECT_EQ(summary.duplicates, 1);
    const TrackedSite* a = find("http://a.test/");
    ASSERT_NE(a, nullptr);
    // The later line for the same address overwrites the name and notes that the earlier one gave
    // the site in this very run.
    EXPECT_EQ(a->name, "Renamed");
    EXPECT_EQ(a->notes, "second");
    EXPECT_EQ(a->site_group, "");
    EXPECT_EQ(config->groupList.count("\\"), 1u);
    ASSERT_NE(find(longUrl), nullptr);
    // An empty name column leaves the name empty. The address is not put in its place, as the
    // bookmarks reader does for a missing title.
    EXPECT_EQ(find("http://b.test/")->name, "");
    EXPECT_EQ(memoryDump(), fileDump());

    write("w.txt", "http://w.test/|Caf\xE9\n");
    inputs.path = dir.file("w.txt");
    // The notes column of -1 means that the file has none.
    inputs.format = TextFileFormat{"|", 0, 0, 1, -1};
    importTextFile(services(), inputs);
    ASSERT_NE(find("http://w.test/"), nullptr);
    EXPECT_EQ(find("http://w.test/")->name, "Caf\xC3\xA9");

    inputs.format.skipLines = 50; // beyond the end
    EXPECT_EQ(importTextFile(services(), inputs).newSites, 0);
    inputs.format.skipLines = -3; // negative: nothing skipped
    // The file's one line is read again, and its address has been tracked since the import above,
    // hence a duplicate and not a new site.
    EXPECT_EQ(importTextFile(services(), inputs).duplicates, 1);
}

TEST_F(ListImportTest, TextFileThatCannotBeOpened)
{
    // A folder and a pipe exist but are no files to read; the pipe is never waited on.
    const std::string folder = dir.file("folder.txt");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string pipe = dir.file("pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {folder, pipe}) {
        sink.clear();
        inputs.path = path;
        // Both must be turned down before the import starts. Opening the pipe in the ordinary
        // blocking way would wait for a writer that never comes.
        EXPECT_FALSE(importTextFile(services(), inputs).started);
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Import failed, could not open file '" + path + "'"}));
    }
    // Neither attempt got as far as the locks, so a file that can't be read leaves no trace there.
    EXPECT_TRUE(locks.events.empty());
}

} // namespace
