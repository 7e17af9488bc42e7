// The Setup dialog's checks before OK: texts, pages and focus of the first failing check.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/control/PreferencesState.h"
#include "app/store/Configuration.h"

using namespace prefsdialog;

namespace {

// Shared by the checks where a blank port is acceptable: 6 for the custom proxy, 8 for SMTP, and
// 18 for POP3 while POP before SMTP is unticked. A blank port beside an SMTP server, or a bad POP3
// port with the option ticked, gets a different text.
const std::string kPortOrBlank = "Please enter a port number between 1 and 65535 or leave this field blank";
// Expected for both the SMTP timeout (check 9) and the POP3 timeout (check 15). Their pages are
// the same too, so only the focus tells the two refusals apart.
const std::string kTimeout = "Please enter a timeout in seconds between 1 and 300";
// The page lists are compared as whole vectors, so their order counts: TabEmail has to come before
// TabEmailServer, for example.
const std::vector<std::string> kGeneral = {"TabGeneral"};
const std::vector<std::string> kScheduling = {"TabScheduling"};
const std::vector<std::string> kNetwork = {"TabNetwork"};
const std::vector<std::string> kServers = {"TabEmail", "TabEmailServer"};
const std::vector<std::string> kAdvanced = {"TabEmail", "TabSendOptions"};
const std::vector<std::string> kDefaultsEmail = {"TabSiteDefaults", "TabSiteDefaultsEmail"};
const std::vector<std::string> kDefaultsSave = {"TabSiteDefaults", "TabSiteDefaultsSave"};

// The start-up settings as the dialog shows them: they pass every check.
PreferencesFormState validState()
{
    // The form is filled through preferencesToForm rather than by hand, so the rows start from the
    // real defaults in the form the checks read. The defaults must be set first, because the
    // conversion reads config.Pref.
    Configuration config;
    config.setStartupPreferences();
    PreferencesFormState s;
    preferencesToForm(s, config.Pref);
    return s;
}

// One case: arrange spoils or adjusts a form that passes, and the last three fields are what
// validatePreferences must then return. A passing case leaves all three empty.
struct Row {
    const char* name;
    std::function<void(PreferencesFormState&)> arrange;
    std::string message; // empty: passes
    std::vector<std::string> pages;
    std::string focus;
};

// Gives a server, a port and both addresses, so that checks 7, 27 and 28 have nothing to refuse. A
// row calls this first and blanks one address afterwards; in the other order the blank would be
// overwritten. The sender's row needs the recipient filled, or check 27 would answer before check
// 28.
void smtpSet(PreferencesFormState& s)
{
    s.smtpServer = "smtp.test";
    s.smtpPort = "25";
    s.emailToAddress = "to@example.test";
    s.emailFromAddress = "from@example.test";
}

// Ticks the option and fills every field that depends on it with an acceptable value, so a row
// that then spoils one field meets the check for that field and no earlier POP3 check. It has to
// run before the row's own change.
void popOn(PreferencesFormState& s)
{
    s.popBeforeSmtp = true;
    s.pop3Server = "pop.test";
    s.pop3Port = "110";
    s.pop3Timeout = "30";
    s.pop3Username = "u";
    s.pop3Password = "p";
}

} // namespace

// The table relies on this: if the untouched defaults were refused, rows would report that refusal
// instead of the one they arrange.
TEST(PreferencesValidationTest, StartupSettingsPass)
{
    EXPECT_TRUE(validatePreferences(validState()).ok);
}

