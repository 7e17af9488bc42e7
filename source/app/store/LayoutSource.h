#pragma once
// Where the preferences save takes the live window layout from. The main window registers one
// (Configuration::setLayoutSource); without one the save writes the members as they are. Called
// on the user-interface thread, during the save only.

#include <vector>

class LayoutSource {
public:
    struct MainWindow {
        int top = -1;
        int left = -1;
        int width = -1;
        int height = -1;
        bool maximized = false;
        int groupsWidth = -1; // width of the group tree panel
        int listHeight = -1;  // height of the panel that holds the site list
    };
    struct DropWindow {
        int top = -1;
        int left = 0;
        int width = 0;
        int height = 0;
    };

    virtual ~LayoutSource() = default;
    virtual MainWindow mainWindow() const = 0;
    virtual DropWindow dropWindow() const = 0;
    // Current widths of the site list's header columns by index; empty when it has none.
    virtual std::vector<int> gridColumnWidths() const = 0;
};
