/*
 * Turns each kind of input (string, file, stream, pointer, wide text, list of lines) into one byte
 * range, runs one parse over it and hands the elements found to the event handlers. The entry
 * points check the input, some also sniff and convert it, and they meet in parseBytes, which
 * resets the state, runs mainLoop and closes with DoParseEnd. The methods for tags, texts and data
 * blocks number an element, call its handler and then save the values the next one sees as
 * previous, so their inner order matters. Handlers share the abort flag m_stop, which DoParseEnd
 * clears.
 */
#include "app/page/TagTokenizer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/page/EntityTable.h"
#include "app/page/StringHash.h"

namespace {

// Accepts tab, line feed, carriage return and the bytes from 32 up to top. With top 127 a byte
// must be ASCII; with 255 any high byte passes too.
bool isSniffText(uint8_t c, uint8_t top)
{
    return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= top);
}

// UTF-16LE code units to UTF-8. Surrogate pairs become one 4-byte character; a lone surrogate
// becomes U+FFFD; zero code units are dropped.
std::string utf16leToUtf8(const char* data, size_t size)
{
    std::string out;
    out.reserve(size);
    // An odd last byte is ignored: 5 bytes give 2 units.
    size_t units = size / 2;
    // The casts through uint8_t matter where char is signed: a low byte of 0x80 or more would
    // otherwise be sign-extended and overwrite the high half of the unit.
    auto unitAt = [&](size_t k) { return char16_t(uint8_t(data[2 * k]) | (uint8_t(data[2 * k + 1]) << 8)); };
    for (size_t k = 0; k < units; ++k) {
        char16_t u = unitAt(k);
        if (u == 0)
            continue;
        // The bound on k + 1 keeps a high surrogate in the last unit from reading past the data;
        // it falls through and is treated as a lone one.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            char16_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++k
                // then skips the low half, which would otherwise be read again as a lone
                // surrogate.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            appendUtf8(out, 0xFFFD);
        else
            appendUtf8(out, u);
    }
    return out;
}

// Orders strings by their bytes with ASCII letters folded, so lines that differ only in case
// compare as equal and end up side by side after a sort.
bool lessFolded(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return asciiLower(uint8_t(x)) < asciiLower(uint8_t(y));
    });
}

} // namespace

TCustomTagParser::TCustomTagParser()
    : Version("Harrowick tag tokenizer 1.0")
{
}

TCustomTagParser::~TCustomTagParser() = default;

// ---------------------------------------------------------------- entry points

void TCustomTagParser::raiseInputError(const std::string& message)
{
    // With a handler set, the message goes to it and the exception that follows is the plain
    // EParseAbort, so the caller does not get the same message a second time.
    if (OnException) {
        DoException(message);
        throw EParseAbort();
    }
    throw EParseException(message);
}

// Parses in place without sniffing: OnLoadParser is not called and a leading byte order mark is
// not skipped.
void TCustomTagParser::ParseString(std::string_view text)
{
    if (text.empty())
        raiseInputError("The string is empty");
    if (text.size() > MaxContentSize)
        raiseInputError("The string is too large");
    parseBytes(text.data(), text.size());
}

void TCustomTagParser::ParseFile(const std::string& fileName)
{
    std::error_code ec;
    // The error_code overload does not throw on a file system error; a failed query counts as not
    // found.
    if (!std::filesystem::exists(fileName, ec))
        raiseInputError("The file name specified was not found");
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        raiseInputError("The file name specified was not found");
    // Set after the file has been opened, so a failed open leaves the earlier name in place.
    m_fileName = fileName;
    ParseStream(&in);
}

void TCustomTagParser::ParseStream(std::istream* stream)
{
    if (!stream)
        raiseInputError("The stream is nil");
    std::string bytes;
    char chunk[65536];
    while (*stream) {
        stream->read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count, so gcount decides how much to append.
        bytes.append(chunk, size_t(stream->gcount()));
        // Checked after each chunk, so an endless stream is refused after at most one chunk more
        // than the limit.
        if (bytes.size() > MaxContentSize)
            raiseInputError("The stream is too large");
    }
    if (bytes.empty())
        raiseInputError("The stream is empty");
    m_contentType = CheckBytes(bytes.data(), bytes.size());
    if (OnLoadParser) {
        OnLoadParser(*this, m_contentType, m_stop);
        // An abort here comes before parseBytes, so neither OnParseStart nor OnParseEnd fires.
        // DoParseEnd will not run to clear the flag, so it is cleared here, or the next parse
        // would stop at once.
        if (m_stop) {
            m_stop = false;
            return;
        }
    }
    switch (m_contentType) {
    case ctANSI:
        m_source.swap(bytes);
        break;
    case ctUTF8:
        m_source.assign(bytes, 3, std::string::npos);
        break;
    case ctUTF16LE:
        m_source = utf16leToUtf8(bytes.data() + 2, bytes.size() - 2);
        break;
    case ctUTF16LE_NO_BOM:
    case ctWideString:
        m_source = utf16leToUtf8(bytes.data(), bytes.size());
        break;
    default:
        return; // executables, binary and unknown content are not parsed
    }
    parseBytes(m_source.data(), m_source.size());
}

