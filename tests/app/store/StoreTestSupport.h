#pragma once
// Shared set-up of the configuration store tests: a temporary HOME with its own program folder
// holding the template data file, and small helpers around the data file.

#include <memory>
#include <string>
#include <vector>

#include "app/store/Configuration.h"
#include "app/store/UpgradeNotice.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace storetest {

// Counts how often the schema check shows and closes the notice.
class RecordingNotice : public UpgradeNotice {
public:
    void show() override
    {
        shown = true;
        ++shows;
    }
    void close() override { ++closes; }
    int shows = 0;
    int closes = 0;
};

class StoreEnv {
public:
    explicit StoreEnv(bool withTemplate = true, bool withAppData = true);

    StoreFolders folders() const { return m_folders; }
    std::string appData() const { return m_folders.appDataFolder; }
    std::string program() const { return m_folders.programFolder; }
    std::string personalFile() const { return m_folders.appDataFolder + "Harrowick/hrwick.dat"; }
    std::string templateFile() const { return m_folders.programFolder + "hrwick.def"; }

    // A Configuration on these folders that has run its start-up sequence; null on failure.
    std::unique_ptr<Configuration> start(int* status = nullptr);
    std::vector<platform::RecordingMessageSink::Box> boxes() const { return m_sink.boxes(); }
    std::vector<std::string> boxTexts() const;
    void clearBoxes() { m_sink.clear(); }
    void answerQuestions(bool yes) { m_sink.setAnswer(yes); }

private:
    hwtest::TempHome m_home;
    hwtest::TempDir m_programDir;
    StoreFolders m_folders;
    platform::RecordingMessageSink m_sink;
    platform::ScopedMessageSink m_scopedSink{&m_sink};
};

// A data file as an early version wrote it: base columns only, page texts still in `site`,
// neither site_pages nor email_queue. Sites 3 and 8 hold short page texts.
std::string earlyVersionSql();

// Runs one SQL text (any number of statements) on a file; fails the test on error.
void execSql(const std::string& file, const std::string& sql);
// The first field of the first row of a query, "" for NULL or no row.
std::string queryText(const std::string& file, const std::string& sql);
// Every CREATE statement of sqlite_master, ordered by name.
std::string schemaOf(const std::string& file);
int fileMode(const std::string& path);

} // namespace storetest
