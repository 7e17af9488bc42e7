// The walk of one parse over the text: text runs, tags, end tags, comments and declarations,
// CDATA, script and style contents, server blocks and unknown constructs.
#include "app/page/TagTokenizer.h"

#include <cstring>

#include "app/page/EntityConversion.h"
#include "app/page/StringHash.h"

namespace {

constexpr bool isWhite(uint8_t c) { return c <= 32; }
constexpr bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// "#", "+", "-", ".", "0".."9", ":", "?", "A".."Z", "[", "]", "_", "a".."z"
constexpr bool isTagNameByte(uint8_t c)
{
    return isLetter(c) || isDigit(c) || c == '#' || c == '+' || c == '-' || c == '.' || c == ':'
        || c == '?' || c == '[' || c == ']' || c == '_';
}

constexpr bool isConversionByte(uint8_t c)
{
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

constexpr bool isIllegalTextByte(uint8_t c)
{
    return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127;
}

// Bytes a filtered text run keeps as they are: everything but control and conversion bytes,
// "&", "<" and ">"; blanks when they are kept whatever comes before them (inside pre or with
// tfAllowWhiteSpace), and TAB, LF and CR when they are not normalised. One table per combination.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable(bool blanks, bool lines) : plain()
    {
        for (int c = 0; c < 256; ++c) {
            uint8_t b = uint8_t(c);
            plain[c] = b > 32 && b != 127 && b != '&' && b != '<' && b != '>' && !isConversionByte(b);
        }
        plain[' '] = blanks;
        plain['\t'] = plain['\n'] = plain['\r'] = lines;
    }
};
// Ordered so that the index is 2 for blanks plus 1 for lines, which is how readTextFiltered picks
// a table.
constexpr PlainTable kPlainTables[4] = {{false, false}, {false, true}, {true, false}, {true, true}};

// Where to cut a full text buffer: at most `limit` bytes, never inside a UTF-8 character (a
// character cut off at the buffer's end goes to the next text event).
size_t utf8SafeCut(const std::string& buf, size_t limit)
{
    const size_t size = buf.size();
    if (size > limit) {
        // Step back from the limit while the byte at the cut is a continuation byte, so that the
        // next run starts on a lead byte. If that reaches 0 there is no lead to cut at, and
        // cutting at the limit keeps the parse moving.
        size_t cut = limit;
        while (cut > 0 && (uint8_t(buf[cut]) & 0xC0) == 0x80)
            --cut;
        return cut > 0 ? cut : limit;
    }
    // The buffer fits, but its last character may be incomplete. Looking back at most three bytes
    // finds its lead: with E2 82 at the end, back is 2, the lead E2 needs 3 bytes, and the cut
    // falls two bytes before the end.
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        uint8_t c = uint8_t(buf[size - back]);
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte: look further back for its lead
        if (c >= 0xC0) {
            size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // A cut at 0 would deliver nothing and carry the full buffer over again, so a buffer
            // holding just the incomplete character is kept whole.
            return need > back && size > back ? size - back : size;
        }
        return size;
    }
    return size;
}

bool matchesFolded(const char* s, std::string_view lower)
{
    for (size_t k = 0; k < lower.size(); ++k)
        if (asciiLower(uint8_t(s[k])) != uint8_t(lower[k]))
            return false;
    return true;
}

} // namespace

size_t TCustomTagParser::skipWhite(size_t i) const
{
    while (i < m_n && isWhite(uint8_t(m_buf[i])))
        ++i;
    return i;
}

