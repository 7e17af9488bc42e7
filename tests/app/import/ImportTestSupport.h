#pragma once
// Doubles of the windows around an import run, and a data-file fixture that runs imports.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "ImportDump.h"
#include "StoreFixture.h"
#include "app/import/ExportFileImporter.h"
#include "app/control/SiteEditorState.h"
#include "app/import/ImportRun.h"
#include "app/store/SiteRow.h"
#include "app/store/Schedule.h"

namespace importtest {

// Records every lock call and checks that the sites lock is never taken while the database lock
// is held (the order is sites lock, then database lock).
class FakeLocks : public ImportLocks {
public:
    explicit FakeLocks(Configuration& config) : m_config(config) {}
    void lockSites(const char*, int) override
    {
        events.push_back("lock sites");
        if (m_config.dbUpdateLockOwner() != "No-one")
            events.push_back("ORDER VIOLATED");
        ++held;
    }
    void unlockSites(const char*, int) override
    {
        events.push_back(m_config.dbUpdateLockOwner() != "No-one" ? "unlock sites (db still held)" : "unlock sites");
        --held;
    }
    std::vector<std::string> events;
    int held = 0;

private:
    Configuration& m_config;
};

class FakeTree : public GroupTreeSink {
public:
    explicit FakeTree(const FakeLocks& locks) : m_locks(locks) {}
    void displayGroupTree(bool keepSelection) override
    {
        ++calls;
        keptSelection = keepSelection;
        sitesHeld = m_locks.held > 0;
    }
    int calls = 0;
    bool keptSelection = false;
    bool sitesHeld = false;

private:
    const FakeLocks& m_locks;
};

class FakeProgress : public ImportProgress {
public:
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void showNewSites(int count) override { newSites = count; }
    void showDuplicates(int count) override { duplicates = count; }
    // Counts the turns; the turn numbered stopAtTurn (from 1) answers that the user stopped.
    bool betweenSteps() override
    {
        ++turns;
        if (onTurn)
            onTurn();
        return turns != stopAtTurn;
    }
    std::vector<std::string> statuses;
    int newSites = -1;
    int duplicates = -1;
    int turns = 0;
    int stopAtTurn = -1;
    std::function<void()> onTurn;
};

// Two dumps are equal; on a difference, the first line that differs, with the site it belongs to
// (a diff of two dumps of a thousand sites would take gtest minutes).
inline testing::AssertionResult dumpsEqual(const std::string& a, const char* aName, const std::string& b,
                                           const char* bName)
{
    if (a == b)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    size_t site = a.rfind("\nsite ", at); // the line that names the site, the first one too
    site = site != std::string::npos ? site + 1 : a.rfind("site ", 0) == 0 ? 0 : std::string::npos;
    const std::string where =
        site == std::string::npos ? std::string() : a.substr(site, a.find('\n', site) - site) + ", ";
    return testing::AssertionFailure() << where << aName << ": " << a.substr(line, at - line + 80) << "\n"
                                       << bName << ": " << b.substr(line, at - line + 80);
}

class ImportTest : public sitestoretest::StoreTest {
protected:
    ImportTest() : locks(*config), tree(locks) {}

    ImportServices services() { return ImportServices{*config, locks, tree, progress}; }
    // Writes `content` to a file of the temporary folder and imports it.
    ImportSummary importText(const std::string& content, const ImportUpdateOptions& options = {})
    {
        const std::string file = dir.file("import.xml");
        EXPECT_TRUE(hwtest::writeFile(file, content));
        return importExportFile(services(), file, options);
    }
    std::string memoryDump() const { return importdump::dumpMemory(*config); }
    std::string fileDump() const
    {
        auto db = openSecond();
        return importdump::dumpDataFile(*db);
    }
    // Memory equals the data file.
    testing::AssertionResult memoryEqualsFile() const { return dumpsEqual(memoryDump(), "memory", fileDump(), "file"); }
    // What a stopped run leaves: memory equals the data file, no lock is held, no box came up
    // and the progress ends on its last status.
    void expectStoppedCleanly() const
    {
        EXPECT_TRUE(memoryEqualsFile());
        EXPECT_EQ(locks.held, 0);
        EXPECT_EQ(config->dbUpdateLockOwner(), "No-one");
        EXPECT_TRUE(sink.boxes().empty());
        EXPECT_EQ(progress.statuses.back(), "Done!");
    }
    Schedule* addSchedule(const std::string& name, bool deleted = false)
    {
        auto* s = new Schedule;
        s->name = name;
        EXPECT_TRUE(config->DB_insertScheduleInTransaction(s));
        s->deleted = deleted;
        if (deleted)
            config->deleteSchedule(s->id);
        s->next = config->scheduleList;
        config->scheduleList = s;
        return s;
    }
    // A tracked site, filed as a load files it (its group in the group list).
    TrackedSite* track(const std::string& url, const std::string& group = "G")
    {
        TrackedSite* site = addSite(url, group);
        config->groupList.insert(group + "\\");
        return site;
    }
    TrackedSite* find(const std::string& url) const { return config->findSiteInList(url); }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : sink.boxes())
            texts.push_back(box.text);
        return texts;
    }

    FakeLocks locks;
    FakeTree tree;
    FakeProgress progress;
};

// An export file around the given sites and shared schedules.
inline std::string exportFile(const std::string& schedules, const std::string& sites)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<config version=\"1.0\">\r\n<sharedSchedules>\r\n" +
        schedules + "</sharedSchedules>\r\n<sites>\r\n" + sites + "</sites>\r\n</config>\r\n";
}

inline std::string siteXml(const std::string& url, const std::string& more = "")
{
    return "<site><name>N</name><url>" + url + "</url>" + more + "</site>\r\n";
}

inline std::string scheduleXml(int id, const std::string& name)
{
    return "<sharedSchedule><sharedScheduleId>" + std::to_string(id) + "</sharedScheduleId><sharedScheduleName>" +
        name + "</sharedScheduleName><sharedScheduleType>weekly</sharedScheduleType></sharedSchedule>\r\n";
}

// The columns of `site` by name, each as "t:" text or "n:" number, those `keep` accepts.
inline std::map<std::string, std::string> siteColumns(const TrackedSite& site,
                                                      const std::function<bool(const std::string& name)>& keep)
{
    std::map<std::string, std::string> columns;
    const auto& names = siterow::columnNames();
    const std::vector<siterow::SqlValue> values = siterow::encodeColumns(site);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string name = names[i + 1];
        if (!keep(name))
            continue;
        if (const auto* text = std::get_if<std::string>(&values[i]))
            columns[name] = "t:" + *text;
        else
            columns[name] = "n:" + std::to_string(std::get<int64_t>(values[i]));
    }
    return columns;
}

// The site opened in the site editor as its Edit fills the form, `change` made in the form, and
// what OK says of it. `form` (optional) gets the form as OK saw it.
inline siteeditor::Refusal editorOkOf(const TrackedSite& site, Configuration& config,
                                      const std::function<void(siteeditor::SiteEditorState&)>& change,
                                      siteeditor::SiteEditorState* form = nullptr)
{
    siteeditor::SiteEditorState state;
    siteeditor::clearSiteForm(state, config.Pref);
    siteeditor::displaySite(state, site);
    state.group = site.site_group; // the edit entry point's part
    if (change)
        change(state);
    if (form)
        *form = state;
    return siteeditor::validateSiteForm(state, config, &site);
}

} // namespace importtest
