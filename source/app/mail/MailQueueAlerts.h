#pragma once
// The alerts the mail queue posts to the main window with MAIL_QUEUE_POPUP: a status line, a
// colour and the details behind "Click to read details". Every one stays up until the user
// closes it.

#include <cstdint>
#include <memory>
#include <string>

struct PopupPrefs;

constexpr uint32_t kMailAlertRed = 0x0000FF;  // COLORREF order, 0x00BBGGRR
constexpr uint32_t kMailAlertGrey = 0x808080;

// An alert with the queue's common link settings (hand cursor, blue underlined link).
std::unique_ptr<PopupPrefs> mailAlert(const std::string& text, uint32_t color, const std::string& details);
// The result of the Setup dialog's test mail, marked as about it: "Email sent OK!" in grey or
// "Sending email failed" in red, with the transcript `details`.
std::unique_ptr<PopupPrefs> testMailAlert(bool sent, const std::string& details);
// "Sending email failed": the per-hour limit `maxPerHour` was reached.
std::unique_ptr<PopupPrefs> hourLimitAlert(int maxPerHour);
// "Mail queue full": the list holds `maxInQueue` mails or more.
std::unique_ptr<PopupPrefs> mailQueueFullAlert(int maxInQueue);
