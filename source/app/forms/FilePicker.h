#pragma once
// The file and folder pickers of the dialogs, behind an interface: QFileDialog in the program,
// a scripted picker in tests (which never open a native dialog). User-interface thread.

#include <QString>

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
