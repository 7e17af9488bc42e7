// The site export file: every shared schedule and every site that is not deleted, as XML that the
// import reads back. Values are percent-encoded, so the file is plain ASCII but for parentURL.

#include "app/store/Configuration.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/store/ExportLeftovers.h"
#include "app/store/Schedule.h"
#include "app/store/SiteFieldRanges.h"
#include "app/store/StoreFiles.h"
#include "app/store/TrackedSite.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"
#include "platform/WriteAll.h"

namespace {

class ExportText {
public:
    // One line: `indent` blanks, the text, CR LF.
    void line(int indent, const std::string& text)
    {
        m_text.append(size_t(indent), ' ');
        m_text += text;
        m_text += "\r\n";
    }
    // One value element; `value` is written as given, already in its element's encoding.
    void element(int indent, const char* name, const std::string& value)
    {
        line(indent, std::string("<") + name + ">" + value + "</" + name + ">");
    }
    void text(int indent, const char* name, const std::string& value) { element(indent, name, urlEncode(value)); }
    void number(int indent, const char* name, int value) { element(indent, name, std::to_string(value)); }
    void flag(int indent, const char* name, bool value) { element(indent, name, value ? "Y" : "N"); }
    // Times are written unsigned, so the import reads a negative 32-bit stamp as it always has;
    // stamps past 2038 are written as they are.
    void time(int indent, const char* name, int64_t value)
    {
        const uint64_t written = value < 0 ? uint64_t(uint32_t(value)) : uint64_t(value);
        element(indent, name, std::to_string(written));
    }
    void typeWord(int indent, const char* name, int type)
    {
        static const char* const words[] = {"minutes", "hourly", "daily", "weekly", "monthly"};
        element(indent, name, type >= 0 && type <= 4 ? words[type] : "");
    }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

// Each line followed by CR LF, the last one too.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& l : lines)
        joined += l + "\r\n";
    return joined;
}

// The one value written without percent-encoding is the parent's URL. A URL commonly holds "&",
// which would make the file ill-formed, so the markup characters become entity references, and
// the bytes that XML 1.0 cannot carry at all (control characters, broken UTF-8) are
// percent-encoded as a URL would have them.
std::string plainXmlText(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (uint32_t code = 0; size_t length = decodeUtf8(text, i, code)) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
        ++i;
    }
    return out;
}

void writeSchedule(ExportText& x, const Schedule& s)
{
    x.line(2, "<sharedSchedule>");
    x.number(4, "sharedScheduleId", s.id);
    x.text(4, "sharedScheduleName", s.name);
    x.typeWord(4, "sharedScheduleType", s.type);
    x.number(4, "sharedScheduleMinutes", s.minutes);
    x.number(4, "sharedScheduleHours", s.hours);
    x.number(4, "sharedScheduleDayOfWeek", s.day_of_week);
    x.number(4, "sharedScheduleDayOfMonth", s.day_of_month);
    x.flag(4, "sharedScheduleIncludeInChecks", s.enabled);
    x.line(2, "</sharedSchedule>");
}

void writeMatchBlock(ExportText& x, const TrackedSiteMatchList& list, const char* block, const char* entry,
                     const char* stringName, const char* descriptionName)
{
    if (list.empty())
        return;
    x.line(4, std::string("<") + block + ">");
    for (const TrackedSiteMatch& m : list) {
        x.line(6, std::string("<") + entry + ">");
        x.text(8, stringName, m.matchString);
        x.text(8, descriptionName, m.description);
        x.line(6, std::string("</") + entry + ">");
    }
    x.line(4, std::string("</") + block + ">");
}

