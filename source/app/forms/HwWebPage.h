#pragma once
// The page class of the page view's browser: the navigation rules, the pop-up rule, the
// script-error switch, and the reading of the change marks of the page on screen. It belongs to
// one WebBrowserPanel, which must outlive it. User-interface thread only.

#include <QString>
#include <QWebEnginePage>

#include <functional>
#include <vector>

class QWebEngineProfile;
class WebBrowserPanel;

class HwWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    HwWebPage(QWebEngineProfile* profile, WebBrowserPanel* panel);
    // From the next document on, the page reports its change marks to the panel (marksKnown)
    // as soon as its elements are there, tagged with `token`; with `scrollToFirst` it goes to
    // the first of them then, when it has not been scrolled.
    void reportMarksWhenReady(const QString& token, bool scrollToFirst);
    void stopReportingMarks();
    // Reads the positions of the marks of the document on screen (document order) and calls
    // `done` with them later; never when the page goes first.
    void readMarks(std::function<void(std::vector<int>)> done);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    WebBrowserPanel* m_panel;
};
