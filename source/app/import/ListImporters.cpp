/*
 * Turns a folder of shortcuts, a bookmarks file or a delimited text file into tracked sites. An
 * importer first checks or loads its source, and a failure there warns and returns a default
 * ImportSummary before a run exists. Inside run() the accepted entries go through storeEntry(),
 * which updates the site already tracking the address or inserts a new one. The ImportRun keeps
 * the counts and the failure state, so storeEntry() asks its ok() before doing more work.
 * summaryOf() reads the result after run() has returned.
 */
#include "app/import/ListImporters.h"

#include <ctime>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "app/import/BookmarksReader.h"
#include "app/import/ImportText.h"
#include "app/import/ImportTextFormat.h"
#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/FileSearch.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

// A deleted schedule can still be in the list, so a matching id alone does not make it usable; the
// walk goes on past a deleted match.
bool liveSchedule(const Configuration& config, int id)
{
    for (const Schedule* s = config.scheduleList; s; s = s->next)
        if (s->id == id && !s->deleted)
            return true;
    return false;
}

// One entry of a list source: a duplicate updated, or a new site inserted.
void storeEntry(ImportRun& run, const ImportInputs& inputs, const ImportUpdateOptions& options,
                const std::string& name, const std::string& url, const std::string& groupName,
                const std::string* notes, bool takeName)
{
    run.beginEntry();
    // This test also covers importFirefoxBookmarks(), whose reader callback does not ask ok()
    // itself: after a failure the remaining bookmarks still arrive here and return at once.
    if (!run.ok())
        return; // after a failed write nothing more is looked up, counted or written
    Configuration& config = run.config();
    const int scheduleId = inputs.scheduleId();
    // The url must already have its final form, scheme included, because the same string is looked
    // up here and stored in a new site below.
    if (TrackedSite* tracked = run.findDuplicate(url)) {
        run.countDuplicate();
        run.updateDuplicate(tracked, [&](TrackedSite& site) {
            // This is true as soon as an option applied, even if the values were equal before; the
            // name below counts as a change only when it differs.
            bool changed = applyListUpdates(config, options, site, groupName, scheduleId, notes);
            // A text line's name replaces the tracked one (the other sources pass none).
            if (takeName && !name.empty() && site.name != name) {
                site.name = name;
                changed = true;
            }
            return changed;
        });
        return;
    }
    auto site = std::make_unique<TrackedSite>();
    // The defaults go first: set later they could overwrite the entry's values, and
    // applyImportSchedule() inspects the default_schedule_id they leave.
    setNewImportSiteDefaults(config, site.get());
    site->name = name;
    site->url = url;
    site->site_group = groupName;
    if (notes)
        site->notes = *notes;
    applyImportSchedule(config, *site, scheduleId);
    site->time_created = static_cast<int64_t>(std::time(nullptr));
    run.insertSite(std::move(site));
}

std::string groupNameOf(std::string path)
{
    stripTrailingBackslash(path);
    return path;
}

// The group path of the sub-folders "a/b/c": "a\b\c\". Each folder name is made UTF-8 on its
// own, since folders made by different programs may hold names in different encodings, and one
// name that is not UTF-8 must not turn the UTF-8 names beside it into Windows-1252 mojibake.
std::string folderGroupPath(const std::string& folders)
{
    std::string path;
    size_t start = 0;
    // For "a/b" the first pass finds the slash at 1 and appends "a\"; the second starts at 2,
    // finds none and appends "b\". With no slash left, end - start is a huge count, which substr()
    // cuts to the rest of the string.
    for (;;) {
        const size_t end = folders.find('/', start);
        const std::string_view name = std::string_view(folders).substr(start, end - start);
        path += importTextToUtf8(name, ImportEncoding::Utf8);
        path += '\\';
        if (end == std::string::npos)
            return path;
        start = end + 1;
    }
}

