// The notifications of a check: the mail, the saved file, the error variants, the style sheets
// of a mailed page, the state icon, and the template texts they are built from.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/check/SiteCheck.h"
#include "app/messages/MainMessages.h"
#include "app/mail/MailQueue.h"
#include "app/page/PageMarkup.h"
#include "app/store/Configuration.h"
#include "app/store/Email.h"
#include "app/store/HomeSite.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"
#include "platform/MessageTarget.h"

namespace {

// The two forms strerror_r has; both give the text for `error`.
[[maybe_unused]] const char* strerrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerrorText(const char* result, const char*)
{
    return result ? result : "Unknown error";
}

std::string systemErrorText(int error)
{
    char buffer[256] = {};
    return std::string(trimWhite(strerrorText(strerror_r(error, buffer, sizeof buffer), buffer)));
}

bool endsWithNoCase(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size()
        && toLowerAscii(std::string_view(text).substr(text.size() - ending.size())) == ending;
}

// The time and date texts of the check time: local time, or the number itself when the local
// time cannot be formed.
struct CheckTimeTexts {
    std::string mailTime, mailSTime, fileTime, fileSTime, date, sdate;
};

CheckTimeTexts checkTimeTexts(int64_t checkTime)
{
    CheckTimeTexts t;
    std::tm tm{};
    const std::time_t when = static_cast<std::time_t>(checkTime);
    if (!localtime_r(&when, &tm)) {
        const std::string number = std::to_string(checkTime);
        t = {number, number, number, number, number, number};
        return t;
    }
    char buffer[64];
    auto fmt = [&buffer](const char* format, auto... args) {
        std::snprintf(buffer, sizeof buffer, format, args...);
        return std::string(buffer);
    };
    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    t.mailTime = fmt("%04d-%02d-%02d %02d:%02d:%02d", year, month, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    t.mailSTime = fmt("%04d%02d%02d %02d%02d%02d", year, month, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    t.fileTime = fmt("%02d-%02d-%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    t.fileSTime = fmt("%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    t.date = fmt("%04d-%02d-%02d", year, month, tm.tm_mday);
    t.sdate = fmt("%04d%02d%02d", year, month, tm.tm_mday);
    return t;
}

// A value put into a mail's subject: one line.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string escapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void postSaveAlert(const NotificationContext& ctx, const std::string& details)
{
    debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::saveToDisk: [%p (%4d)] %s", ctx.logObject, __LINE__,
             details.c_str());
    if (!ctx.target)
        return;
    auto alert = std::make_unique<PopupPrefs>();
    alert->text = "Could not save page to disk";
    alert->color = 0x0000FF;
    alert->closeDelay = 0;
    alert->linkCursor = -21;
    alert->linkColor = 0xFF0000;
    alert->linkStyle = 1;
    alert->linkText = "Click to read details";
    alert->details = details;
    ctx.target->post(DOWNLOAD_THREAD_POPUP, 0, 0, std::move(alert));
}

} // namespace

std::string expandTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t mark = text.find('%', i);
        if (mark == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, mark - i);
        bool replaced = false;
        for (const auto& [name, value] : values) {
            if (!name.empty() && text.compare(mark, name.size(), name) == 0) {
                out += value;
                i = mark + name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += '%';
            i = mark + 1;
        }
    }
    return out;
}

std::string fileSafeText(const std::string& text)
{
    std::string safe = text;
    urlToFileName(safe);
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '*' || c == '"')
            c = '_';
    // A name made only of dots would still name this folder or the one above.
    if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos)
        safe.assign(safe.size(), '_');
    return safe;
}

bool isServicePageUrl(const std::string& url)
{
    const std::string prefix = homeSitePrefix();
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (url.size() == prefix.size())
        return true;
    const char next = url[prefix.size()];
    return next == '/' || next == '?' || next == '#';
}

bool markReadAfterEmail(const TrackedSite& site, const Preferences& prefs)
{
    return site.email_custom_options ? site.email_mark_site_as_read_after_email_sent
                                     : prefs.mark_site_as_read_after_email_sent;
}

bool markReadAfterSave(const TrackedSite& site, const Preferences& prefs)
{
    return site.save_custom_options ? site.save_mark_site_as_read_after_save : prefs.save_mark_site_as_read_after_save;
}

