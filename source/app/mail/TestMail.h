#pragma once
// The test mail of the Setup dialog: one Email built from the dialog's settings (saved or not),
// queued ahead of every other mail, and the notice that says it was queued. The mail carries its
// own copy of those settings, so the sending uses them even when the dialog is cancelled; the
// running program's settings are never touched. User-interface thread.

#include <cstdint>
#include <memory>
#include <string>

#include "app/messages/MainMessages.h"
#include "app/store/Email.h"

class MailQueue;
class Preferences;

namespace platform {
class MessageTarget;
}

namespace testmail {

extern const char TEST_HTML_BODY[];

struct SampleTimes {
    std::string time;  // "YYYY-MM-DD HH:MM:SS", local time
    std::string stime; // "YYYYMMDD HHMMSS"
};
// The two time texts of `now` (seconds since 1970); both are the raw number when the local time
// cannot be broken down.
SampleTimes sampleTimes(int64_t now);

// The placeholders of a subject: "%url%", "%name%", "%time%", "%stime%", "%group%".
std::string fillSubject(const std::string& subject, const std::string& homeUrl, const SampleTimes& times);
// The placeholders of a custom body: those of a subject and "%notes%", "%error%".
std::string fillBody(const std::string& body, const std::string& homeUrl, const SampleTimes& times);

// The test mail for the settings `dialogPrefs` (the dialog's values read into a record); "%url%" is
// `homeUrl`, or a sample address when that is empty. Throws std::bad_alloc when it cannot be made.
std::unique_ptr<Email> buildTestMail(const Preferences& dialogPrefs, int64_t now, const std::string& homeUrl);

// "Test mail queued." in grey, closing after 2 seconds, "Please wait for status".
std::unique_ptr<PopupPrefs> queuedNotice();

enum class QueueResult { NoQueue, Refused, Queued };
// Ends the queue's retry wait (one atomic store) and hands the mail to the queue; when accepted,
// posts queuedNotice() with MAIL_QUEUE_POPUP to `mainWindow`. The caller shows the warnings:
// NoQueue "Mail queue not activated, cannot queue test mail.", Refused "Creating test email failed.".
// The caller must not hold dbUpdateLock.
QueueResult queueTestMail(MailQueue* queue, Email& mail, platform::MessageTarget& mainWindow);

} // namespace testmail
