#include "app/page/PageCharset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <iconv.h>

#include "app/page/PageMarkup.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr size_t kSniffLimit = 8192;

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + need >= text.size())
        return 0;
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + k]);
        if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF))
            return 0;
    }
    return need + 1;
}

// Whether the text is well-formed UTF-8 without NUL bytes; runs of ASCII are passed eight
// bytes at a time.
bool isCleanUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // No high bit and no zero byte in the eight bytes.
            if ((word & 0x8080808080808080ULL) == 0
                && ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (text[i] == '\0')
            return false;
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Control bytes that no text holds (tab, line breaks and form feed aside).
bool isControlByte(unsigned char c) { return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F); }

// Whether the zero bytes of the text (UTF-8 apart from them and from bytes it could not decode) are
// those a text holds: runs that pad it, at its end or after a field, and a few stray ones. Zero
// bytes beside a control byte are a binary's, and so are zero bytes scattered among the bytes: more
// than ten runs of them that each come fewer than four characters after the last.
bool zerosOfAText(std::string_view text)
{
    constexpr size_t kFieldCharacters = 4;
    constexpr size_t kCloseRunsLimit = 10;
    size_t closeRuns = 0;
    size_t characters = 0; // since the last run of zero bytes
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != 0) {
            // A character begins at every byte but a UTF-8 continuation byte.
            characters += c < 0x80 || c > 0xBF;
            continue;
        }
        if (i > 0 && isControlByte(static_cast<unsigned char>(text[i - 1])))
            return false;
        if (characters < kFieldCharacters && ++closeRuns > kCloseRunsLimit)
            return false;
        while (i + 1 < text.size() && text[i + 1] == '\0')
            ++i;
        if (i + 1 < text.size() && isControlByte(static_cast<unsigned char>(text[i + 1])))
            return false;
        characters = 0;
    }
    return true;
}

// `page` as UTF-8, its bad bytes replaced. When `owner` is given, `page` lies inside it and a
// clean page is taken from it rather than copied (a large download is then never held twice).
PageCharsetConversion copyUtf8(std::string_view page, std::string* owner = nullptr)
{
    PageCharsetConversion result;
    result.charset = "UTF-8";
    if (isCleanUtf8(page)) {
        if (owner) {
            const size_t offset = static_cast<size_t>(page.data() - owner->data());
            result.text = std::move(*owner);
            result.text.erase(0, offset);
            result.text.resize(page.size());
        } else {
            result.text.assign(page);
        }
        return result;
    }
    result.text.reserve(page.size());
    size_t i = 0;
    while (i < page.size()) {
        const size_t length = page[i] == '\0' ? 0 : utf8SequenceLength(page, i);
        if (length == 0) {
            result.text += kReplacement;
            ++result.replacedBytes;
            result.zeroCharacters += page[i] == '\0';
            ++i;
        } else {
            result.text.append(page.data() + i, length);
            i += length;
        }
    }
    if (result.zeroCharacters > 0 && !zerosOfAText(page))
        result.zeroCharacters = 0;
    return result;
}

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// The bytes one code unit of the charset takes: a bad unit of UTF-16 or UTF-32 is skipped whole,
// so that what follows it is read from the right bytes.
size_t codeUnitSize(std::string_view charset)
{
    if (charset.rfind("UTF-16", 0) == 0 || charset.rfind("UCS-2", 0) == 0)
        return 2;
    if (charset.rfind("UTF-32", 0) == 0 || charset.rfind("UCS-4", 0) == 0)
        return 4;
    return 1;
}

// Converts with iconv; false when iconv does not know the charset.
bool convertWithIconv(std::string_view page, const std::string& charset, PageCharsetConversion& result)
{
    iconv_t raw = iconv_open("UTF-8", charset.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1))
        return false;
    std::unique_ptr<void, IconvCloser> handle(raw);
    result.charset = charset;
    result.text.clear();
    result.text.reserve(page.size() + page.size() / 2);
    const size_t unit = codeUnitSize(charset);
    char buffer[16384];
    char* in = const_cast<char*>(page.data());
    size_t inLeft = page.size();
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(raw, &in, &inLeft, &out, &outLeft);
        result.text.append(buffer, static_cast<size_t>(out - buffer));
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ (a unit the charset cannot decode, such as a lone surrogate) or EINVAL (a
        // sequence cut off at the end): one replacement character, and on after that unit.
        const size_t skipped = std::min(unit, inLeft);
        result.text += kReplacement;
        ++result.replacedBytes;
        in += skipped;
        inLeft -= skipped;
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
    // iconv may write values past U+10FFFF (as 5- and 6-byte forms, from UCS-4) and NUL bytes,
    // at which the tokenizer would end the text: what comes out is checked like any UTF-8 page.
    if (!isCleanUtf8(result.text)) {
        const size_t replaced = result.replacedBytes;
        PageCharsetConversion clean = copyUtf8(result.text);
        result.text.swap(clean.text);
        result.replacedBytes = replaced + clean.replacedBytes;
        result.zeroCharacters = clean.zeroCharacters;
    }
    return true;
}

