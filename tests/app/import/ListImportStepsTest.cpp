// The address-list sources (favourites, bookmarks, text files) come in in steps like the export
// file: the window takes its turns between them with no lock held, and a stop after a step keeps
// the entries that came in before it and nothing after them.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>

#include "ImportTestSupport.h"
#include "app/import/ListImporters.h"

namespace importtest {
namespace {

// More than two steps of ImportRun::STEP_MAX_ENTRIES entries, however fast the machine.
const int ENTRIES = 2500;

std::string entryName(int i)
{
    std::string digits = std::to_string(i);
    return "e" + std::string(4 - digits.size(), '0') + digits; // sorted as numbered
}

std::string entryUrl(const std::string& run, int i)
{
    return "http://" + run + ".test/" + entryName(i);
}

class ListImportStepsTest : public ImportTest {
protected:
    using Importer = ImportSummary (*)(const ImportServices&, const ImportInputs&);
    struct Source {
        const char* name;
        Importer importer;
        // Writes the source of ENTRIES entries of run `run` and returns its path.
        std::function<std::string(const std::string& run)> write;
    };

    std::string writeBookmarks(const std::string& run)
    {
        std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int i = 0; i < ENTRIES; ++i)
            text += "<DT><A HREF=\"" + entryUrl(run, i) + "\">" + entryName(i) + "</A>\n";
        const std::string path = dir.file(run + ".html");
        EXPECT_TRUE(hwtest::writeFile(path, text + "</DL><p>\n"));
        return path;
    }
    std::string writeTextFile(const std::string& run)
    {
        std::string text;
        for (int i = 0; i < ENTRIES; ++i)
            text += entryUrl(run, i) + "\r\n";
        const std::string path = dir.file(run + ".txt");
        EXPECT_TRUE(hwtest::writeFile(path, text));
        return path;
    }
    std::string writeFavourites(const std::string& run)
    {
        const std::string folder = dir.file(run);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (int i = 0; i < ENTRIES; ++i)
            EXPECT_TRUE(hwtest::writeFile(folder + "/" + entryName(i) + ".url",
                                          "[InternetShortcut]\r\nURL=" + entryUrl(run, i) + "\r\n"));
        return folder;
    }
    std::vector<Source> sources()
    {
        return {
            {"favourites", importFavorites, [this](const std::string& run) { return writeFavourites(run); }},
            {"bookmarks", importFirefoxBookmarks, [this](const std::string& run) { return writeBookmarks(run); }},
            {"text", importTextFile, [this](const std::string& run) { return writeTextFile(run); }},
        };
    }
    ImportSummary runImport(const Source& source, const std::string& run)
    {
        FixedImportInputs inputs;
        inputs.sourceKind = ImportSourceKind::None;
        inputs.path = source.write(run);
        inputs.groupPath = "Steps";
        return source.importer(services(), inputs);
    }
    // The entries of `run` that came in; fails the test unless they are the first ones.
    int leadingEntries(const std::string& run)
    {
        int count = 0;
        while (count < ENTRIES && find(entryUrl(run, count)))
            ++count;
        for (int i = count; i < ENTRIES; ++i)
            if (find(entryUrl(run, i))) {
                ADD_FAILURE() << "came in after a gap: " << entryUrl(run, i);
                break;
            }
        return count;
    }
};

TEST_F(ListImportStepsTest, TheWindowTakesItsTurnsBetweenSteps)
{
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        const std::string run = std::string(source.name) + "-whole";
        std::set<bool> heldAtTurn;
        progress.turns = 0;
        progress.stopAtTurn = -1;
        progress.onTurn = [&] {
            heldAtTurn.insert(locks.held > 0 || config->dbUpdateLockOwner() != "No-one" ||
                              (config->db && !config->db->isAutocommit()));
        };
        const ImportSummary summary = runImport(source, run);
        progress.onTurn = nullptr;
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Committed);
        EXPECT_EQ(summary.newSites, ENTRIES);
        EXPECT_EQ(leadingEntries(run), ENTRIES);
        // Before the first step, between at least three steps, and before the tree is rebuilt.
        EXPECT_GE(progress.turns, 4);
        EXPECT_EQ(heldAtTurn, std::set<bool>{false});
        EXPECT_TRUE(memoryEqualsFile());
    }
}

TEST_F(ListImportStepsTest, AStopAfterAStepKeepsWhatCameInAndNothingElse)
{
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        const std::string run = std::string(source.name) + "-stopped";
        sink.clear();
        progress.turns = 0;
        progress.stopAtTurn = 2; // the first turn between two steps
        const ImportSummary summary = runImport(source, run);
        progress.stopAtTurn = -1;
        EXPECT_EQ(summary.outcome, ImportRun::Outcome::Stopped);
        const int came = leadingEntries(run);
        EXPECT_GT(came, 0);
        EXPECT_LE(came, ImportRun::STEP_MAX_ENTRIES);
        EXPECT_EQ(summary.newSites, came);
        EXPECT_EQ(progress.turns, 2);
        expectStoppedCleanly();
    }
}

} // namespace
} // namespace importtest