ImportSummary summaryOf(const ImportRun& run)
{
    ImportSummary summary;
    summary.started = true;
    summary.outcome = run.outcome();
    summary.newSites = run.newSiteCount();
    summary.duplicates = run.duplicateCount();
    return summary;
}

} // namespace

// With scheduleId 7 the site gets shared schedule 7 and type 0. With 0, a default of 3 stays while
// schedule 3 is live and becomes 0 when it is deleted or absent; schedule_type is then left as it
// was.
void applyImportSchedule(const Configuration& config, TrackedSite& site, int scheduleId)
{
    if (scheduleId != 0) {
        site.default_schedule_id = scheduleId;
        site.schedule_type = 0;
    } else if (site.default_schedule_id != 0 && !liveSchedule(config, site.default_schedule_id)) {
        site.default_schedule_id = 0; // its own schedule, as the defaults set it
    }
}

bool applyListUpdates(const Configuration& config, const ImportUpdateOptions& options, TrackedSite& site,
                      const std::string& groupName, int scheduleId, const std::string* notes)
{
    bool applied = false;
    if (options.group) {
        site.site_group = groupName;
        applied = true;
    }
    // A chosen option without a chosen schedule (id 0) leaves the duplicate's schedule alone.
    if (options.schedule && scheduleId != 0) {
        site.default_schedule_id = scheduleId;
        site.schedule_type = 0;
        applied = true;
    }
    // A null pointer means the source has no notes; an empty string is a value and clears the
    // notes of the tracked site.
    if (options.notes && notes) {
        site.notes = *notes;
        applied = true;
    }
    if (options.changeSettings) {
        site.error_alert = config.Pref.default_site_notify_on_error;
        site.removed_text_only_alert = config.Pref.default_site_notify_on_removed_text_only;
        site.show_removed_text = config.Pref.default_site_show_removed_text;
        site.enabled = config.Pref.default_site_enabled;
        applied = true;
    }
    return applied;
}

ImportSummary importFavorites(const ImportServices& services, const ImportInputs& inputs)
{
    std::string folder = inputs.fileName();
    struct stat st;
    // The order matters: st holds a valid mode only after stat() has succeeded.
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        showWarning("Could not locate favorites folder - aborted.");
        return ImportSummary();
    }
    // The slash must be there before the search: folder.size() is later cut off each path, which
    // has to leave a relative path without a leading slash.
    addTrailingSlash(folder);
    std::vector<std::string> paths;
    findFilesRecursive(folder, "*.url", paths);
    debugLog(DBG_BASIC, "importFavorites: %zu shortcuts under [%s]", paths.size(), folder.c_str());

    std::string base = inputs.group();
    if (!base.empty())
        addTrailingBackslash(base);
    const ImportUpdateOptions options = inputs.updateOptions();
    ImportRun run(services);
    run.run([&](ImportRun& r) {
        for (const std::string& path : paths) {
            if (!r.ok())
                break;
            std::string url = importTextToUtf8(readUrlFromShortcut(path), ImportEncoding::Utf8);
            // Skipped before storeEntry(), so such an address is neither begun as an entry nor
            // counted.
            if (isSkippedImportAddress(url))
                continue;
            ensureHttpScheme(url);
            const std::string relative = path.substr(folder.size());
            // With folder "/fav/" and path "/fav/News/Tech/Site.url", relative is
            // "News/Tech/Site.url" and slash is 9: the group gains "News\Tech\" and the name
            // becomes "Site". A shortcut directly in the folder has no slash and stays in the base
            // group.
            const size_t slash = relative.rfind('/');
            std::string groupPath = base;
            if (slash != std::string::npos)
                groupPath += folderGroupPath(relative.substr(0, slash));
            addTrailingBackslash(groupPath);
            std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
            // The search pattern "*.url" ensures at least four characters, so the subtraction
            // cannot wrap; a file named just ".url" gives an empty name.
            name.resize(name.size() - 4); // ".url"
            storeEntry(r, inputs, options, importTextToUtf8(name, ImportEncoding::Utf8), url, groupNameOf(groupPath),
                       nullptr, false);
        }
    });
    return summaryOf(run);
}