// Deleted schedules and sites still count here: a site keeps the name of its schedule and the
// address of its parent.
const Schedule* findSchedule(const Schedule* list, int id)
{
    for (const Schedule* s = list; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

const TrackedSite* findSite(const TrackedSite* list, const std::string& id)
{
    for (const TrackedSite* s = list; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

void writeSite(ExportText& x, const TrackedSite& s, const TrackedSite* sites, const Schedule* schedules)
{
    x.line(2, "<site>");
    x.text(4, "name", s.name);
    x.text(4, "url", s.url);
    x.text(4, "group", s.site_group);
    x.text(4, "notes", s.notes);
    x.flag(4, "unread", s.unread);
    x.number(4, "scheduleId", s.default_schedule_id);
    if (s.default_schedule_id != 0)
        if (const Schedule* schedule = findSchedule(schedules, s.default_schedule_id))
            x.text(4, "scheduleName", schedule->name);
    x.typeWord(4, "scheduleType", s.schedule_type);
    x.number(4, "scheduleMinutes", s.schedule_minutes);
    x.number(4, "scheduleHours", s.schedule_hours);
    x.number(4, "scheduleDayOfWeek", s.schedule_day_of_week);
    x.number(4, "scheduleDayOfMonth", s.schedule_day_of_month);
    x.time(4, "timeLastCheckedLocal", s.time_last_checked_local);
    x.time(4, "timeLastUpdatedLocal", s.time_last_updated_local);
    x.time(4, "timeLastViewedLocal", s.time_last_viewed_local);
    x.time(4, "timeLastCheckedSchedule", s.time_last_checked_schedule);
    x.time(4, "timeCreated", s.time_created);
    x.text(4, "authURL", s.auth_url);
    x.text(4, "authHTTPUsername", s.auth_http_username);
    x.text(4, "authHTTPPassword", s.auth_http_password);
    x.text(4, "authHTTPPost", s.auth_http_post_data);
    x.text(4, "forcedEncoding", s.forced_encoding);
    x.flag(4, "errorAlert", s.error_alert);
    x.text(4, "errorMessage", s.error_message);
    x.text(4, "extra1", s.extra1);
    x.text(4, "urlPostData", s.url_post_data);
    x.flag(4, "enabled", s.enabled);
    x.number(4, "numChecks", s.num_checks);
    x.number(4, "numViews", s.num_views);
    x.number(4, "numUpdates", s.num_updates);
    x.number(4, "popupsAllowed", s.popups_allowed);
    x.flag(4, "removedTextOnlyAlert", s.removed_text_only_alert);
    x.flag(4, "removeJavascriptAll", s.remove_javascript_all);
    x.flag(4, "removeJavascriptByKeyword", s.remove_javascript_by_keyword);
    x.flag(4, "followup", s.followup);
    x.flag(4, "showRemovedText", s.show_removed_text);
    x.flag(4, "textRemovedNotTracked", s.text_removed_not_tracked);
    x.flag(4, "notifyByEmail", s.notify_by_email);
    x.flag(4, "emailCustomOptions", s.email_custom_options);
    if (s.email_custom_options) {
        x.text(4, "emailToAddress", s.email_to_address);
        x.text(4, "emailToName", s.email_to_name);
        x.text(4, "emailFromAddress", s.email_from_address);
        x.text(4, "emailFromName", s.email_from_name);
        x.text(4, "emailSubject", s.email_subject);
        x.text(4, "emailCustomBody", s.email_custom_body);
        x.number(4, "emailContentType", s.email_content_type);
        x.flag(4, "emailAttachOldVersion", s.email_attach_old_version);
        x.flag(4, "emailAttachNewVersion", s.email_attach_new_version);
        x.flag(4, "emailAttachNewVersionWithChanges", s.email_attach_new_version_with_changes);
        x.flag(4, "emailMarkSiteAsReadAfterEmailSent", s.email_mark_site_as_read_after_email_sent);
    }
    x.flag(4, "saveToDisk", s.save_to_disk);
    x.flag(4, "saveCustomOptions", s.save_custom_options);
    if (s.save_custom_options) {
        x.text(4, "saveFolder", s.save_folder);
        x.text(4, "saveChangesFilename", s.save_changes_filename);
        x.text(4, "saveErrorsFilename", s.save_errors_filename);
        x.flag(4, "saveMarkSiteAsReadAfterSave", s.save_mark_site_as_read_after_save);
    }
    x.flag(4, "followLinks", s.follow_links != 0);
    // The mode itself (0 to 4); readers that know only the flag above ignore it.
    x.number(4, "followLinksMode", s.follow_links);
    if (s.follow_links != 0) {
        x.number(4, "followLinksMaxDepth", s.follow_links_max_depth);
        x.number(4, "followLinksCurrDepth", s.follow_links_curr_depth);
        if (s.follow_links_blacklist)
            x.text(4, "followLinksBlacklist", joinedLines(*s.follow_links_blacklist));
        if (s.follow_links_whitelist)
            x.text(4, "followLinksWhitelist", joinedLines(*s.follow_links_whitelist));
    } else if (siteranges::FOLLOW_LINKS_DEPTH.contains(s.follow_links_max_depth)) {
        // The site editor keeps the depth while Follow Links is off and shows it again when the
        // box is ticked, so the file keeps it too. A depth the editor never stores (0) is left
        // out, and the import gives the site the depth of a new one.
        x.number(4, "followLinksMaxDepth", s.follow_links_max_depth);
    }
    if (s.parent_id != 0)
        if (const TrackedSite* parent = findSite(sites, std::to_string(s.parent_id)))
            x.element(4, "parentURL", plainXmlText(parent->url));
    x.number(4, "ignoreIndividualChangesWordcount", s.ignore_individual_changes_wordcount);
    x.number(4, "ignoreEntireChangesWordcount", s.ignore_entire_changes_wordcount);
    writeMatchBlock(x, s.must_match, "mustMatchStrings", "mustMatch", "mustMatchString", "mustMatchDescription");
    writeMatchBlock(x, s.must_not_match, "mustIgnoreStrings", "mustIgnore", "mustIgnoreString",
                    "mustIgnoreDescription");
    x.line(2, "</site>");
}

std::string exportDocument(const TrackedSite* sites, const Schedule* schedules)
{
    ExportText x;
    x.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    x.line(0, "<config version=\"1.0\">");
    x.line(0, "<sharedSchedules>");
    for (const Schedule* s = schedules; s; s = s->next)
        if (!s->deleted)
            writeSchedule(x, *s);
    x.line(0, "</sharedSchedules>");
    x.line(0, "<sites>");
    for (const TrackedSite* s = sites; s; s = s->next)
        if (!s->deleted)
            writeSite(x, *s, sites, schedules);
    x.line(2, "</sites>");
    x.line(0, "</config>");
    x.line(0, "");
    return x.str();
}

// Writes the whole text to a new file of mode 0600 next to `fileName`, noted in `note`, and
// returns its name; empty, with errno kept and nothing left behind, on any failure. *opened tells
// whether the file could be created at all.
std::string writeTemporary(ExportNote& note, const std::string& fileName, const std::string& text, bool* opened)
{
    std::string name;
    const int fd = note.createTemporary(fileName, &name);
    *opened = fd >= 0;
    if (fd < 0)
        return std::string();
    int error = platform::writeAll(fd, text.data(), text.size()) ? 0 : errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(name.c_str());
        errno = error;
        return std::string();
    }
    return name;
}

// The folder part of a path ("." for a bare name) and the name after its last "/".
std::string folderPart(const std::string& path)
{
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string namePart(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder with every link, "." and ".." and doubled "/" resolved; false when it is not there.
bool resolvedFolder(const std::string& folder, std::string* resolved)
{
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return false;
    *resolved = real;
    free(real);
    return true;
}

// Whether `target` is the data file or a file SQLite keeps beside it under its name: the same
// file (device and inode) when both are there, which catches links and other spellings; or, by
// name, in the same folder once both folders are resolved, which also catches a file SQLite has
// not made yet (the export would put its file where SQLite then finds a journal).
bool isDataFileOrCompanion(const std::string& target, const std::string& dataFile)
{
    if (target.empty() || dataFile.empty())
        return false;
    struct stat targetStat;
    const bool targetThere = stat(target.c_str(), &targetStat) == 0;
    std::string targetFolder, dataFolder;
    const bool sameFolder = resolvedFolder(folderPart(target), &targetFolder) &&
                            resolvedFolder(folderPart(dataFile), &dataFolder) && targetFolder == dataFolder;
    const std::string targetName = namePart(target);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string companion = dataFile + suffix;
        struct stat companionStat;
        if (targetThere && stat(companion.c_str(), &companionStat) == 0 &&
            companionStat.st_dev == targetStat.st_dev && companionStat.st_ino == targetStat.st_ino)
            return true;
        if (sameFolder && targetName == namePart(companion))
            return true;
    }
    return false;
}

} // namespace

bool Configuration::exportSites(const std::string& fileName) const
{
    // Put in place by a rename, with the previous file kept as ".bak", an export to the data file
    // would move the sites aside and leave XML where the next start looks for them.
    if (exportWouldReplaceDataFile(fileName)) {
        showWarning("%s", dataFileExportRefused(fileName).c_str());
        return false;
    }
    const std::string backupName = fileName + ".bak";
    struct stat existing;
    const bool exists = lstat(fileName.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        showWarning("Could not open file [%s] for writing - sites not exported", fileName.c_str());
        return false;
    }

    // What an export that never ended left, this file's or another's, goes first; this one notes
    // its own temporary file until its end, so that the file is found should it never end.
    removeUnendedExportLeftovers(m_folders);
    ExportNote note(m_folders);

    // The new file is complete on disk before the previous one is touched.
    bool opened = false;
    const std::string temporary = writeTemporary(note, fileName, exportDocument(siteList, scheduleList), &opened);
    if (!opened) {
        showWarning("Could not open file [%s] for writing - sites not exported", fileName.c_str());
        return false;
    }
    if (temporary.empty()) {
        const int error = errno;
        showWarning("Could not write file [%s] - sites not exported\n\n%s", fileName.c_str(), strerror(error));
        return false;
    }

    bool backedUp = false;
    if (exists) {
        unlink(backupName.c_str()); // a failure shows in the rename below
        if (!renameNoReplace(fileName, backupName)) {
            unlink(temporary.c_str());
            showWarning("Error backing up site export file [%s] to [%s] - could not export sites.",
                        fileName.c_str(), backupName.c_str());
            return false;
        }
        backedUp = true;
        if (S_ISREG(existing.st_mode))
            chmod(backupName.c_str(), 0600); // an export holds passwords
    }
    if (rename(temporary.c_str(), fileName.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        if (backedUp)
            renameNoReplace(backupName, fileName);
        showWarning("Could not write file [%s] - sites not exported\n\n%s", fileName.c_str(), strerror(error));
        return false;
    }
    return true;
}

std::string Configuration::dataFileExportRefused(const std::string& fileName)
{
    return "Sites cannot be exported to '" + fileName +
           "': that file belongs to Harrowick's data file, which holds your sites. Please choose another file name.";
}

bool Configuration::exportWouldReplaceDataFile(const std::string& fileName) const
{
    return isDataFileOrCompanion(fileName, dataFilePath);
}