// Whether the bytes read as UTF-32 in the given byte order: no fewer of their units are characters
// than are not (a part unit at the end is one that is not). Text in UTF-16 read so gives almost no
// characters: a unit's high half is the next UTF-16 unit, which is rarely below 0x11.
bool readsAsUtf32(std::string_view text, bool bigEndian)
{
    size_t characters = 0;
    size_t others = text.size() % 4 != 0 ? 1 : 0;
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k) {
            const uint32_t byte = static_cast<unsigned char>(text[i + (bigEndian ? k : 3 - k)]);
            value = (value << 8) | byte;
        }
        if (value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
            ++characters;
        else
            ++others;
    }
    return characters >= others;
}

// The form that the page's byte-order mark names, or empty.
std::string unicodeFormOfMark(std::string_view page)
{
    // FF FE 00 00 is the UTF-32 mark, or the UTF-16 one before a U+0000: UTF-32 when what follows
    // reads as UTF-32.
    if (page.size() >= 4 && page.compare(0, 4, std::string_view("\xFF\xFE\0\0", 4)) == 0)
        return readsAsUtf32(page.substr(4), false) ? "UTF-32LE" : "UTF-16LE";
    if (page.size() >= 4 && page.compare(0, 4, std::string_view("\0\0\xFE\xFF", 4)) == 0)
        return "UTF-32BE";
    if (page.size() >= 2 && page.compare(0, 2, "\xFF\xFE") == 0)
        return "UTF-16LE";
    if (page.size() >= 2 && page.compare(0, 2, "\xFE\xFF") == 0)
        return "UTF-16BE";
    return {};
}

// Where the zero bytes of the page fall in its code units of two bytes.
struct UnitZeros {
    size_t units = 0;       // whole code units
    size_t inStep = 0;      // units with a zero on the side with more of them
    size_t across = 0;      // units with a zero on the other side
    bool bigEndian = false; // the side with more: the first byte of a unit
};

UnitZeros unitZerosOf(std::string_view page)
{
    size_t evenZeros = 0;
    size_t oddZeros = 0;
    for (size_t i = 0; i + 1 < page.size(); i += 2) {
        evenZeros += page[i] == '\0';
        oddZeros += page[i + 1] == '\0';
    }
    UnitZeros zeros;
    zeros.units = page.size() / 2;
    zeros.bigEndian = evenZeros > oddZeros;
    zeros.inStep = std::max(evenZeros, oddZeros);
    zeros.across = std::min(evenZeros, oddZeros);
    return zeros;
}

// Whether the zero bytes fall in step as in UTF-16 text of ASCII characters, where the high byte of
// every character is zero: on one side of at least half the code units, and more than twice as
// many on that side as on the other. Stray zero bytes, or a run of them padding a text, are not.
bool zerosInStep(const UnitZeros& zeros)
{
    return zeros.inStep > 0 && zeros.across * 2 < zeros.inStep && zeros.inStep * 2 >= zeros.units;
}

// How often each byte value stands on each side of the page's code units of two bytes: the first
// byte of a unit, and the second.
struct SideCounts {
    std::array<size_t, 256> first{};
    std::array<size_t, 256> second{};
};

SideCounts sideCountsOf(std::string_view page)
{
    SideCounts counts;
    for (size_t i = 0; i + 1 < page.size(); i += 2) {
        ++counts.first[static_cast<unsigned char>(page[i])];
        ++counts.second[static_cast<unsigned char>(page[i + 1])];
    }
    return counts;
}

size_t valuesTaken(const std::array<size_t, 256>& counts)
{
    return static_cast<size_t>(std::count_if(counts.begin(), counts.end(), [](size_t n) { return n > 0; }));
}

