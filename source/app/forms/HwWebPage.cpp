#include "app/forms/HwWebPage.h"

#include <cstring>

#include <QStringList>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app/forms/WebBrowserPanel.h"
#include "app/store/ScriptErrorSwitch.h"
#include "app/util/DebugLog.h"

namespace {

// The marks' positions in the page, in document order, into `r`.
#define HW_COLLECT_MARKS                                                                        \
    "var r=[];var all=document.getElementsByTagName('HRWICK');"                                 \
    "for(var i=0;i<all.length;i++){var e=all[i];if(e.tagName!=='HRWICK')continue;var t=0;"      \
    "while(e){t+=e.offsetTop;e=e.offsetParent;}r.push(Math.round(t));}"

const char* kMarkerScript = "(function(){" HW_COLLECT_MARKS "return r;})()";

// Run as soon as the page's elements are there, before its images and other parts have come: the
// marks are reported through the console with the view's token (%1), so that Next and Prev work
// and the first change comes into view without waiting for the whole load. With %2 true the
// page goes to its first change at once, in the same step (unless it has been scrolled), as
// the view would tell it to a moment later.
const char* kMarksReadyScript =
    "(function(){if(window.hrwickMarksToken!=='%1')return;" HW_COLLECT_MARKS
    "if(%2&&r.length&&window.scrollY===0){var m=r[0];for(var k=1;k<r.length;k++)if(r[k]<m)m=r[k];"
    "window.scrollTo(0,m);}console.info('%1 '+r.join(','));})()";
const char* kMarksReadyName = "hrwick-marks-ready";
// Run when a document is made: marks it as one made for the view with token %1. The ready script
// also runs in a document that was made earlier and is read to its end only now (a page still
// loading when the view began); without the mark that document would report its own marks.
const char* kMarksTokenScript = "window.hrwickMarksToken='%1';";
const char* kMarksTokenName = "hrwick-marks-token";
const char* kMarksReadyPrefix = "hrwick-marks ";
#undef HW_COLLECT_MARKS

} // namespace

HwWebPage::HwWebPage(QWebEngineProfile* profile, WebBrowserPanel* panel)
    : QWebEnginePage(profile, panel)
    , m_panel(panel)
{
    // Every view loads the same page file, which the browser takes for a reload of the page
    // before and puts back at that page's scroll position: a new view then opened far down and
    // never went to its first change. The page's own history keeps no scroll position.
    QWebEngineScript noRestore;
    noRestore.setName("hrwick-no-scroll-restoration");
    noRestore.setSourceCode("history.scrollRestoration='manual';");
    noRestore.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noRestore.setWorldId(QWebEngineScript::MainWorld);
    noRestore.setRunsOnSubFrames(false);
    scripts().insert(noRestore);
}

bool HwWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    return m_panel->beforeNavigate(url);
}

QWebEnginePage* HwWebPage::createWindow(WebWindowType)
{
    return m_panel->newWindowRequested();
}

void HwWebPage::reportMarksWhenReady(const QString& token, bool scrollToFirst)
{
    stopReportingMarks();
    const QString tagged = kMarksReadyPrefix + token;
    QWebEngineScript made;
    made.setName(kMarksTokenName);
    made.setSourceCode(QString(kMarksTokenScript).arg(tagged));
    made.setInjectionPoint(QWebEngineScript::DocumentCreation);
    made.setWorldId(QWebEngineScript::ApplicationWorld);
    made.setRunsOnSubFrames(false);
    scripts().insert(made);
    QWebEngineScript ready;
    ready.setName(kMarksReadyName);
    ready.setSourceCode(QString(kMarksReadyScript).arg(tagged, scrollToFirst ? "true" : "false"));
    ready.setInjectionPoint(QWebEngineScript::DocumentReady);
    // A world of its own, as the token's: the page's scripts neither see the token nor change
    // what it reads.
    ready.setWorldId(QWebEngineScript::ApplicationWorld);
    ready.setRunsOnSubFrames(false);
    scripts().insert(ready);
}

void HwWebPage::stopReportingMarks()
{
    for (const char* name : {kMarksTokenName, kMarksReadyName})
        for (const QWebEngineScript& old : scripts().find(name))
            scripts().remove(old);
}

void HwWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceID)
{
    if (level == InfoMessageLevel && message.startsWith(kMarksReadyPrefix)) {
        const QStringList parts = message.mid(int(std::strlen(kMarksReadyPrefix))).split(' ');
        std::vector<int> positions;
        if (parts.size() == 2) {
            for (const QString& value : parts[1].split(',', Qt::SkipEmptyParts))
                positions.push_back(value.toInt());
            emit marksReported(parts[0], positions);
        }
        return;
    }
    if (level != ErrorMessageLevel || ignoreScriptErrors())
        return;
    debugLog(DBG_BASIC, "TFormMain::scriptError: [%s] line %d: %s", sourceID.toUtf8().constData(), lineNumber,
             message.toUtf8().constData());
}

void HwWebPage::readMarks(std::function<void(std::vector<int>)> done)
{
    runJavaScript(kMarkerScript, [done = std::move(done)](const QVariant& result) {
        std::vector<int> positions;
        for (const QVariant& value : result.toList())
            positions.push_back(value.toInt());
        done(std::move(positions));
    });
}
