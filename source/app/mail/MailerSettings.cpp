/*
 * Copies the mail settings field by field out of a Preferences record, either one the caller
 * passes or the running configuration's snapshot; a field added to MailerSettings keeps its
 * default until it gets a line here.
 */
#include "app/mail/MailerSettings.h"

#include "app/store/Configuration.h"
#include "app/store/Preferences.h"

MailerSettings mailerSettingsFrom(const Preferences& prefs)
{
    MailerSettings s;
    s.smtp_server = prefs.smtp_server;
    s.smtp_port = prefs.smtp_port;
    s.smtp_ssl = prefs.smtp_ssl;
    s.smtp_authentication = prefs.smtp_authentication;
    s.smtp_username = prefs.smtp_username;
    s.smtp_password = prefs.smtp_password;
    s.smtp_spa = prefs.smtp_spa;
    s.smtp_ehlo = prefs.smtp_ehlo;
    s.smtp_timeout = prefs.smtp_timeout;
    s.pop_before_smtp = prefs.pop_before_smtp;
    s.pop3_server = prefs.pop3_server;
    s.pop3_port = prefs.pop3_port;
    s.pop3_username = prefs.pop3_username;
    s.pop3_password = prefs.pop3_password;
    s.pop3_ssl = prefs.pop3_ssl;
    s.pop3_spa = prefs.pop3_spa;
    s.pop3_timeout = prefs.pop3_timeout;
    s.smtp_max_session_time = prefs.smtp_max_session_time;
    s.max_emails_before_logging_off = prefs.max_emails_before_logging_off;
    s.smtp_reconnect_delay = prefs.smtp_reconnect_delay;
    s.ca_file = prefs.ca_file;
    return s;
}

MailerSettings configurationMailerSettings()
{
    if (!cfg)
        return MailerSettings{};
    // The shared pointer keeps the snapshot alive while it is copied, even if a new one is
    // published meanwhile. A null snapshot gives the defaults.
    std::shared_ptr<const Preferences> snapshot = cfg->preferencesSnapshot();
    return snapshot ? mailerSettingsFrom(*snapshot) : MailerSettings{};
}
