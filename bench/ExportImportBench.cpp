// The export-file import: 10,000 sites (match lists, link lists, parents, 10 shared schedules)
// from one export file into an empty data file, and the same file again into the filled data
// file as duplicates with every update box ticked; a 10,000-line delimited text file and a
// 10,000-bookmark file (in 100 folders) into an empty data file.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "BenchSites.h"
#include "app/import/ExportFileImporter.h"
#include "app/import/ListImporters.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Schedule.h"
#include "app/store/TemplateDataFile.h"
#include "app/store/TrackedSite.h"
#include "platform/MessageSink.h"

namespace {

// This and the next two classes answer the importer's callbacks with empty bodies, so the measured
// times hold no locking, tree display or status output.
class QuietLocks : public ImportLocks {
public:
    void lockSites(const char*, int) override {}
    void unlockSites(const char*, int) override {}
};
class QuietTree : public GroupTreeSink {
public:
    void displayGroupTree(bool) override {}
};
class QuietProgress : public ImportProgress {
public:
    void showStatus(const std::string&) override {}
    void showNewSites(int) override {}
    void showDuplicates(int) override {}
};

// Owns the temporary folder for one benchmark call. It is declared before the loop, so the
// configurations opened inside the loop are gone before their files are removed.
struct BenchFolder {
    BenchFolder()
    {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/hw_bench_import_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~BenchFolder()
    {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Writes the export file of 10,000 sites into the folder and returns its name.
std::string writeExport(const std::string& folder)
{
    // No data file is opened for this configuration: the sites exist only in its lists, and only
    // the written file is left once the function returns.
    Configuration config(StoreFolders{folder + "/", folder + "/"});
    addBenchSites(config, 10000, true);
    const std::string file = folder + "/sites.xml";
    config.exportSites(file);
    return file;
}

// Makes a data file from the template and returns a configuration with that file open. Callers
// number the names, as in "new0.dat" and "new1.dat", so that each turn starts on a file no earlier
// turn has filled.
std::unique_ptr<Configuration> openDataFile(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    std::string error;
    writeTemplateDataFile(path, &error);
    auto config = std::make_unique<Configuration>(StoreFolders{folder + "/", folder + "/"});
    config->dataFilePath = path;
    config->db = std::make_unique<CppSQLite3DB>();
    config->db->open(path.c_str());
    return config;
}

// Runs one import with the silent callbacks; any outcome other than a commit marks the benchmark
// as failed, so a broken import can't pass for a fast one.
void runImport(Configuration& config, const std::string& file, const ImportUpdateOptions& options,
               benchmark::State& state)
{
    QuietLocks locks;
    QuietTree tree;
    QuietProgress progress;
    const ImportSummary summary = importExportFile({config, locks, tree, progress}, file, options);
    if (summary.outcome != ImportRun::Outcome::Committed)
        state.SkipWithError("import failed");
}

void BM_ImportExport10000New(benchmark::State& state)
{
    // The sink is declared before the scoped object that keeps its address, so it is destroyed
    // after it. Keep this order.
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    BenchFolder folder;
    const std::string file = writeExport(folder.path);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Creating the data file happens with the timer paused. The configuration is destroyed at
        // the end of the loop body, when the timer is running again, so its teardown is part of
        // the result.
        auto config = openDataFile(folder.path, "new" + std::to_string(run++) + ".dat");
        state.ResumeTiming();
        runImport(*config, file, {}, state);
    }
}
// The fixed count of three keeps the library from choosing its own number of turns, each of which
// leaves another data file in the folder.
BENCHMARK(BM_ImportExport10000New)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportExport10000Duplicates(benchmark::State& state)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    BenchFolder folder;
    const std::string file = writeExport(folder.path);
    const ImportUpdateOptions all{true, true, true, true, true, true};
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto config = openDataFile(folder.path, "dup" + std::to_string(run++) + ".dat");
        // The first import only fills the data file and is not timed; the second one, after the
        // timer resumes, then meets every site as a duplicate.
        runImport(*config, file, {}, state);
        state.ResumeTiming();
        runImport(*config, file, all, state);
    }
}
BENCHMARK(BM_ImportExport10000Duplicates)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shared body of the two list benchmarks. The importer comes in as a function pointer, and the
// file name decides what is written: "sites.txt" gets delimited lines, any other name gets
// bookmarks.
void runListImport(ImportSummary (*importer)(const ImportServices&, const ImportInputs&), const std::string& file,
                   const TextFileFormat& format, benchmark::State& state)
{
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scoped(&sink);
    BenchFolder folder;
    FixedImportInputs inputs;
    inputs.path = folder.path + "/" + file;
    inputs.groupPath = "Imported Sites";
    inputs.format = format;
    {
        // The surrounding block closes the stream, which flushes the file before the importer
        // reads it. Binary mode keeps the line ends exactly as written.
        std::ofstream out(inputs.path, std::ios::binary);
        if (file == "sites.txt") {
            // The quoted names below contain the delimiter, as in "Site 1; text", so a line has
            // three fields only if the quotes are honoured.
            out << "URL;Name;Notes\r\n";
            for (int i = 1; i <= 10000; ++i)
                out << "https://example.test/text/page-" << i << ".html;\"Site " << i << "; text\";Notes of site " << i
                    << "\r\n";
        } else {
            out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
            // 100 folders of 100 links make the 10,000 new sites that the check after the import
            // expects.
            for (int f = 0; f < 100; ++f) {
                out << "<DT><H3>Folder " << f << " &amp; more</H3>\n<DL><p>\n";
                for (int i = 0; i < 100; ++i)
                    out << "<DT><A HREF=\"https://example.test/bm/" << f << "/" << i << "\" ADD_DATE=\"1700000000\">Page "
                        << i << " &#8212; folder " << f << "</A>\n";
                out << "</DL><p>\n";
            }
            out << "</DL>\n";
        }
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto config = openDataFile(folder.path, "list" + std::to_string(run++) + ".dat");
        state.ResumeTiming();
        QuietLocks locks;
        QuietTree tree;
        QuietProgress progress;
        const ImportSummary summary = importer({*config, locks, tree, progress}, inputs);
        // The count must match exactly, so a line or bookmark that is dropped or merged fails the
        // benchmark even when the import commits.
        if (summary.outcome != ImportRun::Outcome::Committed || summary.newSites != 10000)
            state.SkipWithError("import failed");
    }
}

void BM_ImportTextFile10000Lines(benchmark::State& state)
{
    runListImport(importTextFile, "sites.txt", TextFileFormat{";", 1, 0, 1, 2}, state);
}
BENCHMARK(BM_ImportTextFile10000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportBookmarks10000(benchmark::State& state)
{
    runListImport(importFirefoxBookmarks, "bookmarks.html", TextFileFormat(), state);
}
BENCHMARK(BM_ImportBookmarks10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
