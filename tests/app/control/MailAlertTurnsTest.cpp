// The turns of the e-mail alert between the Setup dialog's test mail and the other mails: each
// case is a run of arrivals and closes, with what the alert does and shows after each step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/control/MailAlertTurns.h"
#include "app/messages/MainMessages.h"

namespace {

using Action = MailAlertTurns::Action;

// One event fed to MailAlertTurns and the state expected right after it. Steps of a case share one
// object, so each builds on the outcome of those before it.
struct Step {
    // Test and Other differ only in the record's aboutTestMail flag. NoRecord arrives as a null
    // pointer.
    enum Kind { Test, Other, NoRecord, Close } kind;
    const char* text; // of the arriving record
    // Passed to arrive() as given, not worked out from earlier steps. A case can therefore say the
    // alert is gone before its Close step has come, as the one with "older" and "newer" does.
    bool alertUp;     // for an arrival: whether the alert is on screen
    // An arrival: the action (as int); a close: 1 when a waiting record is to be shown, else 0.
    int expected;
    const char* shownAfter;   // "" before any record
    const char* waitingAfter; // "" when none waits
};

// The details are derived from the text, so a record whose fields got mixed with another's can be
// recognized later.
std::unique_ptr<PopupPrefs> record(const char* text, bool aboutTestMail)
{
    auto r = std::make_unique<PopupPrefs>();
    r->text = text;
    r->details = std::string("details of ") + text;
    r->aboutTestMail = aboutTestMail;
    return r;
}

// As ints, the actions fit the same `expected` field as the 0 or 1 of a close.
constexpr int kShow = static_cast<int>(Action::Show);
constexpr int kAsItWas = static_cast<int>(Action::ShowAsItWas);
constexpr int kWait = static_cast<int>(Action::Wait);

} // namespace

// While a test mail's alert is up, another mail's record waits, and only the latest one is kept.
// In the first case the test's arrival moves "queued mail failed" from shown to waiting, "retry
// failed" then takes that waiting place, and the close returns true and makes it the shown record.
// The second close finds nothing waiting and returns false. The shown record outlives a close,
// which is what lets a message without a record bring the alert back as it was.
TEST(MailAlertTurnsTest, TheTestsAlertIsNotReplacedWhileItIsUp)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a queued mail's retry fails right after the test's result",
         {
             {Step::Other, "queued mail failed", false, kShow, "queued mail failed", ""},
             {Step::Test, "Test mail queued.", true, kShow, "Test mail queued.", "queued mail failed"},
             {Step::Test, "Email sent OK!", true, kShow, "Email sent OK!", "queued mail failed"},
             {Step::Other, "retry failed", true, kWait, "Email sent OK!", "retry failed"},
             {Step::Close, "", false, 1, "retry failed", ""},
             {Step::Close, "", false, 0, "retry failed", ""},
         }},
        {"without a test mail the latest record wins",
         {
             {Step::Other, "one", false, kShow, "one", ""},
             {Step::Other, "two", true, kShow, "two", ""},
             {Step::Close, "", false, 0, "two", ""},
             {Step::Other, "three", false, kShow, "three", ""},
         }},
        {"the test's alert closed before another mail reports",
         {
             {Step::Test, "Email sent OK!", false, kShow, "Email sent OK!", ""},
             {Step::Close, "", false, 0, "Email sent OK!", ""},
             {Step::Other, "retry failed", false, kShow, "retry failed", ""},
         }},
        {"of the records that waited, the latest",
         {
             {Step::Test, "Sending email failed", false, kShow, "Sending email failed", ""},
             {Step::Other, "first", true, kWait, "Sending email failed", "first"},
             {Step::Other, "second", true, kWait, "Sending email failed", "second"},
             {Step::Close, "", false, 1, "second", ""},
         }},
        {"a second test's result replaces the first's; the waiting record still waits",
         {
             {Step::Test, "Sending email failed", false, kShow, "Sending email failed", ""},
             {Step::Other, "retry failed", true, kWait, "Sending email failed", "retry failed"},
             {Step::Test, "Email sent OK!", true, kShow, "Email sent OK!", "retry failed"},
             {Step::Close, "", false, 1, "retry failed", ""},
         }},
        {"a record shown before the close was taken in is newer than the one that waited",
         {
             {Step::Test, "Email sent OK!", false, kShow, "Email sent OK!", ""},
             {Step::Other, "older", true, kWait, "Email sent OK!", "older"},
             {Step::Other, "newer", false, kShow, "newer", ""},
             {Step::Close, "", false, 0, "newer", ""},
         }},
        {"a message without a record shows the alert as it was",
         {
             {Step::NoRecord, "", false, kAsItWas, "", ""},
             {Step::Test, "Email sent OK!", false, kShow, "Email sent OK!", ""},
             {Step::NoRecord, "", false, kAsItWas, "Email sent OK!", ""},
             {Step::Other, "retry failed", true, kWait, "Email sent OK!", "retry failed"},
             {Step::NoRecord, "", true, kAsItWas, "Email sent OK!", "retry failed"},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so no record is left over from the one before.
        MailAlertTurns turns;
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            if (step.kind == Step::Close) {
                // closed() itself moves a waiting record to the shown place, so it has to run
                // before the state is compared below.
                EXPECT_EQ(turns.closed() ? 1 : 0, step.expected);
            } else {
                // Stays null for NoRecord, which is how arrive() learns that the message brought
                // no record.
                std::unique_ptr<PopupPrefs> r;
                if (step.kind != Step::NoRecord)
                    r = record(step.text, step.kind == Step::Test);
                EXPECT_EQ(static_cast<int>(turns.arrive(std::move(r), step.alertUp)), step.expected);
            }
            // shown() is null until a first record arrives, and waiting() whenever none waits.
            // Both are compared as "" then, so a step needs no separate flag for it.
            EXPECT_EQ(turns.shown() ? turns.shown()->text : std::string(), step.shownAfter);
            EXPECT_EQ(turns.waiting() ? turns.waiting()->text : std::string(), step.waitingAfter);
            if (turns.shown()) {
                // Text and details must come from the same record, also after it has waited and
                // moved up.
                EXPECT_EQ(turns.shown()->details, "details of " + turns.shown()->text);
            }
        }
    }
}
