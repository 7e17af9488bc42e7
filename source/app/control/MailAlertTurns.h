#pragma once
// Which record the main window's e-mail alert shows when the test mail of the Setup dialog and the
// other mails report at nearly the same time. The test's alert (its notice, then its result) is
// what the user waits for: while it is up, a record about another mail waits instead of
// replacing it, and a record about another mail that it covered waits likewise. When the test's
// alert closes, the latest record that waited is shown. Apart from that the latest record wins,
// as it always has. User-interface thread only.

#include <memory>

struct PopupPrefs;

class MailAlertTurns {
public:
    enum class Action {
        Show,        // show shown() now
        ShowAsItWas, // the message carried no record: the alert comes up again as it was
        Wait,        // the record waits for the test's alert to close
    };

    MailAlertTurns();
    ~MailAlertTurns();
    MailAlertTurns(const MailAlertTurns&) = delete;
    MailAlertTurns& operator=(const MailAlertTurns&) = delete;

    // A record arrived (null: a message without one); `alertUp`: the alert is on screen.
    Action arrive(std::unique_ptr<PopupPrefs> record, bool alertUp);
    // The alert was closed. True when a record waited: it is shown() now and is to be shown.
    bool closed();

    // The record the alert shows; null before the first.
    const PopupPrefs* shown() const { return m_shown.get(); }
    // The record that waits; null when none does.
    const PopupPrefs* waiting() const { return m_waiting.get(); }

private:
    std::unique_ptr<PopupPrefs> m_shown;
    std::unique_ptr<PopupPrefs> m_waiting;
};
