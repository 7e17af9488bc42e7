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
    // From the next document on, the page reports its change marks (marksReported) as soon as
    // its elements are there, tagged with `token`; with `scrollToFirst` it goes to the first of
    // them then, when it has not been scrolled. A document made before the call reports nothing,
    // even when it is read to its end only after it.
    void reportMarksWhenReady(const QString& token, bool scrollToFirst);
    void stopReportingMarks();
    // Reads the positions of the marks of the document on screen (document order) and calls
    // `done` with them later; never when the page goes first.
    void readMarks(std::function<void(std::vector<int>)> done);

signals:
    // The marks of a document made after reportMarksWhenReady(token), in document order.
    void marksReported(const QString& token, const std::vector<int>& positions);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    WebBrowserPanel* m_panel;
};
