#pragma once
// The about box's diagnostic dump: libraries, monitors, the drop window, the lock holders and the
// last mail status, as one text of LF-separated lines for the information window. Pure function;
// any thread.

#include <string>
#include <vector>

struct DiagnosticsInput {
    struct Monitor {
        int top = 0;
        int left = 0;
        int width = 0;
        int height = 0;
        bool primary = false;
    };
    struct Window {
        int top = 0;
        int left = 0;
        int width = 0;
        int height = 0;
        bool visible = false;
    };
    std::string sqliteVersion;        // sqlite3_libversion()
    std::vector<Monitor> monitors;    // numbered from 0 in this order
    Window dropWindow;
    std::string lockOwners;           // the main window's lock dump; may hold line breaks
    std::string emailStatusDetails;   // empty: no mail status yet
};

std::string diagnosticsText(const DiagnosticsInput& input);