void TCustomTagParser::ParsePointer(const char* buffer, int count)
{
    if (!buffer)
        raiseInputError("The pointer is nil");
    if (count < 1)
        raiseInputError("ParsePointer count argument is zero or less");
    if (size_t(count) > MaxContentSize)
        raiseInputError("The stream is too large");
    TContentType type = ctANSI;
    // CheckBytes calls anything under four bytes unknown, so shorter buffers skip it and are
    // parsed as ctANSI.
    if (count > 3) {
        type = CheckBytes(buffer, size_t(count));
        // Other types go through ParseStream, which sniffs again, converts where needed and calls
        // OnLoadParser itself. The return keeps that handler from being called twice.
        if (type != ctANSI && type != ctUTF8) {
            std::istringstream in(std::string(buffer, size_t(count)));
            ParseStream(&in);
            return;
        }
    }
    m_contentType = type;
    if (OnLoadParser) {
        OnLoadParser(*this, type, m_stop);
        if (m_stop) {
            m_stop = false;
            return;
        }
    }
    // Steps over the three-byte mark: a count of 10 parses 7 bytes from buffer + 3. The bytes are
    // not copied, so the buffer must stay valid during the call.
    size_t skip = type == ctUTF8 ? 3 : 0;
    parseBytes(buffer + skip, size_t(count) - skip);
}

void TCustomTagParser::ParseWideString(const std::u16string& text)
{
    if (text.empty())
        raiseInputError("The string is empty");
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Writes the low byte first whatever the machine's byte order, as utf16leToUtf8 reads it.
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    std::istringstream in(bytes);
    ParseStream(&in);
}

void TCustomTagParser::ParseContent()
{
    std::string joined;
    for (size_t k = 0; k < Content.size(); ++k) {
        if (k)
            joined += '\n';
        joined += Content[k];
    }
    // A single empty line is refused here, while two empty lines join to one line feed and are
    // parsed.
    if (joined.empty())
        raiseInputError("The string is empty");
    m_source.swap(joined);
    parseBytes(m_source.data(), m_source.size());
}

TContentType TCustomTagParser::CheckBytes(const char* data, size_t size)
{
    // Also guards the four reads below.
    if (size < 4)
        return ctUnknown;
    uint8_t b0 = uint8_t(data[0]), b1 = uint8_t(data[1]), b2 = uint8_t(data[2]), b3 = uint8_t(data[3]);
    switch (b0) {
    case '<':
        // A zero after the less-than sign means 16-bit text without a mark; any other second byte
        // gives ctANSI with no look at the rest.
        return b1 == 0 ? ctUTF16LE_NO_BOM : ctANSI;
    case 'M':
        if (b1 == 'Z')
            return ctExecutable;
        return isSniffText(b1, 127) && isSniffText(b2, 127) && isSniffText(b3, 127) ? ctANSI : ctUnknown;
    case 0xEF:
        return b1 == 0xBB && b2 == 0xBF ? ctUTF8 : ctUnknown;
    case 0xFF:
        if (b1 == 0xFE)
            return ctUTF16LE;
        if (b1 == 0xFF && b2 == 0 && b3 == 0)
            return ctWideString;
        return ctUnknown;
    default:
        // The first byte must be ASCII while the next three may be high. The bytes 63 61 66 C3 are
        // ctANSI, but a text that starts with C3 is unknown.
        return isSniffText(b0, 127) && isSniffText(b1, 255) && isSniffText(b2, 255) && isSniffText(b3, 255)
            ? ctANSI : ctUnknown;
    }
}

TContentType TCustomTagParser::CheckStream(std::istream& stream)
{
    auto pos = stream.tellg();
    char head[4] = {};
    stream.read(head, 4);
    size_t got = size_t(stream.gcount());
    // A read of fewer than four bytes leaves the fail bit set, and seekg would then do nothing, so
    // the state is cleared first.
    stream.clear();
    stream.seekg(pos);
    return CheckBytes(head, got);
}

