/*
 * Turns a caught exception or a crash file into a finished report: the texts are written to
 * private files, then posted with libcurl, thrown away, or moved aside under a new name.
 * finishCrashReport drives the sending: it finds the companion file beside the crash file, writes
 * through writePrivateFile, passes the paths to uploadCrashReport and deletes both files after a
 * 2xx status or when nothing is to be sent. keepCrashReport is a separate way out that renames the
 * crash file and sends nothing. The state shared between calls is the three address overrides
 * behind one mutex and the stored result of libcurl's one-time initialisation.
 */
#include "app/control/CrashReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/store/StoreFiles.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/CrashHooks.h"
#include "platform/WriteAll.h"

#ifndef HW_REPORT_HOST
#define HW_REPORT_HOST ""
#endif
#ifndef HW_MAKER_WEB_SITE
#define HW_MAKER_WEB_SITE ""
#endif
#ifndef HW_MAKER_SUPPORT_MAIL
#define HW_MAKER_SUPPORT_MAIL ""
#endif

const char* const OUT_OF_MEMORY_WARNING = "Out of memory. Please close some applications and try again.";

namespace {

std::mutex addressMutex;
// An override that holds an empty string still replaces the build value; only std::nullopt falls
// back to it.
std::optional<std::string> reportHostOverride;  // guarded by addressMutex
std::optional<std::string> webSiteOverride;     // guarded by addressMutex
std::optional<std::string> supportMailOverride; // guarded by addressMutex

// Takes the override by reference and reads it only once the lock is held, then returns a copy, so
// a caller keeps no reference to a string that setMakerAddressesForTesting may replace.
std::string settingOr(const std::optional<std::string>& override, const char* built)
{
    std::lock_guard<std::mutex> lock(addressMutex);
    return override ? *override : std::string(built);
}

// Names are compared whole and with case, so a longer name that merely contains one of these does
// not match.
const struct {
    const char* name;
    IgnoredRoutine rule;
} ignoredRoutines[] = {
    {"ShellFolderSort", IgnoredRoutine::Ignore},
    {"SetSystemPaletteUse", IgnoredRoutine::OutOfMemory},
    {"TPNGObject.RaiseError", IgnoredRoutine::OutOfMemory},
    {"AddNewShellNode", IgnoredRoutine::OutOfMemory},
    {"RegisterTarget", IgnoredRoutine::Ignore},
    {"RevokeTarget", IgnoredRoutine::Ignore},
};

const char* const separatorLine = "---------------------------------------\n";

std::string line(const char* label, const std::string& value)
{
    return std::string(label) + value + "\n";
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// The first result is kept for the life of the process: if the initialisation fails, later calls
// report the same failure without trying again. call_once also makes concurrent first callers wait
// until the result is set.
bool initCurlOnce()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

// libcurl would write the answer to standard output without a write function, and it aborts the
// transfer when the function returns less than it was given, so the full size is reported as
// consumed.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Only the path is handed over here; libcurl reads the content while sending, so the file must
// stay in place until the transfer ends.
bool addFilePart(curl_mime* mime, const char* name, const std::string& path)
{
    curl_mimepart* part = curl_mime_addpart(mime);
    return part && curl_mime_name(part, name) == CURLE_OK && curl_mime_filedata(part, path.c_str()) == CURLE_OK;
}

bool regularFileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that is already gone counts as removed, since the companion file may never have been
// written. Other failures are logged and do not stop the caller.
void removeFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        debugLog(DBG_BASIC, "finishCrashReport: cannot delete [%s]", path.c_str());
}

} // namespace

std::string crashReportHost()
{
    return settingOr(reportHostOverride, HW_REPORT_HOST);
}

std::string makerWebSite()
{
    return settingOr(webSiteOverride, HW_MAKER_WEB_SITE);
}

std::string makerSupportMail()
{
    return settingOr(supportMailOverride, HW_MAKER_SUPPORT_MAIL);
}

// All three overrides are replaced in one step, so passing std::nullopt for one of them clears an
// earlier override of it.
void setMakerAddressesForTesting(std::optional<std::string> reportHost, std::optional<std::string> webSite,
                                 std::optional<std::string> supportMail)
{
    std::lock_guard<std::mutex> lock(addressMutex);
    reportHostOverride = std::move(reportHost);
    webSiteOverride = std::move(webSite);
    supportMailOverride = std::move(supportMail);
}

