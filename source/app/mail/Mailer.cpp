/*
 * Turns one e-mail record into a MIME message and delivers it over an SMTP session that can
 * outlive the call. sendMail sets the current mail and a new transcript; sendCurrentMail then
 * picks the settings, builds the message, applies the session limits, connects if needed and
 * sends. Building comes first, so a mail with a bad address fails before a connection is tried for
 * it. Sending and the idle step share connectTime, mailsInSession and waitBeforeLogin:
 * resetSession arms the wait, and the next connection serves it.
 */
#include "app/mail/Mailer.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "app/mail/MimeWriter.h"
#include "app/store/Email.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"

namespace {

// Sent as X-Mailer and X-MimeOLE.
const char* const kMailAgent = "Harrowick";

// Fills the gaps, so the rest of the code can call configuration, now and sleep without testing
// them. `cancelled` is left as given and may be empty, so it must be tested before a call.
Mailer::Environment completed(Mailer::Environment env)
{
    if (!env.configuration)
        env.configuration = configurationMailerSettings;
    if (!env.now)
        env.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!env.sleep)
        env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return env;
}

// Strips blanks and tabs only. A CR or LF stays in the address, and mime::writeMessage then
// refuses the mail for it.
std::string trimBlanks(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

Mailer::Mailer() : Mailer(Environment{})
{
}

// Members are initialised in the order the header declares them: m_env and m_transcript must exist
// before m_smtp, which is built from both.
Mailer::Mailer(Environment environment)
    : m_env(completed(std::move(environment))), m_smtp(MailClient::Protocol::Smtp, m_transcript, m_env.cancelled)
{
    debugLog(DBG_MAILER, "Mailer::Mailer: Allocating SMTP client");
    debugLog(DBG_MAILER, "Mailer::Mailer: OK");
}

Mailer::~Mailer()
{
    debugLog(DBG_MAILER, "Mailer::~Mailer: BEGIN");
    m_smtp.close();
    debugLog(DBG_MAILER, "Mailer::~Mailer: END");
}

bool Mailer::idle()
{
    checkIfSMTPMustDisconnect();
    return true;
}

// Ends the bookkeeping of a session and arms the wait before the next login. connectTime 0 marks
// that no session is open, so later idle steps do not arm the wait again.
void Mailer::resetSession(const MailerSettings& configuration)
{
    waitBeforeLogin = configuration.smtp_reconnect_delay;
    connectTime = 0;
    mailsInSession = 0;
}

void Mailer::checkIfSMTPMustDisconnect()
{
    // Read on each call, so changed limits also apply to a session that is already open.
    const MailerSettings configuration = m_env.configuration();
    if (m_smtp.isConnected()) {
        m_transcript += "\r\nSMTP: Still connected";
        bool mustDisconnect = false;
        // Opened at 1000 with a limit of 60, the session is closed from 1060 on. A limit of 0,
        // here or for the mail count below, is met at the next check.
        if (m_env.now() >= connectTime + configuration.smtp_max_session_time) {
            m_transcript += "\r\nSMTP: Max. session time exceeded, disconnecting";
            debugLog(DBG_MAILER,
                     "Mailer::checkIfSMTPMustDisconnect: We must disconnect. Max. session time (%d seconds) exceeded",
                     configuration.smtp_max_session_time);
            mustDisconnect = true;
        } else if (mailsInSession >= configuration.max_emails_before_logging_off) {
            m_transcript += "\r\nSMTP: Max. emails per session exceeded, disconnecting";
            debugLog(DBG_MAILER,
                     "Mailer::checkIfSMTPMustDisconnect: We must disconnect. Max. emails per session (%d) exceeded",
                     configuration.max_emails_before_logging_off);
            mustDisconnect = true;
        }
        if (mustDisconnect) {
            m_smtp.close();
            m_transcript += "\r\nSMTP: Disconnected";
            resetSession(configuration);
        }
    } else if (connectTime != 0) {
        // The server ended the session.
        resetSession(configuration);
    }
}

bool Mailer::OnGetDataSourceStream(const std::string& fileName, std::string& content) const
{
    if (!m_currentMail)
        return false;
    if (fileName == "old.html")
        content = m_currentMail->attach_old_version;
    else if (fileName == "new.html")
        content = m_currentMail->attach_new_version;
    else if (fileName == "changes.html")
        content = m_currentMail->attach_new_version_with_changes;
    else
        return false;
    return true;
}

// Maps the record to a mime::Message and has the MIME writer turn it into `data`. On failure the
// writer's reason goes to the transcript and `recipients` is left untouched.
bool Mailer::buildMessage(const Email& email, std::string& data, std::vector<std::string>& recipients)
{
    mime::Message message;
    message.fromName = email.from_name;
    message.fromAddress = trimBlanks(email.from_email);
    message.toName = email.to_name;
    size_t start = 0;
    while (start <= email.to_email.size()) {
        size_t end = email.to_email.find(';', start);
        if (end == std::string::npos)
            end = email.to_email.size();
        std::string piece = trimBlanks(email.to_email.substr(start, end - start));
        if (!piece.empty()) {
            debugLog(DBG_MAILER, "Mailer::sendMail: Add To [%s]", piece.c_str());
            message.toAddresses.push_back(piece);
        }
        start = end + 1;
    }
    message.subject = email.subject;
    message.mailer = kMailAgent;
    message.date = m_env.now();
    if (!email.charset.empty()) {
        debugLog(DBG_MAILER, "Mailer::sendMail: Setting detected charset [%s]", email.charset.c_str());
        message.charset = email.charset;
    } else {
        debugLog(DBG_MAILER, "Mailer::sendMail: Setting default charset [utf-8]");
        message.charset = "utf-8";
    }
    message.html = email.content_type == 0;
    message.body = email.body;
    // Empty pages are left out; when none remains, the message goes out as a single text part.
    for (const char* name : {"old.html", "new.html", "changes.html"}) {
        std::string content;
        if (OnGetDataSourceStream(name, content) && !content.empty())
            message.attachments.push_back({name, std::move(content)});
    }
    const bool multipart = !message.attachments.empty();
    const char* contentType = multipart ? "multipart/mixed" : message.html ? "text/html" : "text/plain";
    debugLog(DBG_MAILER, "Mailer::sendMail: Mail properties:");
    debugLog(DBG_MAILER, "Mailer::sendMail:   From address: [%s]", email.from_email.c_str());
    debugLog(DBG_MAILER, "Mailer::sendMail:   From name: [%s]", email.from_name.c_str());
    debugLog(DBG_MAILER, "Mailer::sendMail:   To addresses: [%s]", email.to_email.c_str());
    debugLog(DBG_MAILER, "Mailer::sendMail:   Content type: [%s]", contentType);
    debugLog(DBG_MAILER, "Mailer::sendMail:   Subject: [%s]", email.subject.c_str());

    std::string error;
    if (!mime::writeMessage(message, data, &error)) {
        debugLog(DBG_MAILER, "Mailer::sendMail: Could not build the message: %s", error.c_str());
        m_transcript += "\r\n" + error;
        return false;
    }
    recipients = std::move(message.toAddresses);
    return true;
}

// Logs in through a client of its own, so m_smtp is not touched. True needs both a successful open
// and a message count of 0 or more; otherwise sendCurrentMail does not try the SMTP connection.
bool Mailer::popBeforeSmtp(const MailerSettings& s)
{
    debugLog(DBG_MAILER, "Mailer::sendMail: Must POP before SMTP:");
    m_transcript += "\r\nSMTP: Must authenticate on POP3 server before sending mail";
    debugLog(DBG_MAILER, "Mailer::sendMail:   Server: [%s]", s.pop3_server.c_str());
    debugLog(DBG_MAILER, "Mailer::sendMail:   Port: [%d]", s.pop3_port);
    debugLog(DBG_MAILER, "Mailer::sendMail:   Username: [%s]", s.pop3_username.c_str());
    debugLog(DBG_MAILER, "Mailer::sendMail:   Password: [***]");
    MailClient::Endpoint endpoint;
    endpoint.server = s.pop3_server;
    endpoint.port = s.pop3_port;
    endpoint.user = s.pop3_username;
    endpoint.password = s.pop3_password;
    endpoint.spa = s.pop3_spa;
    endpoint.timeout = s.pop3Timeout();
    endpoint.caFile = s.ca_file;
    endpoint.tls = s.pop3_ssl;
    if (s.pop3_ssl) {
        debugLog(DBG_MAILER, "Mailer::sendMail:   POP3 Server requires SSL (TLS) - enable");
        m_transcript += "\r\nPOP3: Use secure SSL/TLS connection";
    }
    debugLog(DBG_MAILER, "Mailer::sendMail: Connecting to POP3 Server");
    MailClient pop3(MailClient::Protocol::Pop3, m_transcript, m_env.cancelled);
    std::string error;
    bool ok = pop3.open(endpoint, &error);
    // open can fail with the login already accepted. That case passes this block and is reported
    // below as a failed disconnect, not as a server that could not be reached.
    if (!ok && !pop3.loggedIn()) {
        m_transcript += "\r\nPOP3: " + error;
        if (pop3.loginRefused()) {
            // The server was reached and answered: only the login is wrong.
            debugLog(DBG_MAILER, "Mailer::sendMail: The POP3 server refused the login");
            m_transcript += "\r\nThe POP3 server " + s.pop3_server + " refused the user name or password";
        } else {
            debugLog(DBG_MAILER, "Mailer::sendMail: Failed to connect to POP3 server");
            m_transcript +=
                "\r\nCould not connect to POP3 server " + s.pop3_server + " port " + std::to_string(s.pop3_port);
        }
        return false;
    }
    m_transcript += "\r\nPOP3: Logged in successfully";
    debugLog(DBG_MAILER, "Mailer::sendMail: Disconnecting from POP3 server");
    if (!ok || pop3.messageCount() < 0) {
        debugLog(DBG_MAILER, "Mailer::sendMail: Could not disconnect from POP3 server");
        m_transcript += "\r\nPOP3: Could not disconnect from server";
        return false;
    }
    m_transcript += "\r\nPOP3: " + std::to_string(pop3.messageCount()) + " messages";
    m_transcript += "\r\nPOP3: Disconnected";
    return true;
}

void Mailer::noteRefusedSmtpLogin(const MailClient& client, const MailerSettings& s)
{
    if (!client.loginRefused())
        return;
    // The server was reached and answered: only the login is wrong.
    debugLog(DBG_MAILER, "Mailer::sendMail: The SMTP server refused the login");
    m_transcript += "\r\nThe SMTP server " + s.smtp_server + " refused the user name or password";
}

// Opens `client`, which is m_smtp or the test mail's own client, with an endpoint filled from the
// settings. The session clock is started for m_smtp alone, so a test mail leaves connectTime as it
// was.
bool Mailer::connectSmtp(MailClient& client, const MailerSettings& s, bool ownSession)
{
    m_transcript += "\r\nSMTP: About to connect to " + s.smtp_server + " port " + std::to_string(s.smtp_port);
    debugLog(DBG_MAILER, "Mailer::sendMail: About to connect to SMTP server [%s] port [%d]", s.smtp_server.c_str(),
             s.smtp_port);
    MailClient::Endpoint endpoint;
    endpoint.server = s.smtp_server;
    endpoint.port = s.smtp_port;
    endpoint.tls = s.smtp_ssl;
    endpoint.spa = s.smtp_spa;
    endpoint.timeout = s.smtpTimeout();
    endpoint.caFile = s.ca_file;
    m_transcript += s.smtp_ssl ? "\r\nSMTP: Use secure SSL/TLS connection" : "\r\nSMTP: Do not use secure SSL/TLS connection";
    debugLog(DBG_MAILER, "Mailer::sendMail: Server requires SSL (TLS)? %s", s.smtp_ssl ? "yes" : "no");
    endpoint.authenticate = s.smtp_authentication;
    if (s.smtp_authentication) {
        debugLog(DBG_MAILER, "Mailer::sendMail: Must authenticate on SMTP server");
        debugLog(DBG_MAILER, "Mailer::sendMail:   Username: [%s]", s.smtp_username.c_str());
        debugLog(DBG_MAILER, "Mailer::sendMail:   Password: [***]");
        endpoint.user = s.smtp_username;
        endpoint.password = s.smtp_password;
        m_transcript += "\r\nSMTP: Use SMTP authentication";
    } else {
        m_transcript += "\r\nSMTP: Do not use SMTP authentication";
    }
    debugLog(DBG_MAILER, "Mailer::sendMail: Connecting to SMTP server");
    std::string error;
    if (!client.open(endpoint, &error)) {
        m_transcript += "\r\nSMTP: " + error;
        noteRefusedSmtpLogin(client, s);
        debugLog(DBG_MAILER, "Mailer::sendMail: Failed connecting to SMTP server: [%s]",
                 m_transcript.substr(0, 500).c_str());
        return false;
    }
    // The mail count is already 0 here: checkIfSMTPMustDisconnect ran first and reset it along
    // with any ended session.
    if (ownSession) {
        connectTime = m_env.now();
        debugLog(DBG_MAILER, "Mailer::sendMail: SMTP connect time set to: %lld", static_cast<long long>(connectTime));
    }
    return true;
}

// An exception from the send becomes a false result with a line in the transcript. The pointer to
// the mail is cleared after a throw too, so OnGetDataSourceStream cannot reach a mail that may be
// gone by then.
bool Mailer::sendMail(const Email& email)
{
    m_currentMail = &email;
    m_transcript = "Sending email:";
    bool ok = false;
    try {
        ok = sendCurrentMail(email);
    } catch (const std::exception& e) {
        m_transcript += std::string("\r\n") + e.what();
    } catch (...) {
        m_transcript += "\r\nUnknown error sending email after authenticating with SMTP server";
    }
    m_currentMail = nullptr;
    if (!ok)
        debugLog(DBG_MAILER, "Mailer::sendMail: END - returning false");
    return ok;
}

// `ok` carries a failure past the remaining steps to the clean-up at the end. A cancelled wait
// returns at once instead, which leaves nothing to close, as the client has not been opened by
// then.
bool Mailer::sendCurrentMail(const Email& email)
{
    const MailerSettings configuration = m_env.configuration();
    // A test mail carries the settings of the dialog; only the CA file and the session limits are
    // always the configuration's.
    MailerSettings settings = configuration;
    if (email.prefs) {
        settings = mailerSettingsFrom(*email.prefs);
        settings.ca_file = configuration.ca_file;
        settings.smtp_max_session_time = configuration.smtp_max_session_time;
        settings.max_emails_before_logging_off = configuration.max_emails_before_logging_off;
        settings.smtp_reconnect_delay = configuration.smtp_reconnect_delay;
    }

    std::string data;
    std::vector<std::string> recipients;
    bool ok = buildMessage(email, data, recipients);

    // A test mail never rides on the open session, which may go to another server.
    const bool ownSession = !email.prefs;
    MailClient testClient(MailClient::Protocol::Smtp, m_transcript, m_env.cancelled);
    MailClient& client = ownSession ? m_smtp : testClient;
    if (ok) {
        debugLog(DBG_MAILER, "Mailer::sendMail: About to send email");
        // Must run before the isConnected test: it may close a session that is over its limits or
        // notice that the server ended it, and both arm the wait served below.
        checkIfSMTPMustDisconnect();
        if (!client.isConnected()) {
            debugLog(DBG_MAILER, "Mailer::sendMail: Not connected to SMTP Server");
            m_transcript += "\r\nSMTP: Not connected";
            debugLog(DBG_MAILER, "Mailer::sendMail: Must wait %d seconds before loggin in again", waitBeforeLogin);
            // The first connection finds waitBeforeLogin at 0 and does not wait. Sleeping one
            // second at a time lets a shut-down end the wait early: with a delay of 5, `cancelled`
            // is asked before each of the 5 sleeps. A cancelled wait keeps the seconds that are
            // left for the next attempt.
            while (waitBeforeLogin > 0) {
                if (m_env.cancelled && m_env.cancelled()) {
                    m_transcript += "\r\nSMTP: Transfer cancelled";
                    return false;
                }
                --waitBeforeLogin;
                m_env.sleep(1000);
            }
            if (settings.pop_before_smtp)
                ok = popBeforeSmtp(settings);
            if (ok)
                ok = connectSmtp(client, settings, ownSession);
        }
    }
    if (ok) {
        if (!client.isConnected()) {
            m_transcript += "\r\nSMTP: Not connected to server";
            ok = false;
        } else {
            m_transcript += "\r\nSMTP: Connected and ready to send email";
        }
    }
    if (ok) {
        debugLog(DBG_MAILER, "Mailer::sendMail: Seems like we are ready to send the mail now. Send!");
        m_transcript += "\r\nSMTP: Sending email";
        std::string error;
        // The envelope sender is trimmed like the From address in buildMessage, so the two agree.
        ok = client.send(trimBlanks(email.from_email), recipients, data, &error);
        if (!ok) {
            m_transcript += "\r\nSMTP: " + error;
            // A session that had ended logs in again within the send.
            noteRefusedSmtpLogin(client, settings);
        }
        // Must come before the count below. If the old session had carried 7 mails, the count
        // drops to 0 here and becomes 1 once this mail is delivered, so both limits measure the
        // new session.
        if (ownSession && client.reconnected()) {
            // The old session had ended; libcurl opened and logged in to a new one.
            connectTime = m_env.now();
            mailsInSession = 0;
        }
    }
    if (ok) {
        if (ownSession)
            ++mailsInSession;
        m_transcript += "\r\nEmail delivery OK";
        debugLog(DBG_MAILER, "Mailer::sendMail: Mail sent OK. %d mails sent in batch", mailsInSession);
    }
    // m_smtp stays open for the next mail; the test client is closed after a failed send as well.
    if (!ownSession && testClient.isConnected()) {
        testClient.close();
        m_transcript += "\r\nSMTP: Disconnected";
    }
    return ok;
}