// Each group has one saved copy, not a stack: a second push before a pop replaces the first.
void TCustomTagParser::PushAllSettings()
{
    PushElements();
    PushErrors();
    PushComplexFilters();
    PushTextFilters();
}

void TCustomTagParser::PopAllSettings()
{
    PopElements();
    PopErrors();
    PopComplexFilters();
    PopTextFilters();
}

bool TCustomTagParser::IsAllWhite(std::string_view text)
{
    // Control bytes count as white and an empty text gives true. The cast keeps high UTF-8 bytes
    // from comparing as negative, and so as white, where char is signed.
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) <= 32; });
}

bool TCustomTagParser::TagHasAttribute(std::string_view name) const
{
    for (const std::string& line : m_tag.Attributes) {
        // A line without an equals sign is a boolean attribute; find then returns npos and the
        // whole line is the key.
        std::string_view key = std::string_view(line).substr(0, line.find('='));
        if (equalFolded(key, name))
            return true;
    }
    return false;
}

bool TCustomTagParser::TagHasAttributeAndValue(std::string_view name, std::string_view value) const
{
    for (const std::string& line : m_tag.Attributes) {
        size_t eq = line.find('=');
        std::string_view key = std::string_view(line).substr(0, eq);
        std::string_view val = eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1);
        // The first line with the name decides. With class=a before class=b, asking for b gives
        // false. A boolean attribute matches an empty value.
        if (equalFolded(key, name))
            return val == value;
    }
    return false;
}

std::string TCustomTagParser::FlattenAttributes(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& line : list) {
        text += line;
        text += "\r\n";
    }
    // Drops the final line break along with any spaces or control bytes that end the last line.
    while (!text.empty() && uint8_t(text.back()) < 33)
        text.pop_back();
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        // The carriage return of each line break becomes the space and its line feed is dropped,
        // so a=1 and b=2 give "a=1 b=2".
        if (c == 13)
            out += ' ';
        else if ((c >= 1 && c <= 12) || (c >= 14 && c <= 31))
            continue;
        else
            out += ch;
    }
    return out;
}

void TCustomTagParser::YieldToProcess()
{
    if (OnYield)
        OnYield();
}

// ---------------------------------------------------------------- one parse

void TCustomTagParser::resetForParse()
{
    // m_stop is left out of this reset on purpose of order: parseBytes tests it right afterwards,
    // so a stop requested earlier still holds.
    m_i = 0;
    m_rcPos = 0;
    m_rcRow = 1;
    m_rcLineStart = 0;
    m_tagCount = m_textCount = m_dataCount = m_attrCount = m_docIndex = 0;
    m_tag.Clear();
    m_text.Clear();
    m_data.Clear();
    m_attr.Clear();
    m_tagAttributeCount = 0;
    m_attrParentSet = false;
    // Equal serials mean nothing new to copy, so tags read before the first text do not copy one.
    m_textSerial = m_tagSerial = m_tagPreviousTextSerial = m_textPreviousTagSerial = 0;
    m_error.Clear();
    m_endState.Clear();
    m_tag.ParserID = m_text.ParserID = m_data.ParserID = m_attr.ParserID = m_error.ParserID = ParserID;
    m_endState.ParserID = ParserID;
    m_docTypeSeen = m_inPre = false;
    m_elementOpen = false;
    m_elementKind = etUndefined;
    m_rawHash = 0;
    m_nextPercent = 100;
    m_deadSpaceCount = m_deadSpaceSize = 0;
    m_errorReporting = Elements.contains(etError);
}

void TCustomTagParser::parseBytes(const char* data, size_t size)
{
    m_buf = data;
    const void* nul = size ? std::memchr(data, 0, size) : nullptr;
    // Scanning ends at the first zero byte, but m_contentSize keeps the full size. For the five
    // bytes a, b, 0, c, d, m_n is 2 and m_contentSize is 5.
    m_n = nul ? size_t(static_cast<const char*>(nul) - data) : size;
    m_contentSize = int(size);
    resetForParse();
    // Tested after the reset, so DoParseEnd sees no open element from an earlier parse and reports
    // an empty end state.
    if (m_stop) {
        DoParseEnd();
        return;
    }
    // Reached when conversion leaves nothing: FF FE 00 00 holds a single zero unit, which
    // utf16leToUtf8 drops.
    if (m_contentSize == 0) {
        DoParseEnd();
        raiseInputError("The stream is empty");
    }
    try {
        DoParseStart();
        if (!m_stop)
            mainLoop();
    } catch (const EParseException&) {
        DoParseEnd();
        raiseInputError("Stream parsing error");
    } catch (...) {
        // An EParseAbort lands here, being the base of EParseException, and passes on unchanged
        // once the end of the parse has been reported.
        DoParseEnd();
        throw;
    }
    DoParseEnd();
}

