#include "app/control/Diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/util/Printf.h"

namespace {

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

// A short formatted block (numbers and fixed words only, well below the buffer).
std::string formatString(const char* format, ...) HW_PRINTF(1, 2);
std::string formatString(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

} // namespace

std::string diagnosticsText(const DiagnosticsInput& in)
{
    std::string text = "Components and libraries\n========================\n";
    text += "SQLite: " + in.sqliteVersion + "\n";
    text += "\nMonitors\n========\n";
    for (size_t i = 0; i < in.monitors.size(); ++i) {
        const DiagnosticsInput::Monitor& m = in.monitors[i];
        text += formatString("Monitor %2d:\n  Top=%d\n  Left=%d\n  Width=%d\n  Height=%d\n  Primary=%s\n",
                             static_cast<int>(i), m.top, m.left, m.width, m.height, yesNo(m.primary));
    }
    text += "\nDrop Target\n===========\n";
    const DiagnosticsInput::Window& w = in.dropWindow;
    text += formatString("Top=%d\nLeft=%d\nWidth=%d\nHeight=%d\nVisible=%s\n", w.top, w.left, w.width, w.height,
                         yesNo(w.visible));
    text += "\n";
    text += in.lockOwners;
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    text += "Last mail status\n================\n";
    text += in.emailStatusDetails.empty() ? std::string("None.") : in.emailStatusDetails;
    return text;
}
