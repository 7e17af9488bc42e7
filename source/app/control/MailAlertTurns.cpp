#include "app/control/MailAlertTurns.h"

#include "app/messages/MainMessages.h"

MailAlertTurns::MailAlertTurns() = default;
MailAlertTurns::~MailAlertTurns() = default;

MailAlertTurns::Action MailAlertTurns::arrive(std::unique_ptr<PopupPrefs> record, bool alertUp)
{
    if (!record)
        return Action::ShowAsItWas;
    const bool testUp = alertUp && m_shown && m_shown->aboutTestMail;
    if (record->aboutTestMail) {
        // A record about another mail that the test's covers comes back after it, unless a
        // later one waits already.
        if (alertUp && m_shown && !m_shown->aboutTestMail && !m_waiting)
            m_waiting = std::move(m_shown);
    } else if (testUp) {
        m_waiting = std::move(record);
        return Action::Wait;
    } else {
        m_waiting.reset(); // older than this one
    }
    m_shown = std::move(record);
    return Action::Show;
}

bool MailAlertTurns::closed()
{
    if (!m_waiting)
        return false;
    m_shown = std::move(m_waiting);
    return true;
}