// The number that starts a row's name is the number of the check it exercises. The order of the
// checks is part of what is tested: in "only the first failure" the download count, the
// mark-as-read delay and the save filename are all wrong, and the answer must be the one of check
// 1, not of 5 or 29.
TEST(PreferencesValidationTest, TableOfChecks)
{
    // Despite the range in the text, a letter is let through: "x" passes, while an empty field and
    // "10" are refused.
    const std::string mark = "Please enter number of seconds to view a page before it is marked as read (0-9)";
    const std::string sched =
        "Please enter number of minutes to delay scheduled check after Harrowick is started (0-9)";
    // The leading zero in the text is not required of the input but is accepted: "05" passes as
    // the lower limit and "59" as the upper, while "4" and "60" are refused.
    const std::string read =
        "Please enter the maximum number of seconds to wait for a page to start downloading (05-59)";
    const std::string total = "Please enter the maximum number of seconds to wait for a page download (05-120)";
    const std::string downloads = "Please enter the maximum number of concurrent webpage downloads (01-10)";
    // For a server with a blank port, which check 7 refuses. A port of "0" gets the general port
    // text from check 8 instead.
    const std::string smtpNoPort = "Please enter a port number between 1 and 65535 or leave the server name blank";
    // For a ticked option with a port out of range, such as 70000. A blank port passes this check
    // and is caught by the next one, 14, with another text; with the option unticked, 99999 gets
    // the general port text from check 18.
    const std::string popPort = "Please enter a port number between 1 and 65535 or uncheck the 'This server requires "
                                "POP before SMTP' option";
    // Several rows pin down how text is read. "065535" is refused for its six characters although
    // its value is in range, while "8080x" passes. A single space counts as filled in.
    // "4294967296" is 2 to the power of 32: cut to 32 bits it would become 0 and slip into the
    // range 0-9, so its refusal shows that the number does not wrap.
    const std::vector<Row> rows = {
        {"1 letter x passes", [](auto& s) { s.markAsReadDelay = "x"; }, "", {}, ""},
        {"1 empty", [](auto& s) { s.markAsReadDelay = ""; }, mark, kGeneral, "EditMarkAsReadDelay"},
        {"1 ten", [](auto& s) { s.markAsReadDelay = "10"; }, mark, kGeneral, "EditMarkAsReadDelay"},
        {"2 ten", [](auto& s) { s.schedulingDelay = "10"; }, sched, kScheduling, "EditSchedulingDelay"},
        {"2 nine passes", [](auto& s) { s.schedulingDelay = "9"; }, "", {}, ""},
        {"3 sixty", [](auto& s) { s.readTimeout = "60"; }, read, kNetwork, "EditReadTimeout"},
        {"3 four", [](auto& s) { s.readTimeout = "4"; }, read, kNetwork, "EditReadTimeout"},
        {"3 05 passes", [](auto& s) { s.readTimeout = "05"; }, "", {}, ""},
        {"3 59 passes", [](auto& s) { s.readTimeout = "59"; }, "", {}, ""},
        {"4 121", [](auto& s) { s.totalTimeout = "121"; }, total, kNetwork, "EditTotalTimeout"},
        {"4 120 passes", [](auto& s) { s.totalTimeout = "120"; }, "", {}, ""},
        {"5 zero", [](auto& s) { s.maxDownloads = "0"; }, downloads, kNetwork, "EditMaxDownloads"},
        {"5 ten passes", [](auto& s) { s.maxDownloads = "10"; }, "", {}, ""},
        {"6 blank passes", [](auto& s) { s.customProxyPort = ""; }, "", {}, ""},
        {"6 zero", [](auto& s) { s.customProxyPort = "0"; }, kPortOrBlank, kNetwork, "EditCustomProxyPort"},
        {"6 65536", [](auto& s) { s.customProxyPort = "65536"; }, kPortOrBlank, kNetwork, "EditCustomProxyPort"},
        {"6 six characters", [](auto& s) { s.customProxyPort = "065535"; }, kPortOrBlank, kNetwork,
         "EditCustomProxyPort"},
        {"6 8080 and a letter passes", [](auto& s) { s.customProxyPort = "8080x"; }, "", {}, ""},
        {"7 server without port", [](auto& s) { s.smtpServer = "smtp.test"; s.smtpPort = ""; }, smtpNoPort,
         kServers, "EditSMTPPort"},
        {"7, 8, 27, 28 blank server and port pass", [](auto& s) { s.smtpServer = ""; s.smtpPort = ""; }, "", {}, ""},
        {"8 port 0", [](auto& s) { s.smtpPort = "0"; }, kPortOrBlank, kServers, "EditSMTPPort"},
        {"9 timeout 301", [](auto& s) { s.smtpTimeout = "301"; }, kTimeout, kServers, "EditSMTPTimeout"},
        {"10 auth without user",
         [](auto& s) { s.smtpAuthentication = true; s.smtpEhlo = false; s.smtpUsername = ""; s.smtpPassword = "p"; },
         "Please enter an SMTP username or uncheck the 'Perform SMTP authentication' option", kServers,
         "EditSMTPUsername"},
        {"11 auth without password",
         [](auto& s) { s.smtpAuthentication = true; s.smtpUsername = "u"; s.smtpPassword = ""; },
         "Please enter an SMTP password or uncheck the 'Perform SMTP authentication' option", kServers,
         "EditSMTPPassword"},
        {"12 pop without server", [](auto& s) { popOn(s); s.pop3Server = ""; },
         "Please enter a POP3 Server or uncheck the 'This server requires POP before SMTP' option", kServers,
         "EditPOP3Server"},
        {"13 pop port too big", [](auto& s) { popOn(s); s.pop3Port = "70000"; }, popPort, kServers, "EditPOP3Port"},
        {"14 pop blank port passes 13", [](auto& s) { popOn(s); s.pop3Port = ""; },
         "Please enter a POP3 Port or uncheck the 'This server requires POP before SMTP' option", kServers,
         "EditPOP3Port"},
        {"15 pop timeout", [](auto& s) { popOn(s); s.pop3Timeout = "0"; }, kTimeout, kServers, "EditPOP3Timeout"},
        {"16 pop user", [](auto& s) { popOn(s); s.pop3Username = ""; },
         "Please enter a POP3 username or uncheck the 'Perform POP3 authentication' option", kServers,
         "EditPOP3Username"},
        {"17 pop password", [](auto& s) { popOn(s); s.pop3Password = ""; },
         "Please enter a POP3 password or uncheck the 'Perform POP3 authentication' option", kServers,
         "EditPOP3Password"},
        {"18 unticked pop port 99999", [](auto& s) { s.popBeforeSmtp = false; s.pop3Port = "99999"; }, kPortOrBlank,
         kServers, "EditPOP3Port"},
        {"19 blank queue passes", [](auto& s) { s.maxEmailsInQueue = ""; }, "", {}, ""},
        {"19 zero queue", [](auto& s) { s.maxEmailsInQueue = "0"; },
         "Please enter number between 1 and 99999 for maximum number of queued outgoing messages", kAdvanced,
         "EditMaxEmailsInQueue"},
        {"20 per hour", [](auto& s) { s.maxEmailsPerHour = "1000"; },
         "Please enter number between 1 and 999 for maximum number of emails to send per hour", kAdvanced,
         "EditMaxEmailsPerHour"},
        {"21 per batch", [](auto& s) { s.maxEmailsBeforeLoggingOff = "0"; },
         "Please enter number between 1 and 999 for maximum number of emails to send per batch", kAdvanced,
         "EditMaxEmailsBeforeLoggingOff"},
        {"22 reconnect", [](auto& s) { s.smtpReconnectDelay = "3601"; },
         "Please enter number between 1 and 3600 for number of seconds to wait between each email batch", kAdvanced,
         "EditSMTPReconnectDelay"},
        {"23 session", [](auto& s) { s.maxSessionTime = "601"; },
         "Please enter number between 1 and 600 for number of seconds to be connected to the SMTP server in one "
         "session",
         kAdvanced, "EditMaxSessionTimeBeforeLoggingOff"},
        {"24 retry", [](auto& s) { s.delayBeforeRetrying = "0"; },
         "Please enter number between 1 and 600 for number of seconds to wait before retrying after an email send "
         "error",
         kAdvanced, "EditDelayBeforeRetryingAfterError"},
        {"25 zero errors passes", [](auto& s) { s.maxSendErrors = "0"; }, "", {}, ""},
        {"25 errors", [](auto& s) { s.maxSendErrors = "100"; },
         "Please enter a number between 0 and 99 for number of email send errors to allow before alerting you",
         kAdvanced, "EditMaxNumberOfEmailSendErrors"},
        {"26 sixty", [](auto& s) { s.sendDelayAfterStartup = "60"; },
         "Please enter a number between 0 and 59 for number of minutes to wait before sending emails after "
         "Harrowick has started",
         kAdvanced, "EditEmailSendDelayAfterStartup"},
        {"27 to address", [](auto& s) { smtpSet(s); s.emailToAddress = ""; },
         "Please enter an email address to send the change notification emails to, or clear the SMTP Server and "
         "Port options on the Servers tab",
         kDefaultsEmail, "EditEmailToAddress"},
        {"28 from address", [](auto& s) { smtpSet(s); s.emailFromAddress = ""; },
         "Please enter an email address to use as sender of the change notification emails", kDefaultsEmail,
         "EditEmailFromAddress"},
        {"27 skipped without server", [](auto& s) { s.smtpServer = ""; s.emailToAddress = ""; }, "", {}, ""},
        {"29 folder without file", [](auto& s) { s.saveFolder = "/tmp"; s.saveChangesFilename = ""; },
         "You have specified a folder to save pages to, but not a filename", kDefaultsSave,
         "EditSaveChangesFilename"},
        {"29 file without folder passes", [](auto& s) { s.saveFolder = ""; s.saveChangesFilename = "x"; }, "", {},
         ""},
        {"a space is not blank", [](auto& s) { smtpSet(s); s.emailToAddress = " "; }, "", {}, ""},
        {"only the first failure",
         [](auto& s) { s.maxDownloads = "0"; s.markAsReadDelay = "10"; s.saveFolder = "/x"; s.saveChangesFilename = ""; },
         mark, kGeneral, "EditMarkAsReadDelay"},
        {"huge number does not wrap", [](auto& s) { s.markAsReadDelay = "4294967296"; }, mark, kGeneral,
         "EditMarkAsReadDelay"},
    };
    for (const Row& row : rows) {
        // The expectations below do not stop the loop, so a failure needs the row's name to be
        // traceable.
        SCOPED_TRACE(row.name);
        // A fresh form for each row keeps one row's bad value out of the next. With a shared form,
        // the "10" of "1 ten" would remain, and "2 ten" would be answered by check 1.
        PreferencesFormState s = validState();
        row.arrange(s);
        const siteeditor::Refusal r = validatePreferences(s);
        // An empty expected message stands for a pass, so ok must be true exactly for those rows.
        EXPECT_EQ(r.ok, row.message.empty());
        // The whole text is compared, and a passing row also requires that no message is left in
        // the result.
        EXPECT_EQ(r.message, row.message);
        EXPECT_EQ(r.pages, row.pages);
        // Names the field at fault, which matters where checks share text and pages: a bad SMTP
        // port and an unticked bad POP3 port differ only here.
        EXPECT_EQ(r.focus, row.focus);
    }
}
