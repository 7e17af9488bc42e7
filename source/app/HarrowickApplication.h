#pragma once
// The program's application object. An exception that escapes an event handler would otherwise
// end the program through Qt's undefined behaviour; notify() catches it instead: std::bad_alloc
// gives the out-of-memory warning only; anything else is written to the crash report file and the
// error-report dialog is queued at once, and the program goes on. It also settles how the page
// view draws (by software where no OpenGL is to be had, see PageViewDrawing.h). User-interface
// thread only.

#include <functional>
#include <string>

#include <QApplication>

class HarrowickApplication : public QApplication {
    Q_OBJECT
public:
    HarrowickApplication(int& argc, char** argv);

    // Where a caught exception's report goes (the crash file) and what shows it (the error
    // report); the call is queued, never made inside notify(). Either may be empty.
    void setExceptionReport(std::string crashFile, std::function<void()> showReport);
    const std::string& exceptionReportFile() const { return m_crashFile; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void reportException(const std::string& type, const std::string& what);

    std::string m_crashFile;
    std::function<void()> m_showReport;
};