// The host and the affiliate text go in unescaped, so they must already be fit for a URL.
// Installation 7 with 12 sites and the text "a=b" ends in "?i=7&n=12&v=320&a=b".
std::string crashReportAddress(const std::string& host, int installationNumber, int siteCount,
                               const std::string& affiliateText)
{
    if (host.empty())
        return "";
    std::string address = "https://" + host + "/error3.html?i=" + std::to_string(installationNumber) +
                          "&n=" + std::to_string(siteCount) + "&v=" + std::to_string(REPORT_PRODUCT_VERSION);
    if (!affiliateText.empty())
        address += "&" + affiliateText;
    return address;
}

IgnoredRoutine ignoredRoutine(const std::string& routineName)
{
    for (const auto& row : ignoredRoutines) {
        if (routineName == row.name)
            return row.rule;
    }
    return IgnoredRoutine::None;
}

std::string userInfoText(const UserInfo& info)
{
    std::string text;
    text += line("Email...............: ", info.email);
    text += line("Product version.....: ", std::to_string(REPORT_PRODUCT_VERSION));
    text += separatorLine;
    text += line("Operating System....: ", info.osVersion);
    text += info.colorDepth < 1 ? line("Colors..............: ", "Unknown")
                                : line("Colors..............: ", std::to_string(info.colorDepth) + "-bit");
    text += line("Screen height.......: ", std::to_string(info.screenHeight));
    text += line("Screen width........: ", std::to_string(info.screenWidth));
    text += line("Desktop height......: ", std::to_string(info.desktopHeight));
    text += line("Desktop width.......: ", std::to_string(info.desktopWidth));
    text += line("Long date format....: ", info.longDateFormat);
    text += line("Short date format...: ", info.shortDateFormat);
    text += line("Long time format....: ", info.longTimeFormat);
    text += line("Short time format...: ", info.shortTimeFormat);
    text += separatorLine;
    text += info.description + "\n";
    return text;
}

std::string userInfoPath(const std::string& crashFile)
{
    size_t slash = crashFile.find_last_of('/');
    // The slash stays with the folder: "/a/crash.txt" gives "/a/userinfo.txt", and a bare
    // "crash.txt" gives "userinfo.txt" in the current folder.
    return (slash == std::string::npos ? std::string() : crashFile.substr(0, slash + 1)) + "userinfo.txt";
}

bool writePrivateFile(const std::string& path, const std::string& text)
{
    // Never through a link (one in the file's place is replaced by the file) nor into a FIFO.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path.c_str(), flags, 0600);
    // O_NOFOLLOW makes the open fail with ELOOP on a link. unlink removes the link itself and
    // leaves its target alone; O_EXCL then makes the second open fail if something has taken the
    // name in between.
    if (fd < 0 && errno == ELOOP && unlink(path.c_str()) == 0)
        fd = open(path.c_str(), flags | O_EXCL, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // An older file may have been made with wider rights; O_CREAT's mode applies to new ones only.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, 0600) == 0 &&
              platform::writeAll(fd, text.data(), text.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write, and an error reported only at close still counts as a failure.
    return close(fd) == 0 && ok;
}

bool writeExceptionReport(const std::string& crashFile, const std::string& type, const std::string& what,
                          int64_t now)
{
    std::string text = "Caught exception: " + type + "\n";
    text += "what(): " + what + "\n";
    text += "Version: " + std::to_string(REPORT_PRODUCT_VERSION) + "\n";
    char time[platform::reportTimeCapacity];
    platform::formatReportTime(now, time);
    text += "Time: " + std::string(time) + "\n";
    return writePrivateFile(crashFile, text);
}

int uploadCrashReport(const CrashReportUpload& upload, std::string* error)
{
    // Returns 0, which no HTTP answer uses, so callers can tell a local or network failure from a
    // server's refusal.
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return 0;
    };
    if (upload.address.rfind("https://", 0) != 0)
        return fail("The report address is not an https address");
    if (!initCurlOnce())
        return fail("Could not initialize the network library");
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return fail("Could not initialize the network library");
    CURL* h = handle.get();
    // Declared after the handle and therefore freed before it, also on the early returns.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
    if (!mime || !addFilePart(mime.get(), "report", upload.reportFile) ||
        !addFilePart(mime.get(), "userinfo", upload.userInfoFile) ||
        (!upload.pageFile.empty() && !addFilePart(mime.get(), "page", upload.pageFile)))
        return fail("Could not prepare the report");

    // libcurl writes into this buffer during the transfer, so it must outlive curl_easy_perform.
    // It starts empty, which later shows whether libcurl gave any detail.
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode rc = CURLE_OK;
    // Keeps the first error while the remaining options are still applied. A single refused
    // option, such as the TLS minimum, thus stops the report before anything is sent.
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK)
            rc = result;
    };
    // The downloader's rules: https only, also for redirects (which a report does not follow),
    // certificate and host name verified, TLS 1.2 or later.
    set(curl_easy_setopt(h, CURLOPT_URL, upload.address.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    if (!upload.caFile.empty())
        set(curl_easy_setopt(h, CURLOPT_CAINFO, upload.caFile.c_str()));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L));
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody));
    set(curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get()));
    if (rc != CURLE_OK)
        return fail(std::string("Could not prepare the report: ") + curl_easy_strerror(rc));

    // Blocks the calling thread until the answer is complete or the time-out set above ends it.
    rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        return fail(errorText[0] ? errorText : curl_easy_strerror(rc));
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return fail("No answer from the report server");
    // An answer outside 2xx is still returned as its status, with the text added. As redirects are
    // not followed, a 302 ends here as "The report server answered 302".
    if ((status < 200 || status > 299) && error)
        *error = "The report server answered " + std::to_string(status);
    return static_cast<int>(status);
}

