#pragma once
// A small frameless window that slides in above the bottom-right corner of the screen, shows a
// caption and the labels put into its body, and closes itself after its close delay (0: it stays
// until closed). The main window owns three of them. GUI thread only.

#include <QColor>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;
class QVBoxLayout;

class AlertWindow : public QWidget {
    Q_OBJECT
public:
    AlertWindow(const QString& objectName, QWidget* parent);

    void setCaption(const QString& caption);
    QString caption() const;
    // The colour of the caption and the status text.
    void setForegroundColor(const QColor& color);
    QColor foregroundColor() const { return m_foreground; }
    void setCloseDelay(int milliseconds) { m_closeDelay = milliseconds; }
    int closeDelay() const { return m_closeDelay; }
    // Where the labels go.
    QVBoxLayout* body() const { return m_body; }

    // Slides the window in (or keeps it up) and starts the close delay anew.
    void popup();
    // Whether a close is pending on the delay.
    bool closeScheduled() const;

signals:
    void doubleClicked();
    // The window was closed while up (its close button, its close delay or close()); emitted
    // while it is still closing, before it is hidden.
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Makes the window belong to the modal dialog that runs, or to its parent's window when none
    // does, so that a modal dialog never blocks the alert's link and close button.
    void followModalDialog();

    QLabel* m_caption = nullptr;
    QVBoxLayout* m_body = nullptr;
    QTimer* m_closeTimer = nullptr;
    QPropertyAnimation* m_slide = nullptr;
    QColor m_foreground;
    int m_closeDelay = 5000;
};