// Works from the row, line start and offset cached by the previous call, so the cost is the
// distance moved, forwards or backwards. In "ab", LF, "cd" the LF at offset 2 gives target 3 and
// line start 3, so its column is 2 - 3 + 1 = 0; the c at offset 3 gets column 1.
void TCustomTagParser::setRowColumn(TBaseElement& element, size_t offset)
{
    if (offset > m_n)
        offset = m_n;
    // A byte that begins a row (LF, or CR not followed by LF) stands on the new row in column 0.
    auto beginsRow = [this](size_t k) {
        char c = m_buf[k];
        return c == '\n' || (c == '\r' && (k + 1 >= m_n || m_buf[k + 1] != '\n'));
    };
    size_t target = offset < m_n ? offset + 1 : m_n; // count the byte itself
    if (target >= m_rcPos) {
        for (size_t k = m_rcPos; k < target; ++k) {
            if (beginsRow(k)) {
                ++m_rcRow;
                m_rcLineStart = k + 1;
            }
        }
    } else {
        // Going back, undo the row of each line break between the target and the cached offset,
        // then look further back for the one that begins the target's row; without one the row
        // starts at 0.
        for (size_t k = target; k < m_rcPos; ++k)
            if (beginsRow(k))
                --m_rcRow;
        m_rcLineStart = 0;
        for (size_t k = target; k > 0; --k) {
            if (beginsRow(k - 1)) {
                m_rcLineStart = k;
                break;
            }
        }
    }
    m_rcPos = target;
    element.Row = m_rcRow;
    element.Column = int(offset) - int(m_rcLineStart) + 1;
}

// Records what is being read, so that input ending inside the element can be described in the end
// state. Paths that reach the end of the text therefore return without closeElement and leave the
// element open.
void TCustomTagParser::openElement(size_t start, TElementType kind)
{
    m_elementOpen = true;
    m_elementStart = start;
    m_elementKind = kind;
    m_endState.ElementType = kind;
}

void TCustomTagParser::reportError(TErrorType type, size_t start, size_t length)
{
    if (!m_errorReporting || VirtualMode || !Errors.contains(type))
        return;
    m_error.ErrorType = type;
    m_error.Start = int(start);
    m_error.Length = int(length);
    setRowColumn(m_error, start);
    DoError();
}

// Reads one element per pass; a stop request is noticed between passes. The readers called here
// advance m_i past what they took, except that an empty script or style leaves it in place and
// just clears m_rawHash, so the next pass reads the end tag as markup.
void TCustomTagParser::mainLoop()
{
    if (DoMessages)
        YieldToProcess();
    if (m_stop)
        return;
    m_parsing = true;
    while (!m_stop && m_i < m_n) {
        if (Elements.contains(etPercent) && m_i + 1 >= m_nextPercent) {
            DoPercent();
            // Moves the threshold to the next multiple of 100 bytes past the current position: at
            // m_i + 1 = 250 it becomes 300. A long element that passes several multiples gives one
            // event.
            m_nextPercent = (m_i + 1) / 100 * 100 + 100;
        }
        m_endState.Position = int(m_i + 1);
        if (m_rawHash == HASH_SCRIPT || m_rawHash == HASH_STYLE) {
            readRawContents();
            continue;
        }
        uint8_t c = uint8_t(m_buf[m_i]);
        if (c == '<') {
            readMarkup();
        } else if (c == '>') {
            // Reached when ">" stands where an element should begin, like the second one in
            // "<b>>". Each is reported and dropped; a ">" later in a text run is left to the text
            // readers.
            while (m_i < m_n && m_buf[m_i] == '>') {
                reportError(erDupClose, m_i, 1);
                ++m_i;
            }
        } else {
            readText();
        }
    }
}

// Chooses the reader by the first byte after "<" that is not white, so "< b>" is read as a tag.
// The start passed on is still the "<", which keeps the white space in the element's Length.
void TCustomTagParser::readMarkup()
{
    const size_t lt = m_i;
    const size_t j = skipWhite(lt + 1);
    if (j >= m_n) {
        openElement(lt, etUnknown);
        m_i = m_n;
        return;
    }
    const uint8_t c = uint8_t(m_buf[j]);
    if (c == '!') {
        DoDataEnter();
        readBang(lt, j);
    } else if (c == '/') {
        // Set before DoTagEnter and not again later: deliverTag and readEndTag fill in Start and
        // Length but leave Row and Column to this call.
        setRowColumn(m_tag, lt);
        DoTagEnter();
        readEndTag(lt, j);
    } else if (c == '#' || isLetter(c) || (c == '?' && j + 1 < m_n && (m_buf[j + 1] == 'x' || m_buf[j + 1] == 'X'))) {
        // A "?" leads here when an x follows, as in "<?xml"; "<?php" falls through to readUnknown.
        setRowColumn(m_tag, lt);
        DoTagEnter();
        readTag(lt, j);
    } else if (c == '%') {
        DoDataEnter();
        readUntilPair(lt, j + 1, '%', etASPBlock);
    } else if (c == '<') {
        reportError(erDupOpen, lt, 1);
        m_i = j;
    } else if (c == '>') {
        reportError(erTagEmpty, lt, j + 1 - lt);
        m_i = j + 1;
    } else {
        DoDataEnter();
        readUnknown(lt, j);
    }
}

