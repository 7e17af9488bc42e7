#pragma once
// Mailer: sends one notification e-mail over SMTP, keeping the SMTP session open from one mail to
// the next within the session limits (maximum session time, maximum mails per session, a wait
// before reconnecting). When the settings ask for it, it logs in to a POP3 server before each new
// SMTP connection ("POP before SMTP"). The message is written by the MIME writer, with the old,
// new and changes pages as attachments.
//
// While it works it keeps a transcript: one line, begun with CR LF, for each step, each command
// sent and each response received. The sender thread shows it to the user as the details of the
// result, so it never holds a password (see MailClient).
//
// A test mail (one that carries its own settings) always goes over a fresh connection of its
// own, which is closed after the send, so its result says whether those settings work.
//
// Threads: a Mailer is used by one thread at a time (the mail sender thread).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/mail/MailClient.h"
#include "app/mail/MailerSettings.h"

class Email;

class Mailer {
public:
    // Where the mailer gets the configuration's settings, the time and its sleep, and whether it
    // must give up. The defaults read the running configuration, the system clock, really sleep
    // and never cancel.
    struct Environment {
        std::function<MailerSettings()> configuration;
        std::function<int64_t()> now;
        std::function<void(int milliseconds)> sleep;
        // Asked on the sending thread while a connection is made or a transfer runs, and before
        // each second of the wait before a new login: true ends the send, which fails with
        // "Transfer cancelled" in the transcript (the program's shut-down).
        std::function<bool()> cancelled;
    };

    Mailer();
    explicit Mailer(Environment environment);
    ~Mailer();
    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;

    // Sends the mail; true when the SMTP server took it. The transcript tells what happened
    // either way. The mail must stay alive for the call.
    bool sendMail(const Email& email);

    // The idle step of the sender thread: applies the session limits. Always true.
    bool idle();

    // Closes the SMTP session when it has lasted smtp_max_session_time seconds or has carried
    // max_emails_before_logging_off mails, and notices a session the server has closed; either
    // way the next connection first waits smtp_reconnect_delay seconds.
    void checkIfSMTPMustDisconnect();

    // The content of an attachment of the current mail by its file name ("old.html",
    // "new.html", "changes.html"). False, with `content` untouched, for any other name or when no
    // mail is being sent.
    bool OnGetDataSourceStream(const std::string& fileName, std::string& content) const;

    // The transcript of the last sendMail (and of the idle steps since).
    const std::string& transcript() const { return m_transcript; }

    // The session state, for the sender thread's log and for tests.
    int64_t connectTime = 0;  // when the SMTP session was opened; 0: none
    int waitBeforeLogin = 0;  // seconds to wait before the next SMTP connection
    int mailsInSession = 0;   // mails sent over the current SMTP session

private:
    bool sendCurrentMail(const Email& email);
    bool buildMessage(const Email& email, std::string& data, std::vector<std::string>& recipients);
    bool popBeforeSmtp(const MailerSettings& settings);
    bool connectSmtp(MailClient& client, const MailerSettings& settings, bool ownSession);
    // After a failed open or send: when `client` was refused its login, the transcript says so.
    void noteRefusedSmtpLogin(const MailClient& client, const MailerSettings& settings);
    void resetSession(const MailerSettings& configuration);

    Environment m_env;
    std::string m_transcript; // before the clients, which write into it
    MailClient m_smtp;
    const Email* m_currentMail = nullptr;
};
