#pragma once
// Editable combo boxes whose text is what the user typed, or a row the user picked from the list.
// User-interface thread.

class QComboBox;

// Makes `combo` editable without completion: its rows are offered in the drop-down list only, and
// its text is never changed behind the user's back. Qt's editable box would otherwise fill in the
// rest of the first row that starts with the typed text, and on Enter or on leaving the box swap
// the text for a row that differs from it in letter case only. Enter adds no row either.
// Returns `combo`. A later setLineEdit on the box undoes this.
QComboBox* makeTypedTextBox(QComboBox* combo);