std::string keepCrashReport(const std::string& crashFile)
{
    // Only a regular file is a report; its rights are set on the file itself, through the
    // descriptor, so that no link (in its place or where it goes) ever passes them on.
    const int fd = open(crashFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return "";
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        debugLog(DBG_BASIC, "keepCrashReport: [%s] is not a file of its own", crashFile.c_str());
        return "";
    }
    const size_t slash = crashFile.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = crashFile.rfind('.');
    // A dot counts as the start of an extension only within the file name: "/a.b/report" keeps its
    // whole name, while "/a/report.txt" is cut to "/a/report".
    const size_t nameEnd = dot == std::string::npos || dot < nameStart ? crashFile.size() : dot;
    const std::string stem = crashFile.substr(0, nameEnd) + "-crash-";
    // Stays "0" when the file's time cannot be converted to local time, so the report still gets a
    // usable name.
    char stamp[32] = "0";
    const time_t crashTime = st.st_mtime;
    std::tm local{};
    if (localtime_r(&crashTime, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The first try has no number, the later ones end in "-2" to "-99". Only a name already taken
    // leads to another try; any other error ends the loop, as a new number would not help.
    for (int n = 1; n < 100; ++n) {
        const std::string kept = stem + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".txt";
        if (renameNoReplace(crashFile, kept)) {
            // The descriptor still refers to the same file after the rename. A failure here is
            // only logged, because the report has already been moved and the caller needs its new
            // path.
            if (fchmod(fd, 0600) != 0)
                debugLog(DBG_BASIC, "keepCrashReport: cannot make [%s] private", kept.c_str());
            close(fd);
            removeFile(userInfoPath(crashFile));
            return kept;
        }
        if (errno != EEXIST)
            break;
    }
    // Logged before close, which could change errno.
    debugLog(DBG_BASIC, "keepCrashReport: cannot move [%s]: %s", crashFile.c_str(), std::strerror(errno));
    close(fd);
    return "";
}

CrashReportOutcome finishCrashReport(const std::string& crashFile, const CrashReportChoice& choice,
                                     const std::string& address, const std::string& pageFile,
                                     const std::string& caFile)
{
    const std::string userInfoFile = userInfoPath(crashFile);
    if (!choice.submit || address.empty()) {
        debugLog(DBG_BASIC, "finishCrashReport: report not sent");
        removeFile(crashFile);
        removeFile(userInfoFile);
        return CrashReportOutcome::Discarded;
    }
    // The edited text replaces the crash file before the upload, so after a failed send the file
    // left behind holds the user's version, without the parts they removed.
    if (!choice.reportText.empty() && !writePrivateFile(crashFile, choice.reportText)) {
        debugLog(DBG_BASIC, "finishCrashReport: cannot write [%s]", crashFile.c_str());
        return CrashReportOutcome::Failed;
    }
    if (!writePrivateFile(userInfoFile, userInfoText(choice.userInfo))) {
        debugLog(DBG_BASIC, "finishCrashReport: cannot write [%s]", userInfoFile.c_str());
        return CrashReportOutcome::Failed;
    }
    CrashReportUpload upload{address, crashFile, userInfoFile, "", caFile};
    // A page file that has gone missing is left out here; passed on, it could make the whole
    // upload fail.
    if (choice.attachPage && regularFileExists(pageFile))
        upload.pageFile = pageFile;
    std::string error;
    int status = uploadCrashReport(upload, &error);
    // Also catches the 0 of a failure without an answer. Returning before the removals below keeps
    // both files for another attempt.
    if (status < 200 || status > 299) {
        debugLog(DBG_BASIC, "finishCrashReport: sending failed: %s", error.c_str());
        return CrashReportOutcome::Failed;
    }
    removeFile(crashFile);
    removeFile(userInfoFile);
    showNotice("Problem report sent successfully - thank you!");
    return CrashReportOutcome::Sent;
}