// ---------------------------------------------------------------- text runs

void TCustomTagParser::readText()
{
    const size_t start = m_i;
    openElement(start, etText);
    DoTextEnter();
    m_text.Start = int(start);
    m_text.IsAllWhite = true;
    if (VirtualMode) {
        const void* lt = std::memchr(m_buf + start, '<', m_n - start);
        m_i = lt ? size_t(static_cast<const char*>(lt) - m_buf) : m_n;
        closeElement();
        return;
    }
    if (TextFilters.empty())
        readTextUnfiltered(start);
    else
        readTextFiltered(start);
    closeElement();
}

// Delivers the run exactly as it stands in the source. m_deadSpaceCount grows by the leading white
// bytes of a run, m_deadSpaceSize by runs that are white throughout and outside pre: three blanks
// before a tag add 3 to both, while " hi" adds 1 to the count alone. The totals are kept even when
// etText is not wanted.
void TCustomTagParser::readTextUnfiltered(size_t start)
{
    size_t first = start;
    while (first < m_n && isWhite(uint8_t(m_buf[first])) && m_buf[first] != '<')
        ++first;
    m_deadSpaceCount += int(first - start);
    const void* lt = std::memchr(m_buf + first, '<', m_n - first);
    const size_t end = lt ? size_t(static_cast<const char*>(lt) - m_buf) : m_n;
    m_i = end;
    const bool allWhite = first == end;
    if (allWhite && !m_inPre) {
        m_deadSpaceSize += int(end - start);
        return;
    }
    if (!Elements.contains(etText))
        return;
    m_text.Text.assign(m_buf + start, end - start);
    m_text.IsAllWhite = allWhite;
    m_text.Length = int(end - start);
    setRowColumn(m_text, start);
    DoText();
}

// Hands over the collected text and empties the buffer whether or not an event follows. Length
// measures the source, not the filtered text: "a  b" with its blanks collapsed has Length 4 and
// three bytes of Text.
void TCustomTagParser::deliverText(size_t start, size_t rawEnd)
{
    const bool allowWhite = TextFilters.contains(tfAllowWhiteSpace);
    if (m_textBuf.empty() || (m_text.IsAllWhite && !allowWhite) || !Elements.contains(etText)) {
        m_textBuf.clear();
        return;
    }
    m_text.Text.swap(m_textBuf);
    m_textBuf.clear();
    m_text.Start = int(start);
    m_text.Length = int(rawEnd - start);
    setRowColumn(m_text, start);
    DoText();
}