// The byte order of UTF-16 without a mark. The high bytes of a text's characters take few values,
// as its scripts lie in few blocks of 256 characters (ASCII in one, Cyrillic in one, the common
// ideographs in some eighty), while the low bytes take any: the side whose bytes take fewer values
// is the high one. When both take as many, the side with more zero bytes.
bool utf16BigEndianByBytes(std::string_view page, const UnitZeros& zeros)
{
    const SideCounts counts = sideCountsOf(page);
    const size_t firstValues = valuesTaken(counts.first);
    const size_t secondValues = valuesTaken(counts.second);
    if (firstValues != secondValues)
        return firstValues < secondValues;
    return zeros.bigEndian;
}

// Whether the page is ASCII that reads as UTF-16 text in one Indic script (U+0900-U+0DFF): whole
// code units, the zero bytes on one side of them (a few across aside), and that side taking few
// values: the zero of the blanks, line breaks and markup, the high byte of the script's block
// (0x09 to 0x0D, which count as a tab, line breaks and a form feed), commoner than any other, and
// at most one more value (the punctuation block's, say), while the other side, the letters' low
// bytes, takes more than twice as many. A text in one of those scripts whose letters have no
// control byte for their low byte (a short one, mostly) reads as ASCII so. ASCII text takes about
// as many values on both sides; where one side takes few (characters between blanks), the
// commonest is a printable one, and the high bytes of scripts in such blocks (kana, ideographs)
// are not looked for, as a text in them rarely reads as ASCII throughout.
bool readsAsIndicUtf16(std::string_view page, const UnitZeros& zeros)
{
    constexpr size_t kHighValuesLimit = 3; // the zero, the block's byte and one more
    if (page.size() % 2 != 0 || zeros.inStep == 0 || zeros.across * 2 >= zeros.inStep)
        return false;
    if (std::any_of(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    const SideCounts counts = sideCountsOf(page);
    const std::array<size_t, 256>& high = zeros.bigEndian ? counts.first : counts.second;
    const std::array<size_t, 256>& low = zeros.bigEndian ? counts.second : counts.first;
    const size_t highValues = valuesTaken(high);
    const auto commonest = std::max_element(high.begin() + 1, high.end()); // the zero aside
    const size_t blockByte = static_cast<size_t>(commonest - high.begin());
    return highValues <= kHighValuesLimit && blockByte >= 0x09 && blockByte <= 0x0D
        && valuesTaken(low) > 2 * highValues;
}

// Whether the page reads as a text of one byte a character, its zero bytes aside: ASCII or
// well-formed UTF-8, without control bytes. Text in UTF-16 does not, unless all its characters are
// ASCII: its code units pair bytes that are no UTF-8, or hold a control byte (the high byte of
// Greek, Cyrillic, Hebrew, Arabic, Thai ...), while those of ASCII characters are a byte of ASCII
// and a zero byte.
bool readsAsOneByteText(std::string_view page)
{
    size_t i = 0;
    while (i < page.size()) {
        const size_t length = utf8SequenceLength(page, i);
        if (length == 0 || (length == 1 && isControlByte(static_cast<unsigned char>(page[i]))))
            return false;
        i += length;
    }
    return true;
}

// The byte order of UTF-32 without a mark, from where the zero bytes fall: the highest byte of
// every character is zero.
bool utf32BigEndianByZeros(std::string_view page)
{
    size_t firstZeros = 0;
    size_t lastZeros = 0;
    for (size_t i = 0; i + 3 < page.size(); i += 4) {
        firstZeros += page[i] == '\0';
        lastZeros += page[i + 3] == '\0';
    }
    return firstZeros > lastZeros;
}

// The label as iconv names it, or empty when there is none or iconv does not know it: a label
// the converter cannot use counts as none.
std::string knownLabel(std::string_view declared)
{
    std::string label = normalizeCharsetLabel(declared);
    if (label.empty())
        return label;
    iconv_t handle = iconv_open("UTF-8", label.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        debugLog(DBG_PARSER, "convertPageToUtf8: unknown charset [%s], taken as none", label.c_str());
        return {};
    }
    iconv_close(handle);
    return label;
}

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The byte order in which the page begins with markup in UTF-16: after any blanks a "<" and one
// more ASCII character, each with a zero for its other byte. Empty when it does not.
std::string utf16FormOfMarkup(std::string_view page)
{
    constexpr size_t kBlanksLimit = 512;
    for (const bool bigEndian : {false, true}) {
        // The ASCII character of the code unit at byte `at`, or NUL when it holds none.
        auto asciiAt = [&](size_t at) -> char {
            if (at + 1 >= page.size())
                return '\0';
            const char low = page[at + (bigEndian ? 1 : 0)];
            const char high = page[at + (bigEndian ? 0 : 1)];
            return high == '\0' && static_cast<unsigned char>(low) < 0x80 ? low : '\0';
        };
        size_t at = 0;
        while (at < kBlanksLimit && isAsciiBlank(asciiAt(at)))
            at += 2;
        if (asciiAt(at) == '<' && asciiAt(at + 2) != '\0')
            return bigEndian ? "UTF-16BE" : "UTF-16LE";
    }
    return {};
}

std::string readLabelAt(std::string_view lower, size_t pos)
{
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t' || lower[pos] == '\n' || lower[pos] == '\r'))
        ++pos;
    if (pos >= lower.size() || lower[pos] != '=')
        return {};
    ++pos;
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t' || lower[pos] == '"' || lower[pos] == '\''))
        ++pos;
    size_t end = pos;
    while (end < lower.size() && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' && lower[end] != ' '
           && lower[end] != '>' && lower[end] != '/' && lower[end] != '\t')
        ++end;
    return std::string(lower.substr(pos, end - pos));
}

} // namespace

std::string unicodeFormOf(std::string_view page, std::string_view declared)
{
    std::string form = unicodeFormOfMark(page);
    if (!form.empty())
        return form;
    const std::string label = knownLabel(declared);
    if (label.rfind("UTF-16", 0) == 0) {
        // Text in UTF-16 has a zero byte for every ASCII character it holds (a line break, a blank,
        // markup), however far apart they are, and does not read as a text of one byte a character,
        // ASCII or UTF-8, unless it is ASCII with its zero bytes in step, or a text in an Indic
        // script. A page without a zero byte, or one that reads so with stray zero bytes, is not
        // UTF-16, whatever its label says.
        const UnitZeros zeros = unitZerosOf(page);
        if (page.find('\0') == std::string_view::npos
            || (!zerosInStep(zeros) && readsAsOneByteText(page) && !readsAsIndicUtf16(page, zeros)))
            return {};
        if (label == "UTF-16")
            return utf16BigEndianByBytes(page, zeros) ? "UTF-16BE" : "UTF-16LE";
        return label;
    }
    if (label.rfind("UTF-32", 0) == 0) {
        const bool bigEndian = label == "UTF-32" ? utf32BigEndianByZeros(page) : label == "UTF-32BE";
        if (!readsAsUtf32(page, bigEndian))
            return {};
        return bigEndian ? "UTF-32BE" : "UTF-32LE";
    }
    if (!label.empty())
        return {};
    form = utf16FormOfMarkup(page);
    if (!form.empty() || page.size() % 2 != 0)
        return form;
    // A text of ASCII characters in UTF-16, such as a plain text: one byte of every code unit zero,
    // the other ASCII.
    const UnitZeros zeros = unitZerosOf(page);
    if (zeros.inStep > 0 && zeros.inStep == zeros.units && zeros.across == 0 && readsAsOneByteText(page))
        return zeros.bigEndian ? "UTF-16BE" : "UTF-16LE";
    return {};
}

size_t countUndecodableBytes(std::string_view text)
{
    size_t bad = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = text[i] == '\0' ? 0 : utf8SequenceLength(text, i);
        if (length == 0) {
            ++bad;
            ++i;
            continue;
        }
        if (length == 3 && text.compare(i, 3, kReplacement) == 0)
            ++bad;
        i += length;
    }
    return bad;
}

