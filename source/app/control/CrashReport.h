#pragma once
// What the error report needs without a display: the report address, the text of "userinfo.txt",
// the routines whose exceptions are never reported, and the end of a report (sent, kept for the
// next start, or thrown away). The addresses of the maker (report host, web site, support mail)
// are build settings, empty by default: with no report host nothing is ever sent.
//
// Functions here keep no state and may run on any thread, but for the test seams.

#include <cstdint>
#include <optional>
#include <string>

// The product version that reports carry.
constexpr int REPORT_PRODUCT_VERSION = 320;

// The build settings HW_REPORT_HOST, HW_MAKER_WEB_SITE and HW_MAKER_SUPPORT_MAIL (empty by
// default). Tests replace them with setMakerAddressesForTesting; std::nullopt restores a build value.
std::string crashReportHost();
std::string makerWebSite();
std::string makerSupportMail();
void setMakerAddressesForTesting(std::optional<std::string> reportHost, std::optional<std::string> webSite,
                                 std::optional<std::string> supportMail);

// "https://" + host + "/error3.html?i=<installation>&n=<sites>&v=320", with "&" and the affiliate
// text appended when it is not empty. Empty when the host is empty.
std::string crashReportAddress(const std::string& host, int installationNumber, int siteCount,
                               const std::string& affiliateText);

// The routines through which an exception is never reported (names of the old crash handler's
// call stacks; a Linux stack never holds them, but the rule is kept as data).
enum class IgnoredRoutine { None, Ignore, OutOfMemory };
IgnoredRoutine ignoredRoutine(const std::string& routineName);
extern const char* const OUT_OF_MEMORY_WARNING; // "Out of memory. Please close some applications and try again."

// The values written into "userinfo.txt".
struct UserInfo {
    std::string email;
    std::string osVersion;
    int colorDepth = 0; // below 1: "Unknown"
    int screenHeight = 0;
    int screenWidth = 0;
    int desktopHeight = 0;
    int desktopWidth = 0;
    std::string longDateFormat;
    std::string shortDateFormat;
    std::string longTimeFormat;
    std::string shortTimeFormat;
    std::string description; // the user's own words
};

// The file's text, line by line as the report page expects it.
std::string userInfoText(const UserInfo& info);

// "userinfo.txt" in the folder of the crash file.
std::string userInfoPath(const std::string& crashFile);

// Writes `text` to `path` (mode 0600, replacing an old file; a link in its place is replaced, not
// followed). False when it cannot be written, also when something other than a file is there.
bool writePrivateFile(const std::string& path, const std::string& text);

// The report of an exception that reached the event loop and was caught there: its type and
// message, the product version and the time (as the signal reports give it: UTC, with its
// zone), written to `crashFile` (0600, replacing an older report). False when it cannot be written.
bool writeExceptionReport(const std::string& crashFile, const std::string& type, const std::string& what,
                          int64_t now);

// The user's decision in the report dialog and what goes with it.
struct CrashReportChoice {
    bool submit = false;     // CheckSubmit ticked
    bool attachPage = false; // CheckAttachPage ticked
    UserInfo userInfo;
    // The technical information as the dialog showed it when closed (the user may have removed
    // parts); sent in place of the report file's text. Empty: the file is sent as it is.
    std::string reportText;
};

// The transport of one report; the program posts over https, tests may count calls.
struct CrashReportUpload {
    std::string address;  // crashReportAddress()
    std::string reportFile;
    std::string userInfoFile;
    std::string pageFile; // empty: no page attached
    std::string caFile;   // extra trusted certificates (tests); empty for none
};

// Posts the files as one multipart/form-data request ("report", "userinfo", and "page" when
// given) over https only, certificates and host name verified, TLS 1.2 or later, 30 s time-out.
// Returns the HTTP status (0 when no answer came) and fills `error` when the status is not 2xx.
int uploadCrashReport(const CrashReportUpload& upload, std::string* error);

// Where a report that cannot be sent is kept: `crashFile` moved, without replacing anything, to
// "<name>-crash-YYYYMMDD-HHMMSS.txt" (the time of the crash, a number added when that name is
// taken) in its own folder, mode 0600 (set on the file itself, never through a link), so that
// the next start does not show it again. Removes a "userinfo.txt" left beside it. Returns the new
// path, or "" when the file could not be moved or is no regular file (it then stays where it is).
std::string keepCrashReport(const std::string& crashFile);

enum class CrashReportOutcome { Discarded, Sent, Failed };

// Ends the report of `crashFile` after the dialog. With `submit` ticked and a non-empty address:
// writes "userinfo.txt", uploads (the page file only with attachPage and when it exists); on a
// 2xx answer both files are deleted (Sent), otherwise both stay for the next start (Failed).
// Unticked, or without an address: both files are deleted and nothing is sent (Discarded).
CrashReportOutcome finishCrashReport(const std::string& crashFile, const CrashReportChoice& choice,
                                     const std::string& address, const std::string& pageFile,
                                     const std::string& caFile = "");