// ---------------------------------------------------------------- dispatchers

void TCustomTagParser::DoParseStart()
{
    if (OnParseStart)
        OnParseStart(*this);
}

void TCustomTagParser::DoDataEnter()
{
    if (OnDataEnter)
        OnDataEnter(*this);
}

void TCustomTagParser::DoDataExit()
{
    if (OnDataExit)
        OnDataExit(*this);
}

void TCustomTagParser::DoData()
{
    DoDataExit();
    m_data.Index = ++m_dataCount;
    // One counter runs through tags, texts and data blocks, giving the element's place in the
    // document; Index counts data blocks alone.
    m_data.DocIndex = ++m_docIndex;
    // In VirtualMode the block is still counted and its exit event still fires; only OnData is
    // held back.
    if (OnData && !VirtualMode)
        OnData(*this, m_data, m_stop);
    m_data.PreviousElement = m_data.ElementType;
    if (DoMessages)
        YieldToProcess();
}

void TCustomTagParser::DoTagEnter()
{
    if (OnTagEnter)
        OnTagEnter(*this);
}

void TCustomTagParser::DoTagName(bool& parseAttributes)
{
    // DoTag raises m_tagCount later, so the number this tag will get is one more than the current
    // count.
    if (OnTagName)
        OnTagName(*this, m_tag.Tag, m_tag.Hash, m_tagCount + 1, parseAttributes);
}

void TCustomTagParser::DoTagExit()
{
    if (OnTagExit)
        OnTagExit(*this, m_tag);
}

void TCustomTagParser::DoTag()
{
    DoTagExit();
    m_tag.Index = ++m_tagCount;
    m_tag.DocIndex = ++m_docIndex;
    const bool isEnd = m_tag.ElementType == etEndTag;
    switch (m_tag.Hash) {
    case HASH_PRE:
        if (isEnd)
            m_inPre = false;
        else if (m_tag.ElementType == etComplexTag || m_tag.ElementType == etSimpleTag)
            m_inPre = true;
        break;
    case HASH_TITLE:
        // The title is the text held in m_text, so OnTitle fires on the end tag, before that tag's
        // own OnTag.
        if (isEnd)
            DoTitle();
        break;
    case HASH_SCRIPT:
        if (isEnd)
            m_rawHash = 0;
        break;
    default:
        break;
    }
    if (OnTag)
        OnTag(*this, m_tag, m_stop);
    // Kept for every tag (not only when OnTag is set): the comment step reads PreviousTagHash.
    m_tag.PreviousTag = m_tag.Tag;
    // The text is copied only when a new one was delivered since the last tag: a long text
    // followed by a million tags is copied once, not a million times.
    if (m_tagPreviousTextSerial != m_textSerial) {
        m_tag.PreviousText = m_text.Text;
        m_tagPreviousTextSerial = m_textSerial;
    }
    m_tag.PreviousTagHash = m_tag.Hash;
    m_tag.PreviousElement = m_tag.ElementType;
    if (DoMessages)
        YieldToProcess();
}

void TCustomTagParser::DoTextEnter()
{
    if (OnTextEnter)
        OnTextEnter(*this);
}

void TCustomTagParser::DoTextExit()
{
    if (OnTextExit)
        OnTextExit(*this);
}

void TCustomTagParser::DoText()
{
    DoTextExit();
    // Raised so that the next DoTag sees a serial unlike its own and copies this text once.
    ++m_textSerial;
    m_text.Index = ++m_textCount;
    m_text.DocIndex = ++m_docIndex;
    if (OnText && !VirtualMode)
        OnText(*this, m_text, m_stop);
    // Likewise the tag's name only when another tag was read since the last text.
    if (m_textPreviousTagSerial != m_tagSerial) {
        m_text.PreviousTag = m_tag.Tag;
        m_textPreviousTagSerial = m_tagSerial;
    }
    m_text.PreviousTagHash = m_tag.Hash;
    m_text.PreviousTagType = m_tag.ElementType;
    m_text.PreviousElement = etText;
    m_text.PreviousText = m_text.Text;
    if (DoMessages)
        YieldToProcess();
}