size_t countReplacementCharacters(std::string_view text)
{
    size_t count = 0;
    for (size_t at = text.find(kReplacement); at != std::string_view::npos; at = text.find(kReplacement, at + 3))
        ++count;
    return count;
}

bool isWellFormedUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string normalizeCharsetLabel(std::string_view label)
{
    std::string lower = toLowerAscii(trimWhite(label));
    while (!lower.empty() && (lower.front() == '"' || lower.front() == '\''))
        lower.erase(0, 1);
    while (!lower.empty() && (lower.back() == '"' || lower.back() == '\''))
        lower.pop_back();
    if (lower.empty())
        return {};
    if (lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8")
        return "UTF-8";
    // Browsers read these labels as Windows-1252, and so do pages that carry them.
    if (lower == "iso-8859-1" || lower == "iso8859-1" || lower == "latin1" || lower == "l1" || lower == "us-ascii"
        || lower == "ascii" || lower == "windows-1252" || lower == "cp1252" || lower == "x-cp1252"
        || lower == "iso_8859-1" || lower == "cp819")
        return "WINDOWS-1252";
    if (lower == "gb2312" || lower == "x-gbk" || lower == "gbk")
        return "GBK";
    if (lower == "euc-kr" || lower == "ks_c_5601-1987")
        return "CP949";
    if (lower == "shift_jis" || lower == "sjis" || lower == "x-sjis" || lower == "ms_kanji")
        return "SHIFT_JIS";
    // Names that Windows programs give UTF-16; "unicodefffe" is the big-endian one, after the mark
    // as its bytes read.
    if (lower == "unicode" || lower == "ucs-2" || lower == "csunicode" || lower == "iso-10646-ucs-2"
        || lower == "unicodefeff")
        return "UTF-16";
    if (lower == "unicodefffe")
        return "UTF-16BE";
    std::string upper = lower;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string sniffDeclaredCharset(std::string_view page)
{
    const std::string lower = toLowerAscii(page.substr(0, kSniffLimit));
    size_t meta = lower.find("<meta");
    while (meta != std::string::npos) {
        const size_t end = lower.find('>', meta);
        const std::string_view tag = std::string_view(lower).substr(meta, end == std::string::npos ? std::string::npos
                                                                                                     : end - meta);
        const size_t charset = tag.find("charset");
        if (charset != std::string_view::npos) {
            std::string label = readLabelAt(tag, charset + 7);
            if (!label.empty())
                return label;
        }
        meta = lower.find("<meta", meta + 5);
    }
    const size_t xml = lower.find("<?xml");
    if (xml != std::string::npos && xml < 64) {
        const size_t end = lower.find("?>", xml);
        const std::string_view decl = std::string_view(lower).substr(xml, end == std::string::npos ? std::string::npos
                                                                                                    : end - xml);
        const size_t encoding = decl.find("encoding");
        if (encoding != std::string_view::npos)
            return readLabelAt(decl, encoding + 8);
    }
    return {};
}

namespace {

PageCharsetConversion convertToUtf8(std::string_view page, std::string_view declared, std::string* owner)
{
    PageCharsetConversion result;
    if (page.size() >= 3 && page.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return copyUtf8(page.substr(3), owner);
    const std::string form = unicodeFormOf(page, declared);
    if (!form.empty()) {
        size_t mark = 0;
        if (!unicodeFormOfMark(page).empty())
            mark = form.rfind("UTF-32", 0) == 0 ? 4 : 2;
        if (convertWithIconv(page.substr(mark), form, result))
            return result;
    }
    std::string charset = knownLabel(declared);
    // A UTF-16 or UTF-32 label that the page's bytes deny (unicodeFormOf) counts as none.
    if (charset.rfind("UTF-16", 0) == 0 || charset.rfind("UTF-32", 0) == 0)
        charset.clear();
    if (charset.empty()) {
        charset = normalizeCharsetLabel(sniffDeclaredCharset(page));
        // A page whose meta element could be read as ASCII is not UTF-16.
        if (charset.rfind("UTF-16", 0) == 0 || charset.rfind("UTF-32", 0) == 0)
            charset = "UTF-8";
    }
    if (charset.empty())
        charset = isWellFormedUtf8(page) ? "UTF-8" : "WINDOWS-1252";
    if (charset == "UTF-8")
        return copyUtf8(page, owner);
    if (convertWithIconv(page, charset, result))
        return result;
    debugLog(DBG_PARSER, "convertPageToUtf8: unknown charset [%s], guessing from the bytes", charset.c_str());
    if (isWellFormedUtf8(page))
        return copyUtf8(page, owner);
    if (convertWithIconv(page, "WINDOWS-1252", result))
        return result;
    return copyUtf8(page, owner);
}

} // namespace

PageCharsetConversion convertPageToUtf8(std::string_view page, std::string_view declared)
{
    return convertToUtf8(page, declared, nullptr);
}

PageCharsetConversion convertPageToUtf8(std::string&& page, std::string_view declared)
{
    PageCharsetConversion result = convertToUtf8(page, declared, &page);
    // What was converted rather than taken over is released here, not with the caller's record.
    std::string().swap(page);
    return result;
}
