/*
 * Builds the alerts the mail queue posts to the main window: one function sets the shared look,
 * and the others pass it their status line, colour and details.
 */
#include "app/mail/MailQueueAlerts.h"

#include "app/messages/MainMessages.h"

std::unique_ptr<PopupPrefs> mailAlert(const std::string& text, uint32_t color, const std::string& details)
{
    auto alert = std::make_unique<PopupPrefs>();
    alert->text = text;
    alert->color = color;
    alert->closeDelay = 0;
    alert->linkCursor = -21;
    // Blue, not red: in 0x00BBGGRR order, 0xFF0000 fills only the blue byte.
    alert->linkColor = 0xFF0000;
    alert->linkStyle = 1;
    alert->linkText = "Click to read details";
    alert->details = details;
    return alert;
}

std::unique_ptr<PopupPrefs> testMailAlert(bool sent, const std::string& details)
{
    auto alert = mailAlert(sent ? "Email sent OK!" : "Sending email failed", sent ? kMailAlertGrey : kMailAlertRed,
                           details);
    // Set here because mailAlert, which also serves ordinary mails, leaves this flag untouched.
    alert->aboutTestMail = true;
    return alert;
}

std::unique_ptr<PopupPrefs> hourLimitAlert(int maxPerHour)
{
    // The held mail stays in the queue's list, so a later pass can still send it.
    return mailAlert("Sending email failed", kMailAlertRed,
                     "Your configured maximum number of emails to send per\r\nhour (" + std::to_string(maxPerHour) +
                         ") reached. Mail not sent. It will be sent later.");
}

std::unique_ptr<PopupPrefs> mailQueueFullAlert(int maxInQueue)
{
    // Here addMail has refused the mail without queueing it, so the text promises no later
    // sending.
    return mailAlert("Mail queue full", kMailAlertRed,
                     "Your configured maximum number of mails in the mail queue (" + std::to_string(maxInQueue) +
                         ") reached. Mail not sent. Consider increasing the maximum number of mails in the mail "
                         "queue in the Setup menu. The site(s) have been marked as unread in the site list instead.");
}
