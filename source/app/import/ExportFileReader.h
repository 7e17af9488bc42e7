#pragma once
// Reads the site export file with the program's tag tokenizer and hands its shared schedules and
// sites to a sink, in document order. It does not follow the file's nesting: a flat state
// machine driven by tag names (compared lower-cased) keeps at most one shared schedule, one site
// and one match string open; ExportElements converts the values. A record still open when the
// file ends is dropped. No DTD is read and no entity is expanded (texts keep their references as
// written), and nothing named in the file is opened.
//
// One reader serves one parse on the calling thread; it runs no window messages.

#include <memory>
#include <string>

#include "app/import/ExportElements.h"
#include "app/import/ImportText.h"

class TrackedSite;
struct Schedule;
class TATagParser;

// A site as the file gives it, with the values resolved only when it is merged.
struct ExportSiteRecord {
    std::unique_ptr<TrackedSite> site; // the new-site defaults, then the file's values
    int fileScheduleId = 0;            // the file's id of its shared schedule; 0 none
    std::optional<std::string> parentUrl;
};

class ExportSink {
public:
    virtual ~ExportSink() = default;
    // A complete shared schedule; its id is the id the file gives (0 when absent).
    virtual void sharedSchedule(std::unique_ptr<Schedule> schedule) = 0;
    // A complete site. Match lists hold the file's order.
    virtual void site(ExportSiteRecord record) = 0;
};

class ExportFileReader {
public:
    // Every site read starts as a copy of `newSite` (the importer gives it the values of a new
    // import site), every shared schedule as one of `newSchedule` (the store's new-record
    // defaults); both must outlive the reader.
    ExportFileReader(const TrackedSite& newSite, const Schedule& newSchedule, ExportSink& sink);
    ~ExportFileReader();
    ExportFileReader(const ExportFileReader&) = delete;
    ExportFileReader& operator=(const ExportFileReader&) = delete;

    // Parses a whole file's text (after readImportFile). An empty text calls nothing. Throws
    // EParseAbort when the tokenizer gives up on the text.
    void read(const std::string& text);

    // Whether the text held any element of an export file (config, sharedSchedules,
    // sharedSchedule, sites, site).
    bool sawExportElement() const { return m_sawExportElement; }
    ImportEncoding encoding() const { return m_encoding; }

private:
    struct State;
    void onTag(const std::string& tag);
    void onText(const std::string& text, int start, int length);

    const TrackedSite& m_newSite;
    const Schedule& m_newSchedule;
    ExportSink& m_sink;
    ImportEncoding m_encoding = ImportEncoding::Utf8;
    bool m_sawExportElement = false;
    std::unique_ptr<State> m_state;
};
