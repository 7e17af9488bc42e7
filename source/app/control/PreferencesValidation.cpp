// The Setup dialog's checks before OK (validatePreferences), kept apart from the binding.

#include "app/control/LeadingNumber.h"
#include "app/control/PreferencesState.h"

namespace prefsdialog {

namespace {

// Shared by the custom proxy, SMTP and POP3 port rows, so those boxes refuse a bad port in the
// same words.
const char* const kPortOrBlank = "Please enter a port number between 1 and 65535 or leave this field blank";
const char* const kTimeout = "Please enter a timeout in seconds between 1 and 300";

// Fails when blank or when the leading number is outside [low, high].
bool requiredNumber(const std::string& text, int low, int high)
{
    // Tested before the range, so a blank box is refused even where the range starts at 0, as for
    // the mark-as-read and scheduling delays.
    if (text.empty())
        return false;
    // Only the number at the start of the text is judged, and both bounds count as valid: with 5
    // to 120, "5" and "120" pass while "4" and "121" fail.
    const int value = readLeadingNumber(text);
    return value >= low && value <= high;
}

// Fails when longer than `maxLength`; a blank text then passes; otherwise the range decides.
bool optionalNumber(const std::string& text, size_t maxLength, int low, int high)
{
    // The length is tested on the raw text before anything is read, so leading zeros count. With a
    // limit of 5 and the range 1 to 65535, "065535" fails here although its value would fit, while
    // "70000" gets through and fails on the range below.
    if (text.size() > maxLength)
        return false;
    if (text.empty())
        return true;
    const int value = readLeadingNumber(text);
    return value >= low && value <= high;
}

// One row of the table in validatePreferences. The outcome is already worked out when the row is
// built; the rest is what the user is told and where the dialog should go if it failed. The
// message and focus pointers refer to string literals, so they may be copied without owning them.
struct Check {
    bool passes;
    const char* message;
    std::vector<std::string> pages;
    const char* focus;
};

} // namespace

// Builds a table with every check already evaluated, then walks it from the top and turns the
// first failed row into a Refusal. The row order is therefore the order in which the user meets
// the complaints, and later rows may rely on earlier ones having passed. It reads only the state
// it is given and changes nothing.
siteeditor::Refusal validatePreferences(const PreferencesFormState& s)
{
    // Page paths, outer page first. The e-mail and site-default checks need two names because
    // their controls sit on an inner page.
    const std::vector<std::string> general = {"TabGeneral"};
    const std::vector<std::string> scheduling = {"TabScheduling"};
    const std::vector<std::string> network = {"TabNetwork"};
    const std::vector<std::string> servers = {"TabEmail", "TabEmailServer"};
    const std::vector<std::string> advanced = {"TabEmail", "TabSendOptions"};
    const std::vector<std::string> defaultsEmail = {"TabSiteDefaults", "TabSiteDefaultsEmail"};
    const std::vector<std::string> defaultsSave = {"TabSiteDefaults", "TabSiteDefaultsSave"};
    const bool auth = s.smtpAuthentication;
    const bool pop = s.popBeforeSmtp;
    // Both boxes must be filled before the sender and recipient addresses are demanded. A server
    // without a port has already been refused by an earlier row, so when those address rows decide
    // the result, this comes down to whether a server was entered. A port alone does not make the
    // addresses compulsory.
    const bool smtpSet = !s.smtpServer.empty() && !s.smtpPort.empty();

    // Rows guarded by !auth or !pop pass outright while their option is off, so hidden
    // requirements don't block OK. The POP3 port is looked at three times: with the option on, a
    // malformed port and then a blank one are refused with wording that mentions the option; the
    // later unguarded row matters with the option off, when a port such as "70000" is still
    // refused but a blank one is accepted.
    const Check checks[] = {
        {requiredNumber(s.markAsReadDelay, 0, 9),
         "Please enter number of seconds to view a page before it is marked as read (0-9)", general,
         "EditMarkAsReadDelay"},
        {requiredNumber(s.schedulingDelay, 0, 9),
         "Please enter number of minutes to delay scheduled check after Harrowick is started (0-9)", scheduling,
         "EditSchedulingDelay"},
        {requiredNumber(s.readTimeout, 5, 59),
         "Please enter the maximum number of seconds to wait for a page to start downloading (05-59)", network,
         "EditReadTimeout"},
        {requiredNumber(s.totalTimeout, 5, 120),
         "Please enter the maximum number of seconds to wait for a page download (05-120)", network,
         "EditTotalTimeout"},
        {requiredNumber(s.maxDownloads, 1, 10),
         "Please enter the maximum number of concurrent webpage downloads (01-10)", network, "EditMaxDownloads"},
        {optionalNumber(s.customProxyPort, 5, 1, 65535), kPortOrBlank, network, "EditCustomProxyPort"},
        {s.smtpServer.empty() || !s.smtpPort.empty(),
         "Please enter a port number between 1 and 65535 or leave the server name blank", servers, "EditSMTPPort"},
        {optionalNumber(s.smtpPort, 5, 1, 65535), kPortOrBlank, servers, "EditSMTPPort"},
        {optionalNumber(s.smtpTimeout, 3, 1, 300), kTimeout, servers, "EditSMTPTimeout"},
        {!auth || !s.smtpUsername.empty(),
         "Please enter an SMTP username or uncheck the 'Perform SMTP authentication' option", servers,
         "EditSMTPUsername"},
        {!auth || !s.smtpPassword.empty(),
         "Please enter an SMTP password or uncheck the 'Perform SMTP authentication' option", servers,
         "EditSMTPPassword"},
        {!pop || !s.pop3Server.empty(),
         "Please enter a POP3 Server or uncheck the 'This server requires POP before SMTP' option", servers,
         "EditPOP3Server"},
        {!pop || optionalNumber(s.pop3Port, 5, 1, 65535),
         "Please enter a port number between 1 and 65535 or uncheck the 'This server requires POP before SMTP' "
         "option",
         servers, "EditPOP3Port"},
        {!pop || !s.pop3Port.empty(),
         "Please enter a POP3 Port or uncheck the 'This server requires POP before SMTP' option", servers,
         "EditPOP3Port"},
        {!pop || optionalNumber(s.pop3Timeout, 3, 1, 300), kTimeout, servers, "EditPOP3Timeout"},
        {!pop || !s.pop3Username.empty(),
         "Please enter a POP3 username or uncheck the 'Perform POP3 authentication' option", servers,
         "EditPOP3Username"},
        {!pop || !s.pop3Password.empty(),
         "Please enter a POP3 password or uncheck the 'Perform POP3 authentication' option", servers,
         "EditPOP3Password"},
        {optionalNumber(s.pop3Port, 5, 1, 65535), kPortOrBlank, servers, "EditPOP3Port"},
        {optionalNumber(s.maxEmailsInQueue, 5, 1, 99999),
         "Please enter number between 1 and 99999 for maximum number of queued outgoing messages", advanced,
         "EditMaxEmailsInQueue"},
        {optionalNumber(s.maxEmailsPerHour, 3, 1, 999),
         "Please enter number between 1 and 999 for maximum number of emails to send per hour", advanced,
         "EditMaxEmailsPerHour"},
        {optionalNumber(s.maxEmailsBeforeLoggingOff, 3, 1, 999),
         "Please enter number between 1 and 999 for maximum number of emails to send per batch", advanced,
         "EditMaxEmailsBeforeLoggingOff"},
        {optionalNumber(s.smtpReconnectDelay, 4, 1, 3600),
         "Please enter number between 1 and 3600 for number of seconds to wait between each email batch", advanced,
         "EditSMTPReconnectDelay"},
        {optionalNumber(s.maxSessionTime, 4, 1, 600),
         "Please enter number between 1 and 600 for number of seconds to be connected to the SMTP server in one "
         "session",
         advanced, "EditMaxSessionTimeBeforeLoggingOff"},
        {optionalNumber(s.delayBeforeRetrying, 4, 1, 600),
         "Please enter number between 1 and 600 for number of seconds to wait before retrying after an email send "
         "error",
         advanced, "EditDelayBeforeRetryingAfterError"},
        {optionalNumber(s.maxSendErrors, 2, 0, 99),
         "Please enter a number between 0 and 99 for number of email send errors to allow before alerting you",
         advanced, "EditMaxNumberOfEmailSendErrors"},
        {optionalNumber(s.sendDelayAfterStartup, 2, 0, 59),
         "Please enter a number between 0 and 59 for number of minutes to wait before sending emails after "
         "Harrowick has started",
         advanced, "EditEmailSendDelayAfterStartup"},
        {!smtpSet || !s.emailToAddress.empty(),
         "Please enter an email address to send the change notification emails to, or clear the SMTP Server and "
         "Port options on the Servers tab",
         defaultsEmail, "EditEmailToAddress"},
        {!smtpSet || !s.emailFromAddress.empty(),
         "Please enter an email address to use as sender of the change notification emails", defaultsEmail,
         "EditEmailFromAddress"},
        {s.saveFolder.empty() || !s.saveChangesFilename.empty(),
         "You have specified a folder to save pages to, but not a filename", defaultsSave,
         "EditSaveChangesFilename"},
    };
    // The array takes its size from its rows, so adding or removing a check stops the build until
    // this number, and the count stated in the header, are brought into line.
    static_assert(sizeof(checks) / sizeof(checks[0]) == 29);

    // Stops at the first failure, so one Refusal carries one message even when several boxes are
    // wrong.
    for (const Check& check : checks) {
        if (check.passes)
            continue;
        siteeditor::Refusal r;
        r.ok = false;
        r.message = check.message;
        // Copied out of the table, since the table and its vectors end with this function.
        r.pages = check.pages;
        r.focus = check.focus;
        return r;
    }
    // Reached only when every row passed; the default Refusal stands for success, in contrast to
    // the explicit ok = false above.
    return {};
}

} // namespace prefsdialog
