// The main window's passive feedback: tray looks, the status alerts and their details, the
// status bar, the Stop and Pause items as the check queue reports, and the online state.

#include "app/forms/FormMainSrc.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/messages/MainMessages.h"
#include "app/control/StatusTexts.h"
#include "app/forms/AlertWindow.h"
#include "platform/qt/QtColors.h"
#include "app/forms/LinkLabel.h"
#include "app/forms/SiteListPanel.h"
#include "app/forms/StatusDetailsViewer.h"
#include "app/forms/TrayIcon.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"

namespace {

// Where an alert's details window goes: over the modal dialog that runs (Setup, whose "Send test
// mail" makes the e-mail alert), where a window of the main window's would be blocked behind the
// dialog and could be neither read nor closed; over `mainWindow` otherwise.
QWidget* detailsParent(QWidget* mainWindow)
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : mainWindow;
}

} // namespace

void TFormMain::setStatusText(const QString& text)
{
    m_queueTextPending = false; // the queue's counts waiting for the redraw are older
    // A notice that check results are kept unsaved holds the panel until they are written.
    StatusPanel0->setText(QString::fromStdString(m_statusPanel.show(text.toStdString())));
}

void TFormMain::showLinkText(const QString& text)
{
    const std::string& shown = text.isEmpty() ? m_statusPanel.endPassing() : m_statusPanel.showPassing(text.toStdString());
    StatusPanel0->setText(QString::fromStdString(shown));
}

void TFormMain::showWriteFailureNotice(const std::string& text, bool kept)
{
    StatusPanel0->setText(QString::fromStdString(m_statusPanel.notice(text, kept)));
}

void TFormMain::setTrayIconState(bool updates)
{
    debugLog(DBG_BASIC, "TFormMain::setTrayIconState: BEGIN");
    if (!tray_icon) {
        debugLog(DBG_BASIC, "TFormMain::setTrayIconState: No tray icon, returning");
        return;
    }
    debugLog(DBG_BASIC, "TFormMain::setTrayIconState: Updates? %s", updates ? "yes" : "no");
    if (updates)
        debugLog(DBG_BASIC, "TFormMain::setTrayIconState: Animate? %s", m_config.Pref.notify_animate ? "yes" : "no");
    // The same look again is left alone: setting it would restart the animation and redraw the icon.
    const TrayLook look = trayLookFor(updates, m_config.Pref.notify_animate);
    if (!(tray_icon->look() == look))
        tray_icon->setLook(look);
    debugLog(DBG_BASIC, "TFormMain::setTrayIconState: END");
}

void TFormMain::enableTrayIcon(bool enabled)
{
    if (tray_icon)
        tray_icon->setEnabled(enabled);
}

void TFormMain::setPauseChecked(bool paused)
{
    findChild<QAction*>("MenuCheckPause")->setChecked(paused);
    findChild<QAction*>("ToolbarActionsPausePause")->setChecked(paused);
}

void TFormMain::applyPopup(const PopupPrefs* prefs, AlertWindow* alert, QLabel* status, LinkLabel* details,
                           std::string& keptDetails)
{
    if (!prefs)
        return; // the alert shows its previous texts
    status->setText(QString::fromStdString(prefs->text));
    alert->setForegroundColor(platform::colorFromColorRef(prefs->color));
    alert->setCloseDelay(prefs->closeDelay);
    details->setCursor(platform::cursorFromId(prefs->linkCursor));
    QPalette palette = details->palette();
    palette.setColor(QPalette::WindowText, platform::colorFromColorRef(prefs->linkColor));
    details->setPalette(palette);
    if (prefs->linkStyle == 0) {
        details->setFont(status->font());
    } else if (prefs->linkStyle == 1) {
        QFont font = details->font();
        font.setUnderline(true);
        details->setFont(font);
    }
    details->setText(QString::fromStdString(prefs->linkText));
    keptDetails = prefs->details;
}

void TFormMain::MailQueuePopupHandler(platform::PostedMessage& message)
{
    debugLog(DBG_BASIC, "TFormMain::MailQueuePopupHandler: BEGIN");
    std::unique_ptr<platform::MessagePayload> payload = std::move(message.payload);
    std::unique_ptr<PopupPrefs> record;
    if (auto* prefs = dynamic_cast<PopupPrefs*>(payload.get())) {
        payload.release();
        record.reset(prefs);
    }
    payload.reset();
    // The record is kept for its turn: the test mail's alert is not replaced while it is up.
    const MailAlertTurns::Action action = m_mailAlertTurns.arrive(std::move(record), AlertEmailQueue->isVisible());
    if (action == MailAlertTurns::Action::Wait) {
        debugLog(DBG_BASIC, "TFormMain::MailQueuePopupHandler: END - waits for the test mail's alert to close");
        return;
    }
    if (action == MailAlertTurns::Action::Show)
        applyPopup(m_mailAlertTurns.shown(), AlertEmailQueue, LabelEmailStatus, LabelEmailStatusDetails,
                   emailStatusDetails);
    debugLog(DBG_BASIC, "TFormMain::MailQueuePopupHandler: Showing popup");
    AlertEmailQueue->popup();
    debugLog(DBG_BASIC, "TFormMain::MailQueuePopupHandler: END");
}

