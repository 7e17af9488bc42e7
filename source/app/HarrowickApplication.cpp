/*
 * Wraps each event delivery so that an escaped exception is named by its type, logged, written to
 * a file and then announced. notify() catches and sorts, and reportException() does the rest with
 * the path and callback that setExceptionReport() stored. Until that call the path is empty, so an
 * exception is only logged.
 */
#include "app/HarrowickApplication.h"

#include <ctime>
#include <exception>
#include <new>
#include <typeinfo>

#include <cxxabi.h>

#include <QTimer>

#include "app/control/CrashReport.h"
#include "app/forms/PageViewDrawing.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

namespace {

std::string demangled(const char* name)
{
    int status = 0;
    // The buffer is malloc'ed, hence the copy before free(). On failure the raw name is kept:
    // "St13runtime_error" gives "std::runtime_error".
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = plain && status == 0 ? plain : name;
    free(plain);
    return result;
}

} // namespace

HarrowickApplication::HarrowickApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Before any window: without OpenGL, the page view draws by software.
    choosePageViewDrawing();
}

void HarrowickApplication::setExceptionReport(std::string crashFile, std::function<void()> showReport)
{
    m_crashFile = std::move(crashFile);
    m_showReport = std::move(showReport);
}

bool HarrowickApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        debugLog(DBG_BASIC, "HarrowickApplication::notify: CAUGHT EXCEPTION std::bad_alloc");
        showWarning("%s", OUT_OF_MEMORY_WARNING);
    } catch (const std::exception& e) {
        reportException(demangled(typeid(e).name()), e.what());
    } catch (...) {
        // Names types outside std::exception: throw 42 is reported as "int". The pointer is null
        // for a foreign exception.
        std::type_info* type = abi::__cxa_current_exception_type();
        reportException(type ? demangled(type->name()) : "unknown", "");
    }
    return false;
}

void HarrowickApplication::reportException(const std::string& type, const std::string& what)
{
    debugLog(DBG_BASIC, "HarrowickApplication::notify: CAUGHT EXCEPTION %s: %s", type.c_str(), what.c_str());
    // Without a written report there is nothing to show, so the callback is skipped.
    if (m_crashFile.empty() ||
        !writeExceptionReport(m_crashFile, type, what, static_cast<int64_t>(std::time(nullptr))))
        return;
    if (m_showReport)
        QTimer::singleShot(0, this, m_showReport);
}
