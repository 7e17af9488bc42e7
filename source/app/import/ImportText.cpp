/*
 * Turns the raw bytes of an import source into UTF-8 text and prepares the tokenizer that walks
 * it. A file is read whole into memory, and at that point only a byte-order mark changes its
 * bytes. The encoding found in the XML declaration is handed back to the caller, who passes it to
 * each later text conversion; nothing is remembered between calls. Percent-decoding comes before
 * the charset conversion, because the escapes stand for bytes of that charset.
 */
#include "app/import/ImportText.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/page/PageCharset.h"
#include "app/page/TagTokenizer.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ImportFileStatus readImportFile(const std::string& path, std::string& bytes,
                                const std::function<void()>& betweenChunks)
{
    bytes.clear();
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging; the
    // regular-file test then turns it down. Testing the open descriptor rather than the path means
    // the file tested is the file read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return ImportFileStatus::NotFound;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ImportFileStatus::NotFound;
    }
    if (uint64_t(st.st_size) > MAX_IMPORT_FILE_SIZE) {
        close(fd);
        return ImportFileStatus::TooLarge;
    }
    // The size is only a hint for the allocation: the loop reads until read() returns 0.
    bytes.reserve(size_t(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            bytes.clear();
            return ImportFileStatus::NotFound;
        }
        if (got == 0)
            break;
        const size_t before = bytes.size();
        bytes.append(chunk, size_t(got));
        // The quotient changes only when this append reached or crossed a multiple of
        // READ_CHUNK_BYTES: from 4,128,768 to 4,194,304 bytes it goes from 0 to 1, so many small
        // reads make one call.
        if (betweenChunks && before / READ_CHUNK_BYTES != bytes.size() / READ_CHUNK_BYTES)
            betweenChunks();
        if (bytes.size() > MAX_IMPORT_FILE_SIZE) { // the file grew while it was read
            close(fd);
            bytes.clear();
            // clear() alone would keep the large buffer allocated in the caller's string.
            bytes.shrink_to_fit();
            return ImportFileStatus::TooLarge;
        }
    }
    close(fd);

    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
    } else if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        // The byte-order mark decides the conversion; the result is UTF-8 without the mark.
        PageCharsetConversion converted = convertPageToUtf8(bytes, "");
        std::string text = std::move(converted.text);
        if (startsWith(text, "\xEF\xBB\xBF"))
            text.erase(0, 3);
        bytes.swap(text);
    }
    return ImportFileStatus::Read;
}

ImportEncoding declaredImportEncoding(std::string_view text)
{
    // Only a declaration at the very start counts, so a text value can never name one.
    size_t start = 0;
    while (start < text.size() && start < 64 && (text[start] == ' ' || text[start] == '\t' ||
                                                 text[start] == '\r' || text[start] == '\n'))
        ++start;
    if (!startsWith(text.substr(start), "<?xml"))
        return ImportEncoding::Utf8;
    const size_t end = text.find("?>", start);
    // The "?>" must begin within 512 bytes of the declaration's start; a missing or later one
    // counts as no declaration.
    if (end == std::string_view::npos || end > start + 512)
        return ImportEncoding::Utf8;
    const std::string label = sniffDeclaredCharset(text.substr(start, end + 2 - start));
    return normalizeCharsetLabel(label) == "WINDOWS-1252" ? ImportEncoding::Windows1252 : ImportEncoding::Utf8;
}

std::string importTextToUtf8(std::string_view bytes, ImportEncoding encoding)
{
    // NUL is itself well-formed UTF-8, so it needs its own test to be kept out of the result.
    if (encoding == ImportEncoding::Utf8 && isWellFormedUtf8(bytes) && bytes.find('\0') == std::string_view::npos)
        return std::string(bytes);
    // Bytes 0x01 to 0x7F mean the same in both encodings, so a text made only of them is returned
    // without a conversion.
    bool ascii = true;
    for (char c : bytes)
        if ((unsigned char)c >= 0x80 || c == '\0') {
            ascii = false;
            break;
        }
    if (ascii)
        return std::string(bytes);
    return convertPageToUtf8(bytes, "windows-1252").text;
}

std::string decodeImportText(std::string_view text, ImportEncoding encoding)
{
    // With Windows1252, "%E9" first becomes the single byte E9 and then the two UTF-8 bytes C3 A9.
    // Converting first would leave the escape untouched and the byte undecoded.
    return importTextToUtf8(urlDecode(std::string(text)), encoding);
}

bool isSkippedImportAddress(std::string_view url)
{
    if (url.empty())
        return true;
    // Only the start of the address is compared, so "JavaScript:void(0)" matches while "data:"
    // further along a web address does not.
    for (std::string_view scheme : {"place:", "javascript:", "data:", "about:", "file:", "mailto:"})
        if (url.size() >= scheme.size() && toLowerAscii(url.substr(0, scheme.size())) == scheme)
            return true;
    // Only web pages are watched: any other scheme ("ftp://", "news:") is left out too.
    return !nonWebScheme(url).empty();
}

void setupImportTagParser(TCustomTagParser& parser, bool normalizeTexts)
{
    parser.ComplexFilters.add(cfParseAttributes).add(cfSortAttributes).add(cfStripQuotes).remove(cfTranslateEntities);
    for (TElementType t : {etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etEndTag, etError,
                           etPercent, etSimpleTag, etScript, etStyle, etTagName, etText, etUndefined, etUnknown,
                           etXHTMLTag})
        parser.Elements.add(t);
    parser.Elements.remove(etDocType);
    for (TErrorType e : {erEndTagEmpty, erTagConversion, erComment, erCommentEmpty, erTextConversion, erDupClose,
                         erUndefined, erUnterminatedComment, erUnterminatedEndTag, erUnterminatedStyle,
                         erUnterminatedTag, erUnterminatedUnknown})
        parser.Errors.add(e);
    parser.Errors.remove(erDocType).remove(erNoDocType).remove(erUnterminatedDocType);
    parser.TextFilters.remove(tfTranslateEntities).add(tfPreviousText).add(tfAllowWhiteSpace);
    // Both branches set the flag, so the result does not depend on what the parser held before.
    if (normalizeTexts)
        parser.TextFilters.add(tfNormalizeText);
    else
        parser.TextFilters.remove(tfNormalizeText);
    parser.OnError = [](TCustomTagParser&, TErrorElement&, bool&) {};
    parser.OnException = [](TCustomTagParser&, const std::string&, bool&) {};
    parser.DoMessages = false;
    // The content is emptied here, so the caller must assign its text after this call, not before
    // it.
    parser.Content.clear();
}
