#pragma once
// The mail-server settings the mailer works with, named as the preferences they come from, plus
// the two that have no preference: the extra CA file for TLS and the default time-out. They are
// filled from a Preferences record in one place (mailerSettingsFrom), so the mailer itself does
// not depend on the whole settings record.

#include <string>

class Preferences;

struct MailerSettings {
    // Seconds used for a time-out of 0 (or less), so a stuck server cannot hold the mailer.
    static constexpr int kDefaultTimeout = 60;

    std::string smtp_server;
    int smtp_port = 25;
    bool smtp_ssl = false;
    bool smtp_authentication = false;
    std::string smtp_username;
    std::string smtp_password;
    bool smtp_spa = false;
    bool smtp_ehlo = true;
    int smtp_timeout = 0; // seconds; 0: kDefaultTimeout

    bool pop_before_smtp = false;
    std::string pop3_server;
    int pop3_port = 110;
    std::string pop3_username;
    std::string pop3_password;
    bool pop3_ssl = false;
    bool pop3_spa = false;
    int pop3_timeout = 0; // seconds; 0: kDefaultTimeout

    // Session limits; always taken from the configuration's settings.
    int smtp_max_session_time = 0;         // seconds
    int max_emails_before_logging_off = 0; // mails per connection
    int smtp_reconnect_delay = 0;          // seconds

    // A PEM file of further trusted certificates, in addition to the system store; empty for none.
    std::string ca_file;

    // The effective time-outs in seconds.
    int smtpTimeout() const { return smtp_timeout > 0 ? smtp_timeout : kDefaultTimeout; }
    int pop3Timeout() const { return pop3_timeout > 0 ? pop3_timeout : kDefaultTimeout; }
};

// The mail-server settings of `prefs`, with its extra CA file.
MailerSettings mailerSettingsFrom(const Preferences& prefs);

// The settings of the running configuration (its published snapshot), or defaults when there is
// no configuration yet. Any thread.
MailerSettings configurationMailerSettings();
