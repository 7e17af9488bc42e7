#include "app/forms/FilePicker.h"

#include <QDir>
#include <QFileDialog>

namespace {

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
