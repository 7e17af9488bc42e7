#include "app/mail/TestMail.h"

#include <cstdio>
#include <ctime>

#include "app/mail/MailQueue.h"
#include "app/store/Preferences.h"
#include "app/util/TextUtils.h"
#include "platform/MessageTarget.h"

namespace testmail {

const char TEST_HTML_BODY[] = "<html><body>Test <b>HTML</b> email sent from Harrowick</body></html>";
// "%url%" of a test mail where the build has no home site: a sample address reads as one, where an
// empty text would leave "HW:  change found" with its gap.
const char SAMPLE_URL[] = "http://www.example.com/";

SampleTimes sampleTimes(int64_t now)
{
    SampleTimes times;
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    char text[64];
    if (!localtime_r(&t, &tm)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(now));
        times.time = times.stime = text;
        return times;
    }
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    times.time = text;
    std::snprintf(text, sizeof text, "%04d%02d%02d %02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    times.stime = text;
    return times;
}

std::string fillSubject(const std::string& subject, const std::string& homeUrl, const SampleTimes& times)
{
    std::string text = replaceAll(subject, "%url%", homeUrl);
    text = replaceAll(text, "%name%", "Harrowick Test Mail");
    text = replaceAll(text, "%time%", times.time);
    text = replaceAll(text, "%stime%", times.stime);
    return replaceAll(text, "%group%", "Group Name");
}

std::string fillBody(const std::string& body, const std::string& homeUrl, const SampleTimes& times)
{
    std::string text = replaceAll(body, "%url%", homeUrl);
    text = replaceAll(text, "%name%", "Harrowick Test Mail");
    text = replaceAll(text, "%time%", times.time);
    text = replaceAll(text, "%stime%", times.stime);
    text = replaceAll(text, "%notes%", "Notes go here");
    text = replaceAll(text, "%group%", "Group Name");
    return replaceAll(text, "%error%", "No error");
}

std::unique_ptr<Email> buildTestMail(const Preferences& p, int64_t now, const std::string& homeUrl)
{
    auto mail = std::make_unique<Email>();
    mail->prefs = clonePreferences(&p);
    mail->is_test = true;
    mail->to_email = p.email_to_address;
    mail->to_name = p.email_to_name;
    mail->from_email = p.email_from_address;
    mail->from_name = p.email_from_name;
    mail->content_type = p.email_content_type == 0 ? 0 : 1;
    const SampleTimes times = sampleTimes(now);
    const std::string url = homeUrl.empty() ? std::string(SAMPLE_URL) : homeUrl;
    mail->subject = fillSubject(p.email_subject, url, times);
    mail->body = mail->content_type == 0 ? std::string(TEST_HTML_BODY) : fillBody(p.email_custom_body, url, times);
    if (p.email_attach_old_version)
        mail->attach_old_version = "<HTML><BODY>Old version of a web page...</BODY></HTML>";
    if (p.email_attach_new_version)
        mail->attach_new_version = "<HTML><BODY>New version of a web page...</BODY></HTML>";
    if (p.email_attach_new_version_with_changes)
        mail->attach_new_version_with_changes =
            "<HTML><BODY>New version of a web page with changes highlighted...</BODY></HTML>";
    return mail;
}

std::unique_ptr<PopupPrefs> queuedNotice()
{
    auto notice = std::make_unique<PopupPrefs>();
    notice->text = "Test mail queued.";
    notice->color = 0x808080;
    notice->closeDelay = 2000;
    notice->linkCursor = 0;
    notice->linkColor = 0xFF000008;
    notice->linkStyle = 0;
    notice->linkText = "Please wait for status";
    notice->aboutTestMail = true;
    return notice;
}

QueueResult queueTestMail(MailQueue* queue, Email& mail, platform::MessageTarget& mainWindow)
{
    if (!queue)
        return QueueResult::NoQueue;
    // The mail first, then the end of the wait: a pass that the end of the wait sets off finds
    // the test mail at the head of the queue. The other way round, a mail waiting to be retried
    // could go first, fail again and start a new wait that the test mail would have to sit out.
    const bool queued = queue->addMail(&mail);
    queue->resetRetryWait();
    if (!queued)
        return QueueResult::Refused;
    mainWindow.post(MAIL_QUEUE_POPUP, 0, 0, queuedNotice());
    return QueueResult::Queued;
}

} // namespace testmail
