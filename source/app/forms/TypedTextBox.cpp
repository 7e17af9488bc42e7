#include "app/forms/TypedTextBox.h"

#include <QComboBox>

QComboBox* makeTypedTextBox(QComboBox* combo)
{
    combo->setEditable(true);
    // The line edit an editable box gets comes with an inline, case-blind completer over the rows;
    // without one, Qt matches the text against the rows only exactly.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}