void TCustomTagParser::readTextFiltered(size_t start)
{
    const bool translate = TextFilters.contains(tfTranslateEntities);
    const bool normalize = TextFilters.contains(tfNormalizeText);
    const bool allowWhite = TextFilters.contains(tfAllowWhiteSpace);
    std::string& buf = m_textBuf;
    buf.clear();
    size_t runStart = start;
    size_t i = start;
    while (i < m_n) {
        const uint8_t c = uint8_t(m_buf[i]);
        const bool blanks = allowWhite || m_inPre;
        const bool lines = !normalize || m_inPre;
        const bool* plain = kPlainTables[(blanks ? 2 : 0) + (lines ? 1 : 0)].plain;
        if (plain[c]) {
            size_t j = i;
            // The check at the end of the loop leaves less than a full buffer, so room is not zero
            // and the copy advances.
            const size_t room = TextBufferLimit - buf.size();
            const size_t stop = (m_n - i > room) ? i + room : m_n;
            bool visible = false;
            while (j < stop && plain[uint8_t(m_buf[j])]) {
                visible |= uint8_t(m_buf[j]) > 32;
                ++j;
            }
            buf.append(m_buf + i, j - i);
            if (visible)
                m_text.IsAllWhite = false;
            i = j;
        } else if (c == '<') {
            break;
        } else if (c == ' ') {
            // Looks at the source byte before it, not at the buffer: three blanks after a word
            // give one space, and blanks after a line break vanish, because the break has already
            // separated the words.
            if (m_inPre || allowWhite || i == 0 || !isWhite(uint8_t(m_buf[i - 1])))
                buf += ' ';
            ++i;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            if (!normalize || m_inPre)
                buf += char(c);
            else if (c == '\r' || (c == '\n' && (i == 0 || m_buf[i - 1] != '\r')))
                buf += ' '; // a line break, CR LF or LF alone, reads as one space
            ++i;
        } else if (c == '&') {
            m_text.IsAllWhite = false;
            // A count of 0 means that no reference was taken; the "&" then stands for itself, and
            // used = 1 keeps the loop moving. An "&" before white space is not tried at all.
            size_t used = 0;
            if (translate && i + 1 < m_n && !isWhite(uint8_t(m_buf[i + 1])))
                used = readCharacterReference(m_buf + i, m_n - i, buf);
            if (used == 0) {
                buf += '&';
                used = 1;
            }
            i += used;
        } else if (c == '>' || isConversionByte(c)) {
            // ">" in text, or a byte that Windows-1252 leaves unassigned (in UTF-8 a
            // continuation byte): reported, and kept so that no character is split.
            reportError(erTextConversion, i, 1);
            buf += char(c);
            m_text.IsAllWhite = false;
            ++i;
        } else {
            reportError(erTextIllegalChar, i, 1); // control bytes are dropped
            ++i;
        }
        if (buf.size() >= TextBufferLimit) {
            // Deliver a full buffer, cut on a character boundary; the cut-off bytes of a
            // character begin the next run.
            size_t cut = utf8SafeCut(buf, TextBufferLimit);
            std::string carry = buf.substr(cut);
            buf.resize(cut);
            m_i = i;
            // The carried bytes are not part of this event. With the first two bytes of a
            // three-byte character at the end of the buffer, the run ends at i - 2, and the next
            // one starts there.
            deliverText(runStart, i - carry.size());
            runStart = i - carry.size();
            buf = carry;
            m_text.IsAllWhite = carry.empty();
        }
    }
    m_i = i;
    deliverText(runStart, i);
}

// ---------------------------------------------------------------- tags

void TCustomTagParser::readTag(size_t lt, size_t first)
{
    openElement(lt, etSimpleTag);
    TTagElement& tag = m_tag;
    ++m_tagSerial;
    // m_tag still holds the previous tag, so its name, attributes, flags and hash are reset before
    // anything is read into it.
    tag.Tag.clear();
    tag.RawAttributes.clear();
    clearAttributeLines();
    tag.HasBoolean = tag.HasASP = tag.HasClass = tag.HasEvent = tag.HasID = false;
    tag.ElementType = etSimpleTag;
    tag.Hash = 0;
    // Becomes the tag's own hash once the name is read; mainLoop tests it afterwards to send
    // script and style contents to readRawContents.
    m_rawHash = 0;

    const uint8_t c0 = uint8_t(m_buf[first]);
    if (first + 1 < m_n && (m_buf[first + 1] == '<' || m_buf[first + 1] == '>')) {
        // A one-byte tag.
        tag.Tag.assign(1, char(c0));
        tag.Hash = hashStepCI(0, c0);
        m_rawHash = tag.Hash;
        m_i = first + 1;
        if (m_buf[m_i] == '<')
            reportError(erUnterminatedTag, lt, m_i - lt);
        deliverTag(lt);
        return;
    }
    if (c0 == '#')
        tag.ElementType = etCustomTag;
    else if (c0 == '?')
        tag.ElementType = etXHTMLTag;
    size_t k = first;
    uint32_t h = 0;
    while (k < m_n && isTagNameByte(uint8_t(m_buf[k]))) {
        h = hashStepCI(h, uint8_t(m_buf[k]));
        ++k;
    }
    tag.Tag.assign(m_buf + lt + 1, k - lt - 1);
    tag.Hash = h;
    m_rawHash = h;
    // White space after the name does not make a tag complex: "<br >" is delivered here, while
    // "<br/>" goes on because "/" is neither a name byte nor ">".
    m_i = skipWhite(k);
    if (m_i >= m_n || m_buf[m_i] == '>') {
        deliverTag(lt);
        return;
    }
    tag.ElementType = etComplexTag;
    if (VirtualMode || !ComplexFilters.contains(cfParseAttributes)) {
        readRawAttributes(lt);
        return;
    }
    bool parseAttributes = true;
    // The handler receives the flag and can clear it to get this tag's attributes as one raw
    // string instead of parsed ones.
    if (Elements.contains(etTagName))
        DoTagName(parseAttributes);
    if (!parseAttributes) {
        readRawAttributes(lt);
        return;
    }
    readAttributes(lt);
    deliverTag(lt);
}