void fillCssPlaceholders(std::string& text, const Preferences& prefs)
{
    // Only the placeholder the feed or XML writer put at the top of the page is filled; a page
    // may carry the same text itself (in a script, or as a tag of its own).
    using pagemarkup::kCssPlaceholder;
    using pagemarkup::kXmlCssPlaceholder;
    if (const size_t at = pagemarkup::writtenPlaceholderAt(text, kCssPlaceholder); at != std::string::npos) {
        // The page style the preferences choose (what Configuration::getPageCss gives), from the
        // check's snapshot.
        std::string css;
        if (prefs.blog_css_id == 1)
            css = urlDecode(Configuration::getCenteredPageCss());
        else if (prefs.blog_css_id == 2)
            css = urlDecode(urlEncode(prefs.blog_css));
        else
            css = urlDecode(Configuration::getDefaultPageCss());
        text.replace(at, kCssPlaceholder.size(), css);
    } else if (const size_t xmlAt = pagemarkup::writtenPlaceholderAt(text, kXmlCssPlaceholder);
               xmlAt != std::string::npos) {
        text.replace(xmlAt, kXmlCssPlaceholder.size(), Configuration::getHighlightCss());
    }
}

// A change mail has no error to report. A template line whose only placeholder is "%error%"
// ("Error: %error%" of the default body) exists to report one, so it is left out rather than
// reading "Error: No error"; "%error%" beside other placeholders still becomes "No error".
static std::string withoutErrorOnlyLines(const std::string& text)
{
    static const char* const others[] = {"%url%", "%name%", "%time%", "%stime%", "%notes%", "%group%"};
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, next - start);
        bool errorOnly = line.find("%error%") != std::string_view::npos;
        for (const char* other : others) {
            if (errorOnly && line.find(other) != std::string_view::npos)
                errorOnly = false;
        }
        if (!errorOnly)
            out.append(line);
        start = next;
    }
    return out;
}

bool sendEmail(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
               const std::string& oldText, const std::string& newText, const std::string& newWithChanges,
               const std::string& charset)
{
    const void* self = ctx.logObject;
    if (!site.notify_by_email) {
        debugLog(DBG_DOWNLOAD_QUEUE,
                 "DownloadQueue::TCheckThread::sendEmail: [%p (%4d)] Called for site with notify by email disabled!",
                 self, __LINE__);
        return false;
    }
    if (!ctx.mailQueue || !ctx.prefs)
        return false;
    const Preferences& prefs = *ctx.prefs;
    const bool own = site.email_custom_options;
    Email email;
    email.is_test = false;
    email.to_email = own ? site.email_to_address : prefs.email_to_address;
    email.to_name = own ? site.email_to_name : prefs.email_to_name;
    email.from_email = own ? site.email_from_address : prefs.email_from_address;
    email.from_name = own ? site.email_from_name : prefs.email_from_name;
    const std::string subject = own ? site.email_subject : prefs.email_subject;
    email.content_type = own ? site.email_content_type : prefs.email_content_type;

    const CheckTimeTexts times = checkTimeTexts(ctx.checkTime);
    bool bodyIsTemplate = true;
    if (email.content_type != 0) {
        email.body = own ? site.email_custom_body : prefs.email_custom_body;
    } else if (!error.empty()) {
        // Built here, not from a template: the URL and the error are page text, escaped.
        email.body = "<html><body>Error checking " + escapeHtml(site.url) + "<br>Checked at " + times.mailTime
            + "<br><br>Error: " + escapeHtml(error) + "</body></html>";
        bodyIsTemplate = false;
    } else {
        email.body = newWithChanges;
        bodyIsTemplate = false;
    }
    const bool attachOld = own ? site.email_attach_old_version : prefs.email_attach_old_version;
    const bool attachNew = own ? site.email_attach_new_version : prefs.email_attach_new_version;
    const bool attachChanges =
        own ? site.email_attach_new_version_with_changes : prefs.email_attach_new_version_with_changes;
    if (attachOld && !oldText.empty())
        email.attach_old_version = oldText;
    if (attachNew && !newText.empty())
        email.attach_new_version = newText;
    if (attachChanges && !newWithChanges.empty())
        email.attach_new_version_with_changes = newWithChanges;
    fillCssPlaceholders(email.body, prefs);
    fillCssPlaceholders(email.attach_old_version, prefs);
    fillCssPlaceholders(email.attach_new_version, prefs);
    fillCssPlaceholders(email.attach_new_version_with_changes, prefs);

    email.subject = oneLine(expandTemplate(subject, {{"%url%", oneLine(site.url)},
                                                     {"%name%", oneLine(site.name)},
                                                     {"%time%", times.mailTime},
                                                     {"%stime%", times.mailSTime},
                                                     {"%group%", oneLine(site.site_group)}}));
    email.charset = charset;
    if (bodyIsTemplate) {
        if (error.empty())
            email.body = withoutErrorOnlyLines(email.body);
        email.body = expandTemplate(email.body, {{"%url%", site.url},
                                                 {"%name%", site.name},
                                                 {"%time%", times.mailTime},
                                                 {"%stime%", times.mailSTime},
                                                 {"%notes%", site.notes},
                                                 {"%group%", site.site_group},
                                                 {"%error%", error.empty() ? std::string("No error") : error}});
    }
    // True also for a mail the queue keeps in memory until the data file takes it (a full disk):
    // it goes out later all the same, so the site may be marked read for it. False only for a
    // mail that is lost (the queue full or stopping), which leaves the site unread.
    return ctx.mailQueue->addMail(&email);
}

