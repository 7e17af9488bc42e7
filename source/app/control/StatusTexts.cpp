/*
 * Words the state of the check queue, settles which of several competing texts a status panel
 * shows, and maps settings to a tray look and command numbers to item names. In StatusPanelText,
 * m_held shuts out window and passing texts, while m_passing marks that m_covered holds the text
 * to bring back.
 */
#include "app/control/StatusTexts.h"

const char* const ONLINE_CAPTION = "Online";
const char* const OFFLINE_CAPTION = "Offline";
const char* const OFFLINE_HINT = "Your PC does not have an active Internet connection. Sites can only be "
                                 "checked when Harrowick has access to the Internet.";

std::string activeDownloadsText(intptr_t queued, intptr_t busy, QueueRunState state)
{
    // Two busy and one queued give "2 active downloads - 1 site in queue"; a count of 0 takes the
    // plural.
    std::string text = std::to_string(busy) + " active downloads - " + std::to_string(queued) +
                       (queued == 1 ? " site" : " sites") + " in queue";
    if (state == QueueRunState::Cancelling)
        text += ". Stopping!";
    else if (state == QueueRunState::PausedByUser)
        text += ". Pausing!";
    return text;
}

const std::string& StatusPanelText::show(const std::string& text)
{
    // A text that arrives while a notice holds the panel is dropped, not kept for later.
    if (!m_held) {
        m_shown = text;
        // Without this, a later endPassing() would put the older covered text over this one.
        m_passing = false;
    }
    return m_shown;
}

const std::string& StatusPanelText::notice(const std::string& text, bool holds)
{
    m_shown = text;
    // A notice that does not hold also releases the panel from an earlier one that did.
    m_held = holds;
    m_passing = false;
    return m_shown;
}

const std::string& StatusPanelText::showPassing(const std::string& text)
{
    if (m_held)
        return m_shown;
    // Saved for the first passing text only: going from link A straight to link B must still bring
    // back the text from before A.
    if (!m_passing)
        m_covered = m_shown;
    m_passing = true;
    m_shown = text;
    return m_shown;
}

const std::string& StatusPanelText::endPassing()
{
    if (m_passing) {
        m_shown = m_covered;
        m_passing = false;
    }
    return m_shown;
}

TrayLook trayLookFor(bool updates, bool animate)
{
    if (!updates)
        return TrayLook{TrayLook::Images::Animated, 0, false};
    if (animate)
        return TrayLook{TrayLook::Images::Animated, 0, true};
    return TrayLook{TrayLook::Images::Static, 1, false};
}

const std::vector<std::string>& commandItemNames(int command)
{
    // The row's position is the command number, so a row may not be moved or inserted in between.
    static const std::vector<std::string> rows[COMMAND_COUNT] = {
        {"GridViewPopUpCheckSite", "MenuCheckSelectedSite", "MenuSitesCheck", "ToolbarActionsCheckSelectedSites"},
        {"GroupTreePopUpCheckGroup", "MenuCheckAllSitesInGroup"},
        {"GroupTreePopUpCheckGroupAndSubGroups"},
        {"MenuCheckAllSites", "ToolbarActionsCheckAllSites"},
        {"GridViewPopUpViewSite", "MenuSitesView", "ToolbarActionsViewSite"},
        {"GridViewPopUpViewSiteInDefaultBrowser", "MenuSitesViewInDefaultBrowser"},
        {"GridViewPopUpEditSite", "MenuSitesEdit", "ToolbarActionsEditSite"},
        {"GridViewPopUpDeleteSite", "MenuSitesDelete"},
        {"GridViewPopUpAddSite", "MenuSitesNew", "ToolbarActionsAddSite"},
        {"GroupTreePopUpRenameGroup", "MenuGroupsRename"},
        {"GroupTreePopUpDeleteGroup", "MenuGroupsDelete"},
        {"GroupTreePopUpCreateGroup", "MenuGroupsNew"},
        {"MenuSitesMarkAsRead"},
        {"MenuSitesMarkAsUnread"},
        {"MenuSitesFollowUp", "MenuSitesFollowUpRemove"},
        {"MenuSitesChangeSchedule"},
    };
    // Static, so the returned reference stays valid after the call.
    static const std::vector<std::string> none;
    if (command < 0 || command >= COMMAND_COUNT)
        return none;
    return rows[command];
}
