#pragma once
// The dialog pictures: one row per picture, the only list of their file names. The picture
// program makes them, its --list mode prints the names and its --check mode verifies a folder
// against this table, so the CI check and the committed set never drift apart.

#include <string>
#include <vector>

class QImage;

// The windows that the picture program opens, one runner each.
enum class ShotForm {
    EditSite,
    Preferences,
    Schedules,
    MatchString,
    Import,
    About,
    Memo,
    DebugOptions,
    Splash,
    DatabaseUpgrade,
    DropTarget,
    ErrorReport,
};

struct ShotRow {
    const char* file;  // the PNG's name in the output folder
    ShotForm form;
    // Object name of the page shown in the picture (each tab of a nested tab control is brought
    // to the front, outer first); nullptr: the window as it opens.
    const char* page;
};

// Every picture, in the order they are taken.
const std::vector<ShotRow>& shotRows();
// The rows of one window, in table order.
std::vector<ShotRow> shotRowsOf(ShotForm form);

// The pictures of the main window (the highlighted change, the group tree, the site list's menu),
// taken by the end-to-end test from the real program and checked here with the dialogs.
const std::vector<const char*>& windowShotFiles();

// Why a picture counts as blank (one colour only, or almost every pixel of one colour, or too
// small); empty when it does not.
std::string blankReason(const QImage& image);

// Checks that `folder` holds a readable, non-blank PNG for every row and every window picture, and
// no PNG besides them.
// Writes one line per problem to `problems`; true when there is none.
bool checkShotFolder(const std::string& folder, std::vector<std::string>* problems);
