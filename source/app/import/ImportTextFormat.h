#pragma once
// Delimited text files for the import: reading the lines, splitting a line into cleaned fields,
// and the text-format page's first-line guess. The page's pickers and the importer split with the
// same function, so a field number means the same field in both.
//
// Pure functions apart from the file reads; any thread.

#include <string>
#include <string_view>
#include <vector>

// One field as stored: leading and trailing blanks and control characters trimmed, then the
// double quotes removed (inside a quoted part "" stands for one quote), every TAB a blank, every
// CR removed, every LF a blank.
std::string cleanImportField(std::string_view field);

// The cleaned fields of `line`. Without a delimiter the whole line is one field. With one, every
// delimiter outside double quotes ends a field; empty fields are kept (";a;;b;" gives "", "a", "",
// "b", ""), so a column keeps its number whatever the fields before it hold.
std::vector<std::string> splitImportLine(std::string_view line, std::string_view delimiter);

// The lines of a text file's contents (LF ends a line, a final line without one counts too).
std::vector<std::string_view> importTextLines(std::string_view text);

enum class TextFileRead {
    Read,       // `text` holds the whole file as UTF-8 (mark dropped; Windows-1252 converted)
    NotFound,   // no such file
    CannotOpen, // it exists but is no regular file, cannot be opened or read
    TooLarge,   // more than MAX_IMPORT_FILE_SIZE bytes
};

// Reads a text file for the import: a byte-order mark dropped (UTF-16 converted), and a file
// that is not valid UTF-8 read as Windows-1252.
TextFileRead readImportTextFile(const std::string& path, std::string& text);

// The delimiter of an index of the page's delimiter list: 1 "|", 2 ";", 3 ",", 4 TAB, else none.
std::string delimiterOfIndex(int index);

// What the text-format page shows for a file's first line.
struct ColumnPickerFill {
    bool lineRead = false;            // false: empty file, the pickers stay empty
    int delimiterIndex = 0;           // the delimiter list's index after the fill
    std::vector<std::string> fields;  // the URL picker's items (field i has number i)
    std::string skipLines;            // the skip box's new text; empty when it keeps its text
    int urlItem = -1;                 // preselected items: URL picker (no extra first item),
    int nameItem = -1;                // name and notes pickers (item 0 is "<No ... column>"),
    int notesItem = -1;               // -1 for no selection
    bool nameAndNotesEnabled = false;
};

// The fill of the pickers from the first line of a file (`firstLine` null for an empty file).
// With `guess` the delimiter is the first of TAB, "|", ";", "," that the line holds (none: no
// delimiter) and the skip box becomes "0" when a field looks like a URL (holds "." and "http" or
// "www", any letter case), else "1"; without it `delimiterIndex` is kept and the box becomes "1".
ColumnPickerFill fillColumnPickers(const std::string* firstLine, bool guess, int delimiterIndex);