void TFormMain::emailAlertClosed()
{
    if (m_shuttingDown || !m_mailAlertTurns.closed())
        return;
    applyPopup(m_mailAlertTurns.shown(), AlertEmailQueue, LabelEmailStatus, LabelEmailStatusDetails, emailStatusDetails);
    // The alert is still closing: it comes up again once that is done, unless a newer record has
    // brought it up meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (!m_shuttingDown && !AlertEmailQueue->isVisible())
            AlertEmailQueue->popup();
    });
}

void TFormMain::DownloadThreadPopupHandler(platform::PostedMessage& message)
{
    debugLog(DBG_BASIC, "TFormMain::DownloadThreadPopupHandler: BEGIN");
    std::unique_ptr<platform::MessagePayload> payload = std::move(message.payload);
    applyPopup(dynamic_cast<PopupPrefs*>(payload.get()), AlertDownloadThread, LabelSaveStatus,
               LabelSaveStatusDetails, saveStatusDetails);
    if (payload) {
        debugLog(DBG_BASIC, "TFormMain::DownloadThreadPopupHandler: Deleting message");
        payload.reset();
    }
    debugLog(DBG_BASIC, "TFormMain::DownloadThreadPopupHandler: Showing popup");
    AlertDownloadThread->popup();
    debugLog(DBG_BASIC, "TFormMain::DownloadThreadPopupHandler: END");
}

void TFormMain::LabelEmailStatusDetailsClick()
{
    bringToUser();
    m_detailsViewer->showDetails(detailsParent(this), "Email status", QString::fromStdString(emailStatusDetails));
    AlertEmailQueue->close();
}

void TFormMain::LabelSaveStatusDetailsClick()
{
    bringToUser();
    m_detailsViewer->showDetails(detailsParent(this), "Save-to-disk status", QString::fromStdString(saveStatusDetails));
    AlertDownloadThread->close();
}

void TFormMain::MessageHandler_SetStopState(intptr_t queued)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_SetStopState: BEGIN");
    findChild<QAction*>("MenuCheckStop")->setEnabled(queued != 0);
    findChild<QAction*>("MenuCheckPause")->setEnabled(queued != 0);
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_SetStopState: END");
}

void TFormMain::MessageHandler_ShowActiveDownloadCount(intptr_t queued, intptr_t busy)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_ShowActiveDownloadCount: BEGIN");
    std::string text = activeDownloadsText(queued, busy, queueRunState());
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_ShowActiveDownloadCount: Value [%s]", text.c_str());
    // Shown at the next redraw: the queue reports its counts with every site it queues or hands
    // out, hundreds of times a second in a round.
    m_pendingQueueText = QString::fromStdString(text);
    m_queueTextPending = true;
    redrawSoon();
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_ShowActiveDownloadCount: END");
}

void TFormMain::MessageHandler_SetPauseState(intptr_t paused)
{
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_SetPauseState: BEGIN");
    // Both Pause items, so that the tool bar never shows a pause that a cancel ended.
    setPauseChecked(paused != 0);
    debugLog(DBG_BASIC, "TFormMain::MessageHandler_SetPauseState: END");
}

void TFormMain::redrawSoon()
{
    if (!m_redrawTimer->isActive())
        m_redrawTimer->start();
}

void TFormMain::redrawNow()
{
    m_redrawTimer->stop();
    if (m_siteList)
        m_siteList->followPendingSites();
    if (m_queueTextPending)
        setStatusText(m_pendingQueueText);
}

void TFormMain::showOnlineCaption(bool online)
{
    StatusPanel1->setText(online ? ONLINE_CAPTION : OFFLINE_CAPTION);
    StatusPanel1->setToolTip(online ? QString() : QString(OFFLINE_HINT));
    StatusPanel1Image->setToolTip(StatusPanel1->toolTip());
    StatusPanel1Image->setVisible(!online);
}

void TFormMain::INetDetectorChanged(bool online)
{
    // Acts whatever enable_online_check says; only the start-up display consults it.
    showOnlineCaption(online);
    if (!online)
        ActionStop();
}
