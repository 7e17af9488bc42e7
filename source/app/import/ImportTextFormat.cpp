/*
 * Cuts delimited text into lines and cleaned fields, and proposes a delimiter and columns from a
 * first line. The splitter follows double quotes only to find where fields end and leaves their
 * removal to the field cleaning, so the two must keep agreeing on what a quote means. Lines are
 * cut before any quote is looked at.
 */
#include "app/import/ImportTextFormat.h"

#include <sys/stat.h>

#include "app/import/ImportText.h"
#include "app/util/TextUtils.h"

std::string cleanImportField(std::string_view field)
{
    // Trimming comes before the quotes are removed, so blanks inside them survive: "\" a \"" keeps
    // both of its blanks.
    const std::string_view trimmed = trimWhite(field);
    std::string out;
    out.reserve(trimmed.size());
    bool quoted = false;
    for (size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == '"') {
            // Inside quotes a pair yields one quote and the index skips its second half, so "\"a
            // \"\"b\"\"\"" becomes "a \"b\"". Outside quotes a pair just opens and closes, adding
            // nothing.
            if (quoted && i + 1 < trimmed.size() && trimmed[i + 1] == '"') {
                out += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == '\t' || c == '\n') {
            out += ' ';
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> splitImportLine(std::string_view line, std::string_view delimiter)
{
    std::vector<std::string> fields;
    if (delimiter.empty()) {
        fields.push_back(cleanImportField(line));
        return fields;
    }
    const char d = delimiter[0];
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted; // "" inside quotes toggles twice: still quoted
        else if (line[i] == d && !quoted) {
            fields.push_back(cleanImportField(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The rest after the last delimiter is a field too, even when empty, so the result always
    // holds at least one field.
    fields.push_back(cleanImportField(line.substr(start)));
    return fields;
}

std::vector<std::string_view> importTextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // The views point into the caller's text, which must outlive them. "a\n\nb\n" gives "a",
        // "" and "b": a final line feed adds no empty line.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TextFileRead readImportTextFile(const std::string& path, std::string& text)
{
    text.clear();
    struct stat st;
    // readImportFile reports a missing and an unreadable file alike, so this earlier stat is what
    // tells NotFound from CannotOpen.
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return TextFileRead::NotFound;
    std::string bytes;
    switch (readImportFile(path, bytes)) {
    case ImportFileStatus::NotFound: return TextFileRead::CannotOpen;
    case ImportFileStatus::TooLarge: return TextFileRead::TooLarge;
    case ImportFileStatus::Read: break;
    }
    text = importTextToUtf8(bytes, ImportEncoding::Utf8);
    return TextFileRead::Read;
}

std::string delimiterOfIndex(int index)
{
    switch (index) {
    case 1: return "|";
    case 2: return ";";
    case 3: return ",";
    case 4: return "\t";
    default: return std::string();
    }
}

ColumnPickerFill fillColumnPickers(const std::string* firstLine, bool guess, int delimiterIndex)
{
    ColumnPickerFill fill;
    fill.delimiterIndex = delimiterIndex;
    if (!firstLine)
        return fill;
    fill.lineRead = true;
    const std::string& line = *firstLine;
    if (guess) {
        fill.delimiterIndex = 0;
        // The order of this table decides, not the position in the line: "a,b;c" picks ";". Each
        // index must match delimiterOfIndex, which turns it back into the character for the split.
        const struct { char c; int index; } order[] = {{'\t', 4}, {'|', 1}, {';', 2}, {',', 3}};
        for (const auto& o : order) {
            if (line.find(o.c) != std::string::npos) {
                fill.delimiterIndex = o.index;
                break;
            }
        }
    }
    fill.fields = splitImportLine(line, delimiterOfIndex(fill.delimiterIndex));
    bool looksLikeUrl = false;
    if (guess) {
        for (const std::string& field : fill.fields) {
            const std::string lower = toLowerAscii(field);
            if (lower.find('.') != std::string::npos &&
                (lower.find("http") != std::string::npos || lower.find("www") != std::string::npos))
                looksLikeUrl = true;
        }
    }
    fill.skipLines.assign(1, looksLikeUrl ? '0' : '1'); // one character: GCC 12 misreads the literal copy as overlapping
    fill.urlItem = 0;
    if (fill.fields.size() >= 2) {
        fill.nameAndNotesEnabled = true;
        // Item 0 of this picker is the "no column" entry, so item 2 is the second field and, for
        // the notes, item 3 the third. The URL picker has no such entry, so its item 0 is the
        // first field.
        fill.nameItem = 2;
        if (fill.fields.size() >= 3)
            fill.notesItem = 3;
    }
    return fill;
}
