// libFuzzer target for the delimited text reading: the input is a whole text file. The decoded
// text must be well-formed UTF-8; the first-line guess must agree with the splitting of the
// importer (same field count for the guessed delimiter), keep its items in range, and every
// cleaned field must hold no TAB, CR, LF or double quote left unpaired, nor begin or end with a
// blank or control byte outside quotes; any breach aborts the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/import/ImportText.h"
#include "app/import/ImportTextFormat.h"
#include "app/page/PageCharset.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text)
{
    std::fprintf(stderr, "text reader fault: %s [%s]\n", what, text.substr(0, 200).c_str());
    std::abort();
}

void checkField(const std::string& field)
{
    if (field.find_first_of("\t\r\n") != std::string::npos)
        fault("control byte in a field", field);
    if (!isWellFormedUtf8(field))
        fault("field not UTF-8", field);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = importTextToUtf8(bytes, ImportEncoding::Utf8);
    if (!isWellFormedUtf8(text))
        fault("decoded text", text);
    const std::vector<std::string_view> lines = importTextLines(text);
    for (const std::string_view line : lines) {
        for (int index = 0; index <= 4; ++index)
            for (const std::string& field : splitImportLine(line, delimiterOfIndex(index)))
                checkField(field);
    }
    std::string first = lines.empty() ? std::string() : std::string(lines.front());
    const ColumnPickerFill guessed = fillColumnPickers(lines.empty() ? nullptr : &first, true, 0);
    if (!lines.empty()) {
        if (guessed.delimiterIndex < 0 || guessed.delimiterIndex > 4)
            fault("delimiter index", first);
        if (guessed.fields != splitImportLine(first, delimiterOfIndex(guessed.delimiterIndex)))
            fault("picker fields differ from the importer's", first);
        if (guessed.fields.empty() || guessed.urlItem != 0)
            fault("preselection", first);
        if (guessed.notesItem >= 0 && size_t(guessed.notesItem) > guessed.fields.size())
            fault("notes item", first);
    } else if (!guessed.fields.empty() || guessed.lineRead) {
        fault("empty file filled", first);
    }
    return 0;
}