// Takes everything up to the next ">" without looking at quotes, so a ">" inside a value ends the
// tag. Bytes below 32 are left out of RawAttributes but still count in the Length that deliverTag
// works out from m_i.
void TCustomTagParser::readRawAttributes(size_t lt)
{
    const void* gt = std::memchr(m_buf + m_i, '>', m_n - m_i);
    const size_t end = gt ? size_t(static_cast<const char*>(gt) - m_buf) : m_n;
    for (size_t k = m_i; k < end; ++k)
        if (uint8_t(m_buf[k]) > 31)
            m_tag.RawAttributes += m_buf[k];
    m_i = end;
    if (m_tag.RawAttributes.empty()) {
        if (m_i < m_n) {
            ++m_i;
            closeElement();
        }
        return;
    }
    deliverTag(lt);
}

// Expects m_i on the ">" that closes the tag, on the "<" that cuts it short, or at the end of the
// text. The length follows from that: "<b>" at 0 has m_i = 2 and Length 3, while "<b" followed by
// "<" has Length 2.
void TCustomTagParser::deliverTag(size_t lt)
{
    TTagElement& tag = m_tag;
    if (Elements.contains(tag.ElementType)) {
        tag.Start = int(lt);
        if (m_i >= m_n)
            tag.Length = int(m_n - lt);
        else if (m_buf[m_i] == '<')
            tag.Length = int(m_i - lt);
        else
            tag.Length = int(m_i + 1 - lt);
        tag.MemStart = tag.Start;
        DoTag();
    }
    tag.HasBoolean = tag.HasASP = false;
    // openElement recorded etSimpleTag before the type was known.
    m_elementKind = tag.ElementType;
    if (m_i < m_n) {
        if (m_buf[m_i] == '>')
            ++m_i;
        closeElement(); // a tag cut off by the end stays open: the end state keeps its bytes
    }
}

