#pragma once
// The file and folder pickers of the dialogs, behind an interface: QFileDialog in the program,
// a scripted picker in tests (which never open a native dialog). User-interface thread.

#include <QString>

#include <functional>
#include <string>

class QWidget;

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Asks for an existing folder, starting at `start`; true with the chosen path in *path, false
    // (path untouched) when the user cancelled.
    virtual bool pickFolder(QWidget* parent, const QString& title, const QString& start, QString* path) = 0;
    // Asks for an existing file to open, starting in `startFolder` with `proposedName`; `filter` in
    // QFileDialog's form ("Sounds (*.wav);;All files (*)"). True with the path, false when cancelled.
    virtual bool pickOpenFile(QWidget* parent, const QString& title, const QString& startFolder,
                              const QString& proposedName, const QString& filter, QString* path) = 0;
};

// The program's picker (QFileDialog). Lives for the whole process.
FilePicker& qtFilePicker();

// Asks for an existing file as pickOpenFile does, and takes only one, as Qt's own dialog does: the
// desktop's (GTK's) also gives a name typed that is not there, or a folder. Such an answer is
// refused through `refuse` (which shows why, given the path) and the dialog opens again, in the
// folder and on the name chosen. Once `ending` says the program's end has begun, the dialog is not
// asked for again and an answer it gave meanwhile is not taken. True with an existing file (a link
// to one included) in *path; false when cancelled or ended.
bool pickExistingFile(FilePicker& picker, QWidget* parent, const QString& title, const QString& startFolder,
                      const QString& proposedName, const QString& filter, const std::function<bool()>& ending,
                      const std::function<void(const std::string& path)>& refuse, QString* path);

// Where a file dialog starts when it has no folder of its own: the user's documents folder when it
// exists, else the home folder, never the data folder (where a name typed could be the data
// file's own). With a trailing "/".
std::string fileDialogStartFolder();