ImportSummary importFirefoxBookmarks(const ImportServices& services, const ImportInputs& inputs)
{
    const std::string path = inputs.fileName();
    std::string text;
    switch (readImportFile(path, text, [&services] { services.progress.betweenSteps(); })) {
    case ImportFileStatus::NotFound:
        showWarning("Import failed, file '%s' not found", path.c_str());
        return ImportSummary();
    case ImportFileStatus::TooLarge:
        showWarning("Import failed, file '%s' is too large", path.c_str());
        return ImportSummary();
    case ImportFileStatus::Read:
        break;
    }
    const ImportUpdateOptions options = inputs.updateOptions();
    ImportRun run(services);
    run.run([&](ImportRun& r) {
        // The import group is handed to the reader, so it is not put in front of entry.groupPath
        // again here.
        readBookmarks(text, inputs.group(), [&](const BookmarkEntry& entry) {
            std::string groupPath = entry.groupPath;
            addTrailingBackslash(groupPath);
            storeEntry(r, inputs, options, entry.title, entry.url, groupNameOf(groupPath), nullptr, false);
        });
    });
    return summaryOf(run);
}

ImportSummary importTextFile(const ImportServices& services, const ImportInputs& inputs)
{
    const std::string path = inputs.fileName();
    std::string text;
    switch (readImportTextFile(path, text)) {
    case TextFileRead::NotFound:
        showWarning("Import failed, file '%s' not found", path.c_str());
        return ImportSummary();
    case TextFileRead::CannotOpen:
        showWarning("Import failed, could not open file '%s'", path.c_str());
        return ImportSummary();
    case TextFileRead::TooLarge:
        showWarning("Import failed, file '%s' is too large", path.c_str());
        return ImportSummary();
    case TextFileRead::Read:
        break;
    }
    const TextFileFormat format = inputs.textFormat();
    std::string groupPath = inputs.group();
    addTrailingBackslash(groupPath);
    const std::string groupName = groupNameOf(groupPath);
    const ImportUpdateOptions options = inputs.updateOptions();
    ImportRun run(services);
    run.run([&](ImportRun& r) {
        // The lines are views, not copies, so text must stay unchanged until the run is over.
        const std::vector<std::string_view> lines = importTextLines(text);
        for (size_t index = 0; index < lines.size() && r.ok(); ++index) {
            // The sign is tested before the cast, since a negative skipLines would turn into a
            // huge size_t and skip the whole file. A value of 2 skips indexes 0 and 1.
            if (format.skipLines > 0 && index < size_t(format.skipLines))
                continue;
            // Declared inside the loop so that a line with too few columns gets empty values, not
            // those of the line before.
            std::string url, name, notes;
            // Without a delimiter the whole line is the address, and the name and notes stay
            // empty.
            if (format.delimiter.empty()) {
                url = cleanImportField(lines[index]);
            } else {
                const std::vector<std::string> fields = splitImportLine(lines[index], format.delimiter);
                for (size_t i = 0; i < fields.size(); ++i) {
                    const int column = int(i);
                    // The first match wins: if the format gives the same column for address and
                    // name, the field becomes the address. A negative name or notes column means
                    // that the file has none.
                    if (column == format.urlColumn)
                        url = fields[i];
                    else if (format.nameColumn >= 0 && column == format.nameColumn)
                        name = fields[i];
                    else if (format.notesColumn >= 0 && column == format.notesColumn)
                        notes = fields[i];
                }
            }
            if (isSkippedImportAddress(url))
                continue;
            ensureHttpScheme(url);
            // Notes are copied onto a duplicate only when the file has a notes column.
            storeEntry(r, inputs, options, name, url, groupName, format.notesColumn >= 0 ? &notes : nullptr, true);
        }
    });
    return summaryOf(run);
}