// Letters and digits form the name until the first other byte after it; from then on each byte is
// reported, and no state leads back. "</ b>" gives Tag "/b" with one error for the blank; "</h-1>"
// gives Tag "/h-1" with errors for "-" and "1", and its Hash covers just the h.
void TCustomTagParser::readEndTag(size_t lt, size_t slash)
{
    openElement(lt, etEndTag);
    TTagElement& tag = m_tag;
    ++m_tagSerial;
    tag.Tag.assign(1, '/');
    tag.RawAttributes.clear();
    clearAttributeLines();
    tag.HasBoolean = tag.HasASP = tag.HasClass = tag.HasEvent = tag.HasID = false;
    tag.ElementType = etEndTag;
    tag.Hash = 0;
    TagStates state = stStartOfEndTag;
    bool nameDone = false; // white after the name ends what goes into Tag
    for (size_t k = slash + 1; k < m_n; ++k) {
        const uint8_t c = uint8_t(m_buf[k]);
        if (c == '>' || c == '<') {
            m_i = k;
            if (c == '<')
                reportError(erUnterminatedEndTag, lt, k - lt);
            if (Elements.contains(etEndTag) && !VirtualMode) {
                tag.Start = int(lt);
                tag.Length = int(c == '>' ? k + 1 - lt : k - lt);
                DoTag();
            }
            if (c == '>')
                ++m_i;
            closeElement();
            return;
        }
        if (isLetter(c) || isDigit(c)) {
            if (state == stStartOfEndTag || state == stIllegalBeforeEndTag)
                state = stEndTag;
        } else if (state == stStartOfEndTag) {
            state = stIllegalBeforeEndTag;
        } else if (state == stEndTag) {
            state = stIllegalAfterEndTag;
        }
        if (state == stEndTag) {
            if (!nameDone) {
                tag.Tag += char(c);
                tag.Hash = hashStepCI(tag.Hash, c);
            }
            continue;
        }
        reportError(state == stIllegalBeforeEndTag ? erEndTagCharBefore : erEndTagCharAfter, k, 1);
        if (isWhite(c)) {
            if (state == stIllegalAfterEndTag)
                nameDone = true;
        } else if (!nameDone) {
            tag.Tag += char(c);
        }
    }
    m_i = m_n; // cut off by the end: nothing is delivered, the end state keeps the bytes
}

// ---------------------------------------------------------------- data blocks

void TCustomTagParser::deliverData(size_t start, size_t length, TElementType kind)
{
    if (length == 0 || !Elements.contains(kind) || VirtualMode || m_stop)
        return;
    m_data.ElementType = kind;
    m_data.Data.assign(m_buf + start, length);
    m_data.Start = int(start);
    m_data.Length = int(length);
    setRowColumn(m_data, start);
    DoData();
}

void TCustomTagParser::readBang(size_t lt, size_t bang)
{
    if (bang + 1 < m_n && m_buf[bang + 1] == '[') {
        readUntilPair(lt, bang + 2, ']', etCDATA);
        return;
    }
    // A comment right after a script or style start tag belongs to its contents (in practice
    // the raw-contents reader takes those); one after their end tag is an ordinary comment.
    TElementType kind = etComment;
    if (m_tag.PreviousElement != etEndTag && m_tag.PreviousTagHash == HASH_SCRIPT)
        kind = etScript;
    else if (m_tag.PreviousElement != etEndTag && m_tag.PreviousTagHash == HASH_STYLE)
        kind = etStyle;
    openElement(lt, kind);
    const size_t k = skipWhite(bang + 1);
    if (k >= m_n) {
        m_i = m_n;
        return;
    }
    const char c = m_buf[k];
    if (c == '>') {
        reportError(erCommentEmpty, lt, k - lt - 1);
        m_i = k + 1;
        closeElement();
    } else if (c == '-') {
        readUntilPair(lt, k + 1, '-', kind);
    } else if (c == 'D' || c == 'd') {
        readDocType(lt, k);
    } else {
        const void* gt = std::memchr(m_buf + k, '>', m_n - k);
        if (!gt) {
            m_i = m_n;
            return;
        }
        const size_t x = size_t(static_cast<const char*>(gt) - m_buf);
        // Other declarations, such as "<!ELEMENT a>", are delivered as comments and then reported;
        // without etComment in Elements neither happens.
        if (Elements.contains(etComment)) {
            deliverData(lt, x + 1 - lt, etComment);
            reportError(erComment, lt, x - lt);
        }
        m_i = x + 1;
        closeElement();
    }
}

void TCustomTagParser::readDocType(size_t lt, size_t from)
{
    // Replaces the kind that readBang recorded, so that a declaration cut off by the end is
    // described as etDocType.
    openElement(lt, etDocType);
    m_docTypeSeen = true;
    size_t x = from;
    while (x < m_n && m_buf[x] != '<' && m_buf[x] != '>')
        ++x;
    if (x >= m_n) {
        m_i = m_n;
        return;
    }
    const bool others = m_docIndex > 0;
    if (m_buf[x] == '>') {
        deliverData(lt, x + 1 - lt, etDocType);
        m_i = x + 1;
    } else {
        deliverData(lt, x - lt, etDocType);
        if (others)
            reportError(erDocTypeNotFirst, lt, x - lt);
        reportError(erUnterminatedDocType, lt, x - lt - 1);
        m_i = x; // the "<" begins the next element
    }
    closeElement();
}

