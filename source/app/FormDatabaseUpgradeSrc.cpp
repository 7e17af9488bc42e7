/*
 * Builds a fixed-size, stay-on-top notice with a bold heading above a wrapped message, which its
 * caller puts up and takes down around a blocking job.
 */
#include "app/FormDatabaseUpgradeSrc.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

TFormDatabaseUpgrade::TFormDatabaseUpgrade(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("FormDatabaseUpgrade");
    setWindowTitle("Harrowick");
    auto* title = new QLabel("Upgrading database", this);
    title->setObjectName("Label1");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* text = new QLabel("Harrowick is upgrading the database to support the features in the new version you "
                            "installed. This may take up to 1 minute ...",
                            this);
    text->setObjectName("Label2");
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    setMinimumSize(345, 63);
}

void TFormDatabaseUpgrade::show()
{
    shown = true;
    QDialog::show();
    // Handles the other pending events too, not just the paint, so unrelated handlers can run
    // before show() returns.
    QApplication::processEvents();
}

// Leaves shown set, so it still tells afterwards that the notice was up.
void TFormDatabaseUpgrade::close()
{
    QDialog::close();
}