bool saveToDisk(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                const std::string& page)
{
    const void* self = ctx.logObject;
    if (!ctx.prefs)
        return false;
    const Preferences& prefs = *ctx.prefs;
    const bool own = site.save_custom_options;
    std::string folder = own ? site.save_folder : prefs.save_folder;
    std::string fileName = error.empty() ? (own ? site.save_changes_filename : prefs.save_changes_filename)
                                         : (own ? site.save_errors_filename : prefs.save_errors_filename);
    if (fileName.empty()) {
        debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::saveToDisk: [%p (%4d)] Not saving, no filename specified",
                 self, __LINE__);
        return false;
    }
    if (folder.empty()) {
        debugLog(DBG_DOWNLOAD_QUEUE,
                 "DownloadQueue::TCheckThread::saveToDisk: [%p (%4d)] Not saving, no foldername specified", self, __LINE__);
        return false;
    }
    const CheckTimeTexts times = checkTimeTexts(ctx.checkTime);
    std::string safeUrl = fileSafeText(site.url);
    if (endsWithNoCase(safeUrl, ".html"))
        safeUrl.resize(safeUrl.size() - 5);
    if (endsWithNoCase(safeUrl, ".htm"))
        safeUrl.resize(safeUrl.size() - 4);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"%id%", fileSafeText(site.id)},
        {"%url%", safeUrl},
        {"%name%", fileSafeText(site.name)},
        {"%group%", fileSafeText(site.site_group)},
        {"%time%", times.fileTime},
        {"%stime%", times.fileSTime},
        {"%date%", times.date},
        {"%sdate%", times.sdate},
    };
    fileName = expandTemplate(fileName, values);
    folder = expandTemplate(folder, values);
    addTrailingSlash(folder);

    const size_t total = folder.size() + fileName.size();
    if (endsWithNoCase(fileName, ".html"))
        fileName.resize(fileName.size() - 5);
    if (total > 250) {
        const size_t excess = total - 250;
        if (excess >= fileName.size()) {
            postSaveAlert(ctx, "Generated filename is too long: " + folder + fileName
                                   + "\n\nThe total name must not exceed 255 characters.");
            return false;
        }
        cutUtf8(fileName, fileName.size() - excess);
        debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::saveToDisk: [%p (%4d)] Name too long, cutting: %s",
                 self, __LINE__, fileName.c_str());
    }
    fileName += ".html";
    const std::string fullName = folder + fileName;

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        postSaveAlert(ctx, "Could not create folder " + folder);
        return false;
    }
    std::FILE* file = std::fopen(fullName.c_str(), "w");
    if (!file) {
        const int err = errno;
        postSaveAlert(ctx, "Error " + std::to_string(err) + ": \"" + systemErrorText(err) + "\"\r\nwhen creating file "
                               + fullName);
        return false;
    }
    const std::string& content = error.empty() ? page : error;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int err = written ? errno : writeError;
        postSaveAlert(ctx, "Error " + std::to_string(err) + ": \"" + systemErrorText(err)
                               + "\"\r\n writing to file " + fullName);
        return false;
    }
    return true;
}

bool sendErrorEmail(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                    bool& markRead, const std::string& charset)
{
    if (site.notify_by_email && sendEmail(ctx, error, site, "", "", "", charset) && ctx.prefs
        && markReadAfterEmail(site, *ctx.prefs))
        markRead = true;
    return true;
}

bool saveErrorPage(const NotificationContext& ctx, const std::string& error, const TrackedSite& site, bool& markRead)
{
    if (site.save_to_disk && saveToDisk(ctx, error, site, "") && ctx.prefs && markReadAfterSave(site, *ctx.prefs))
        markRead = true;
    return true;
}

bool handleErrorNotification(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                             bool& markRead, const std::string& charset)
{
    sendErrorEmail(ctx, error, site, markRead, charset);
    saveErrorPage(ctx, error, site, markRead);
    debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::handleErrorNotification [%p (%4d)] END - mark as read: %s",
             ctx.logObject, __LINE__, markRead ? "true" : "false");
    return true;
}

int stateIconFor(bool checkRunning, const TrackedSite& site)
{
    if (checkRunning)
        return 0;
    // An unread site keeps its unread mark when a later check fails: the error image only when
    // the site alerts on errors.
    if (site.unread)
        return (lastCheckFailed(site.error_status) && site.error_alert) ? 5 : 7;
    return -1;
}