// Reads up to the first ">" preceded by `before`, searching from `from`; delivers "<" through ">".
void TCustomTagParser::readUntilPair(size_t lt, size_t from, char before, TElementType kind)
{
    openElement(lt, kind);
    size_t x = from;
    for (;;) {
        const void* gt = x < m_n ? std::memchr(m_buf + x, '>', m_n - x) : nullptr;
        if (!gt) {
            m_i = m_n;
            return;
        }
        x = size_t(static_cast<const char*>(gt) - m_buf);
        if (m_buf[x - 1] == before) // x >= from > lt, so x - 1 lies inside the element
            break;
        // Step past a ">" without the marker, otherwise memchr would find it again: in "<% a > b
        // %>" the first one follows a blank and the second ends the block.
        ++x;
    }
    deliverData(lt, x + 1 - lt, kind);
    m_i = x + 1;
    closeElement();
}

void TCustomTagParser::readUnknown(size_t lt, size_t first)
{
    // Four bytes are needed for "?php", which keeps matchesFolded inside the text.
    if (m_buf[first] == '?' && m_n - first >= 4 && matchesFolded(m_buf + first + 1, "php")) {
        readUntilPair(lt, first + 1, '?', etPHP);
        return;
    }
    openElement(lt, etUnknown);
    size_t x = first;
    while (x < m_n && m_buf[x] != '<' && m_buf[x] != '>')
        ++x;
    if (x >= m_n) {
        m_i = m_n;
        return;
    }
    if (m_buf[x] == '>') {
        deliverData(lt, x + 1 - lt, etUnknown);
        m_i = x + 1;
    } else {
        reportError(erUnterminatedUnknown, lt, x - lt - 1);
        deliverData(lt, x - lt, etUnknown);
        m_i = x;
    }
    closeElement();
}

// Script and style contents are raw text: they end only at their own end tag ("</script" or
// "</style" in any case, followed by white space, "/", ">" or the end), whatever "<", ">" or
// comment markers they hold. The end tag itself is then read as an ordinary end tag.
void TCustomTagParser::readRawContents()
{
    const bool script = m_rawHash == HASH_SCRIPT;
    const std::string_view name = script ? "script" : "style";
    const TElementType kind = script ? etScript : etStyle;
    const size_t start = m_i;
    // Cleared before any return, or mainLoop would come back here for ever when the contents are
    // empty.
    m_rawHash = 0;
    size_t x = start;
    for (;;) {
        const void* lt = x < m_n ? std::memchr(m_buf + x, '<', m_n - x) : nullptr;
        if (!lt) {
            x = m_n;
            break;
        }
        x = size_t(static_cast<const char*>(lt) - m_buf);
        // Index of the byte after the name: for "</script" at 10 it is 10 + 2 + 6 = 18. The bound
        // check must come first, since the comparison reads up to there. "</scripts>" does not end
        // the contents, because the byte at 18 is an s.
        const size_t after = x + 2 + name.size();
        if (after <= m_n && m_buf[x + 1] == '/' && matchesFolded(m_buf + x + 2, name)
            && (after == m_n || isWhite(uint8_t(m_buf[after])) || m_buf[after] == '>' || m_buf[after] == '/'))
            break;
        ++x;
    }
    if (x == start)
        return; // empty contents: the end tag follows at once
    DoDataEnter();
    openElement(start, kind);
    if (x >= m_n) {
        // Cut off by the end: the end state keeps the contents.
        if (!script)
            reportError(erUnterminatedStyle, start, m_n - start);
        m_i = m_n;
        return;
    }
    deliverData(start, x - start, kind);
    m_i = x;
    closeElement();
}