void TCustomTagParser::DoTitle()
{
    if (OnTitle)
        OnTitle(*this, m_text, m_stop);
}

void TCustomTagParser::DoAttributeEnter()
{
    if (OnAttributeEnter)
        OnAttributeEnter(*this);
}

void TCustomTagParser::DoAttributeExit()
{
    if (OnAttributeExit)
        OnAttributeExit(*this);
}

void TCustomTagParser::DoAttribute()
{
    DoAttributeExit();
    // Counts through the whole parse and does not restart with each tag; TagAttributeCount gives
    // the figure for one tag.
    m_attr.Index = ++m_attrCount;
    // Once per tag: a long tag name holding many attributes must not be copied for each.
    if (!m_attrParentSet) {
        m_attr.ParentTag = m_tag.Tag;
        m_attr.ParentTagHash = HashString(m_tag.Tag);
        m_attrParentSet = true;
    }
    if (OnAttribute && !VirtualMode)
        OnAttribute(*this, m_attr, m_stop);
}

void TCustomTagParser::DoError()
{
    if (OnError)
        OnError(*this, m_error, m_stop);
}

void TCustomTagParser::DoException(const std::string& message)
{
    if (OnException)
        OnException(*this, message, m_stop);
}

void TCustomTagParser::DoPercent()
{
    if (OnPercent) {
        int position = int(m_i + 1);
        // Widened to 64 bits because position * 100 passes the int range beyond about 21 million
        // bytes. Position 50 of 200 gives 25.
        int percent = m_contentSize ? int(int64_t(position) * 100 / m_contentSize) : 100;
        OnPercent(*this, percent, position, m_stop);
    }
}

void TCustomTagParser::DoParseEnd()
{
    // An element still open when the input ends is handed over as the end state. With
    // m_elementStart 3 and m_n 8, the five bytes from offset 3 are copied, so they outlive the
    // input buffer.
    if (m_elementOpen && m_elementStart < m_n) {
        m_endState.ElementType = m_elementKind;
        m_endState.DataLength = int(m_n - m_elementStart);
        m_endState.DataRemaining.assign(m_buf + m_elementStart, m_n - m_elementStart);
    } else {
        m_endState.ElementType = etUndefined;
        m_endState.DataLength = 0;
        m_endState.DataRemaining.clear();
    }
    m_elementOpen = false;
    if (m_errorReporting && !m_docTypeSeen)
        reportError(erNoDocType, 0, 0); // at the start of the text
    // Copied before OnParseEnd, whose handler may change m_endState; LastEndState keeps the values
    // as they were.
    m_keptEndState = m_endState;
    if (DoMessages)
        YieldToProcess();
    if (OnParseEnd)
        OnParseEnd(*this, m_endState);
    // Cleared after the last handler, so a stop requested during this parse, even from OnParseEnd,
    // does not carry over to the next.
    m_stop = false;
    m_parsing = false;
}

void TCustomTagParser::addAttributeLine(std::string_view name, const std::string* value)
{
    // Counted before the early return, so the count holds when lines are not kept.
    ++m_tagAttributeCount;
    if (!KeepAttributeLines)
        return;
    // Null marks a boolean attribute, stored as its bare name; a pointer to an empty string gives
    // the name with a trailing equals sign.
    if (!value) {
        m_tag.Attributes.emplace_back(name);
        return;
    }
    std::string line;
    line.reserve(name.size() + 1 + value->size());
    line.append(name).append(1, '=').append(*value);
    m_tag.Attributes.push_back(std::move(line));
}

// One sort per tag rather than a sorted insert per attribute: a tag with hundreds of thousands
// of attributes must not take quadratic time. The stable sort keeps the first of two lines that
// differ only in case, as a sorted insert that skips repeats would.
void TCustomTagParser::sortAttributeLines()
{
    std::vector<std::string>& list = m_tag.Attributes;
    if (!ComplexFilters.contains(cfSortAttributes) || list.size() < 2)
        return;
    std::stable_sort(list.begin(), list.end(), lessFolded);
    const auto same = [](const std::string& a, const std::string& b) { return equalFolded(a, b); };
    // Whole lines are compared, so class=a and class=b both stay while A=1 and a=1 become one. The
    // list can then be shorter than TagAttributeCount.
    list.erase(std::unique(list.begin(), list.end(), same), list.end());
}
