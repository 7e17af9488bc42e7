/*
 * Puts Qt's file dialogs behind the FilePicker interface and adds a loop that asks again until the
 * user picks a readable kind of file, cancels, or the program is ending. The loop works through
 * whichever picker it is handed, so it doesn't depend on Qt's dialogs. The path output is written
 * only on success, which lets callers keep their old value on false.
 */
#include "app/forms/FilePicker.h"

#include <QDir>
#include <QFileDialog>

#include <sys/stat.h>

#include "app/control/SiteGridTexts.h"
#include "app/util/ShellFolders.h"
#include "app/util/TextUtils.h"
#include "platform/Folders.h"

namespace {

bool isFolder(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as one; st is read only once stat has
    // succeeded.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that can be read: a regular file, or a link to one.
bool isRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class QtFilePicker : public FilePicker {
public:
    bool pickFolder(QWidget* parent, const QString& title, const QString& start, QString* path) override
    {
        const QString chosen = QFileDialog::getExistingDirectory(parent, title, start.isEmpty() ? QDir::homePath() : start);
        if (chosen.isEmpty())
            return false;
        *path = chosen;
        return true;
    }

    bool pickOpenFile(QWidget* parent, const QString& title, const QString& startFolder, const QString& proposedName,
                      const QString& filter, QString* path) override
    {
        // Joining the proposed name to the folder lets the dialog open there with that name filled
        // in; an absolute proposed name replaces the folder, as QDir::filePath returns it
        // unchanged.
        const QString start = proposedName.isEmpty() ? startFolder : QDir(startFolder).filePath(proposedName);
        const QString chosen = QFileDialog::getOpenFileName(parent, title, start, filter);
        if (chosen.isEmpty())
            return false;
        *path = chosen;
        return true;
    }
};

} // namespace

FilePicker& qtFilePicker()
{
    static QtFilePicker picker;
    return picker;
}

bool pickExistingFile(FilePicker& picker, QWidget* parent, const QString& title, const QString& startFolder,
                      const QString& proposedName, const QString& filter, const std::function<bool()>& ending,
                      const std::function<void(const std::string& path)>& refuse, QString* path)
{
    std::string folder = startFolder.toStdString();
    std::string name = proposedName.toStdString();
    for (;;) {
        // The end closes the dialog and the refusal's box; a dialog asked for after it would stay
        // on screen with nothing left to close it.
        if (ending && ending())
            return false;
        QString chosen;
        if (!picker.pickOpenFile(parent, title, QString::fromStdString(folder), QString::fromStdString(name), filter,
                                 &chosen))
            return false;
        // The dialog runs its own event loop, so the end may have begun while it was open; a file
        // chosen then is dropped and path stays untouched.
        if (ending && ending())
            return false;
        const std::string file = chosen.toStdString();
        if (isRegularFile(file)) {
            *path = chosen;
            return true;
        }
        refuse(file);
        // The refused file supplies the folder and name for the next round, so the user resumes
        // from that choice and not from the original proposal.
        splitFolderAndName(file, folder, name);
    }
}

std::string fileDialogStartFolder()
{
    std::string documents;
    // A failed lookup leaves an empty string, so nothing partly filled in reaches
    // dialogStartFolder.
    if (!getSpecialFolder(SPECIAL_FOLDER_DOCUMENTS, documents))
        documents.clear();
    std::string home = platform::homeFolder();
    addTrailingSlash(home);
    return dialogStartFolder(documents, home, isFolder);
}
