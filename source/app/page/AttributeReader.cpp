// The attribute reader: a two-phase state machine over the rest of a start tag. For each byte the
// state first changes by the byte, then the new state acts. It tolerates missing and stray
// quotes, control bytes and "<%" server blocks, and delivers each attribute before the tag.
#include "app/page/TagTokenizer.h"

#include "app/page/EntityConversion.h"
#include "app/page/StringHash.h"

namespace {

constexpr bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "-", "0".."9", ":", "A".."Z", "_", "a".."z"
constexpr bool isNameByte(uint8_t c)
{
    return isLetter(c) || (c >= '0' && c <= ':') || c == '-' || c == '_';
}

constexpr bool isIllegalTagByte(uint8_t c)
{
    return (c >= 1 && c <= 8) || c == 11 || c == 12 || c == 14 || c == 31 || c == 127;
}

constexpr bool isConversionByte(uint8_t c)
{
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// Bytes that leave a value's or a name's state as it is and only join its buffer. In a quoted
// value: anything but control and conversion bytes, "&", "<", ">" (and the closing quote, tested
// apart). In an unquoted value: the same without white space and quotes. In a name: name bytes.
struct RunTables {
    bool quoted[256];
    bool unquoted[256];
    bool name[256];
    constexpr RunTables() : quoted(), unquoted(), name()
    {
        for (int k = 0; k < 256; ++k) {
            uint8_t c = uint8_t(k);
            quoted[k] = c != 0 && c != '&' && c != '<' && c != '>' && c != 127 && !isConversionByte(c) && !isIllegalTagByte(c);
            unquoted[k] = quoted[k] && c > 32 && c != '"' && c != '\'';
            name[k] = isNameByte(c);
        }
    }
};
constexpr RunTables kRuns;

} // namespace

void TCustomTagParser::resetPendingAttribute()
{
    m_nameBuf.clear();
    m_valueBuf.clear();
    m_attr.Hash = 0;
    m_attr.IsQuoted = m_attr.IsEvent = m_attr.IsBoolean = m_attr.HasASP = false;
    m_attr.QuoteCount = 0;
}

void TCustomTagParser::takePendingName()
{
    TAttributeElement& attr = m_attr;
    attr.Name.swap(m_nameBuf); // the buffers are emptied afterwards; swapping keeps both capacities
    attr.Hash = HashStringCI(attr.Name);
    if (attr.Hash == HASH_ID && equalFolded(attr.Name, "id"))
        m_tag.HasID = true;
    else if (attr.Hash == HASH_CLASS && equalFolded(attr.Name, "class"))
        m_tag.HasClass = true;
    if (attr.IsEvent)
        m_tag.HasEvent = true;
}

void TCustomTagParser::emitPair()
{
    if (m_nameBuf.empty() || m_valueBuf.empty())
        return; // both buffers keep their bytes
    takePendingName();
    TAttributeElement& attr = m_attr;
    attr.Value.swap(m_valueBuf);
    attr.IsBoolean = false;
    attr.Length = int(attr.IsQuoted ? m_i + 1 - size_t(attr.Start) : m_i - size_t(attr.Start));
    setRowColumn(attr, size_t(attr.Start));
    if (Elements.contains(etAttribute))
        DoAttribute();
    addAttributeLine(attr.Name, &attr.Value);
    resetPendingAttribute();
}

void TCustomTagParser::emitBoolean()
{
    if (m_nameBuf.empty())
        return;
    takePendingName();
    TAttributeElement& attr = m_attr;
    attr.IsBoolean = true;
    attr.Value.clear();
    attr.Length = int(attr.Name.size());
    setRowColumn(attr, size_t(attr.Start));
    if (Elements.contains(etAttribute))
        DoAttribute();
    addAttributeLine(attr.Name, nullptr);
    m_tag.HasBoolean = true;
    resetPendingAttribute();
}

// At the end of the tag: a pair when a value was read, otherwise the name alone as a boolean
// (so "<input disabled >" and "<option selected=>" keep their attribute).
void TCustomTagParser::emitPending()
{
    if (!m_valueBuf.empty())
        emitPair();
    else
        emitBoolean();
}

// The reader's state for one tag.
struct TCustomTagParser::AttributeScan {
    TagStates state = stTagName;
    TagStates before = stTagName; // the state before the current byte
    TagStates returnTo = stTagName; // where stAmpersand goes back to
    TagStates aspReturn = stTagName; // the state a "<%" block interrupted
    char quote = 0;
    bool strip = false;
    bool translate = false;
};

void TCustomTagParser::readAttributes(size_t lt)
{
    scanAttributes(lt);
    sortAttributeLines();
}

void TCustomTagParser::scanAttributes(size_t lt)
{
    TTagElement& tag = m_tag;
    TAttributeElement& attr = m_attr;
    clearAttributeLines();
    tag.HasEvent = tag.HasID = tag.HasClass = false;
    resetPendingAttribute();

    size_t& i = m_i;
    i = skipWhite(i);
    if (i < m_n && m_buf[i] == '/') {
        tag.ElementType = etXHTMLTag;
        i = skipWhite(i + 1);
        return;
    }
    // Up to the first name, but never past the end of the tag.
    while (i < m_n && !isLetter(uint8_t(m_buf[i])) && m_buf[i] != '_' && m_buf[i] != '>' && m_buf[i] != '<')
        ++i;
    attr.Start = int(i);
    attr.ParentTagIndex = m_tagCount + 1;
    attr.PreviousTagHash = tag.PreviousTagHash;
    AttributeScan scan;
    scan.strip = ComplexFilters.contains(cfStripQuotes);
    scan.translate = ComplexFilters.contains(cfTranslateEntities);

    for (; i < m_n; ++i) {
        if (!copyPlainRun(scan))
            break; // the run reached the end of the input
        const uint8_t c = uint8_t(m_buf[i]);
        scan.before = scan.state;
        scan.returnTo = scan.state;
        changeAttributeState(scan, c);
        if (actOnAttributeState(scan, c, lt))
            return;
    }
    // The end of the input: the pending attribute is dropped.
}

// Runs of bytes that change nothing but the buffer they go to are copied at once. Returns false
// when the run reached the end of the input.
bool TCustomTagParser::copyPlainRun(AttributeScan& scan)
{
    size_t& i = m_i;
    TAttributeElement& attr = m_attr;
    if (scan.state == stInQuotes || scan.state == stValue) {
        size_t j = i;
        if (scan.state == stInQuotes) {
            while (j < m_n && kRuns.quoted[uint8_t(m_buf[j])] && m_buf[j] != scan.quote)
                ++j;
        } else {
            while (j < m_n && kRuns.unquoted[uint8_t(m_buf[j])])
                ++j;
        }
        if (j > i) {
            m_valueBuf.append(m_buf + i, j - i);
            i = j;
            if (i >= m_n)
                return false;
        }
    } else if (scan.state == stName) {
        size_t j = i;
        while (j < m_n && kRuns.name[uint8_t(m_buf[j])])
            ++j;
        if (j > i) {
            m_nameBuf.append(m_buf + i, j - i);
            if (m_nameBuf.size() >= 2 && asciiLower(uint8_t(m_nameBuf[0])) == 'o' && asciiLower(uint8_t(m_nameBuf[1])) == 'n')
                attr.IsEvent = true;
            i = j;
            if (i >= m_n)
                return false;
        }
    }
    return true;
}

// Table A: the state changes by the byte.
void TCustomTagParser::changeAttributeState(AttributeScan& scan, uint8_t c)
{
    TTagElement& tag = m_tag;
    TAttributeElement& attr = m_attr;
    size_t& i = m_i;
    if (c == 0 || (c >= 15 && c <= 30)) {
        // no change
    } else if (isIllegalTagByte(c)) {
        reportError(erTagIllegalCharacter, i, 1);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // A TAB is white space like the others (inside quotes it stays part of the value).
        switch (scan.state) {
        case stTagName: scan.state = stWhiteAfterTagName; break;
        case stAfterAttribute: scan.state = stWhiteAfterAttribute; break;
        case stName: scan.state = stEndOfName; break;
        case stEndOfName: scan.state = stWhiteAfterName; break;
        case stEqual: scan.state = stWhiteAfterEqual; break;
        case stValue: scan.state = stEndOfAttribute; break;
        case stXHTMLMarker: scan.state = stWhiteAfterXHTML; break;
        default: break;
        }
    } else if (c == '"' || c == '\'') {
        switch (scan.state) {
        case stEndOfQuotedAttribute:
        case stEmptyQuotePair:
        case stAfterAttribute:
        case stInASP:
            break;
        case stInQuotes:
            if (char(c) == scan.quote) {
                if (i == m_quoteOpen + 1) {
                    scan.state = stEmptyQuotePair;
                } else {
                    scan.state = stEndOfQuotedAttribute;
                    ++attr.QuoteCount;
                }
            }
            break;
        default:
            scan.state = stStartOfQuotedAttribute;
            attr.IsQuoted = true;
            ++attr.QuoteCount;
            scan.quote = char(c);
            m_quoteOpen = i;
            break;
        }
    } else if (c == '&') {
        if (scan.state == stInQuotes || scan.state == stValue) {
            scan.state = stAmpersand;
        } else if (scan.state == stEqual || scan.state == stWhiteAfterEqual) {
            scan.state = stAmpersand; // an unquoted value may begin with "&"
            scan.returnTo = stValue;
        }
    } else if (c == '/') {
        if (scan.state == stEqual || scan.state == stWhiteAfterEqual)
            scan.state = stValue;
        else if (scan.state != stInQuotes && scan.state != stValue && scan.state != stInASP)
            scan.state = stXHTMLMarker;
    } else if (c == '<') {
        if (i + 1 < m_n && m_buf[i + 1] == '%') {
            if (scan.state != stInASP)
                scan.aspReturn = scan.state;
            scan.state = stInASP;
            attr.HasASP = true;
            tag.HasASP = true;
        } else if (scan.state != stInQuotes) {
            scan.state = scan.state == stName ? stEndOfTag : stAbnormalEndOfTag;
        }
    } else if (c == '=') {
        if (scan.state != stValue && scan.state != stInQuotes && scan.state != stInASP)
            scan.state = stEqual;
    } else if (c == '>') {
        if (scan.state == stInQuotes) {
            if (i > 0 && m_buf[i - 1] == '/')
                scan.state = stEndOfTag;
        } else if (scan.state == stInASP) {
            if (m_buf[i - 1] == '%')
                scan.state = stEndOfASP;
        } else {
            scan.state = stEndOfTag;
        }
    } else {
        if (isConversionByte(c))
            reportError(erTagConversion, i, 1); // reported; read as any other byte
        switch (scan.state) {
        case stTagName:
        case stAfterAttribute:
        case stWhiteAfterAttribute:
        case stWhiteAfterTagName:
        case stXHTMLMarker:
        case stWhiteAfterXHTML:
            if (isLetter(c) || c == '_') {
                // A name left pending by junk after it (as in "a/b c") is kept as it
                // stands before the next one begins.
                if (!m_nameBuf.empty())
                    emitPending();
                scan.state = stName;
                attr.Start = int(i);
            }
            break;
        case stName:
            if (!isNameByte(c))
                scan.state = stEndOfName;
            break;
        case stEqual:
        case stWhiteAfterEqual:
            scan.state = stValue; // every byte may begin an unquoted value: href=#top keeps its "#"
            break;
        case stWhiteAfterName:
            if (isLetter(c) || c == '_') {
                scan.state = stEndOfBoolean;
                --i; // the byte is read again as the first of the next name
            }
            break;
        default:
            break;
        }
    }

}

// Table B: the new state acts. Returns true when the tag has ended.
bool TCustomTagParser::actOnAttributeState(AttributeScan& scan, uint8_t c, size_t lt)
{
    TTagElement& tag = m_tag;
    TAttributeElement& attr = m_attr;
    size_t& i = m_i;
    switch (scan.state) {
    case stEndOfTag:
    case stAbnormalEndOfTag:
        emitPending();
        if (scan.state == stAbnormalEndOfTag)
            reportError(erUnterminatedTag, lt, i - lt);
        return true; // the closing byte stays current
    case stEndOfAttribute:
        emitPair();
        scan.state = stAfterAttribute;
        break;
    case stEndOfBoolean:
        emitBoolean();
        scan.state = stAfterAttribute;
        break;
    case stStartOfQuotedAttribute:
        if (!scan.strip)
            m_valueBuf += char(c);
        scan.state = stInQuotes;
        break;
    case stEndOfQuotedAttribute:
        if (!scan.strip)
            m_valueBuf += char(c);
        emitPair();
        scan.state = stAfterAttribute;
        break;
    case stEmptyQuotePair:
        // An empty quoted value is kept as its two quote bytes, so that it is not lost.
        if (scan.strip)
            m_valueBuf.assign(2, char(c));
        else
            m_valueBuf += char(c);
        emitPair();
        scan.state = stAfterAttribute;
        break;
    case stInQuotes:
    case stValue:
    case stInASP:
        m_valueBuf += char(c);
        break;
    case stEndOfASP:
        m_valueBuf += char(c);
        if (scan.aspReturn == stInQuotes || scan.aspReturn == stStartOfQuotedAttribute) {
            scan.state = stInQuotes; // the block is part of a quoted value: its closing quote ends it
        } else {
            emitPair();
            scan.state = stEndOfAttribute;
        }
        break;
    case stName:
        if (isNameByte(c)) {
            m_nameBuf += char(c);
            if (m_nameBuf.size() == 2 && asciiLower(uint8_t(m_nameBuf[0])) == 'o' && asciiLower(uint8_t(m_nameBuf[1])) == 'n')
                attr.IsEvent = true;
        } else {
            scan.state = stEndOfName;
            m_nameEnd = i;
            scan.state = stWhiteAfterName;
        }
        break;
    case stEndOfName:
        m_nameEnd = i;
        scan.state = stWhiteAfterName;
        break;
    case stAmpersand: {
        size_t used = scan.translate ? readCharacterReference(m_buf + i, m_n - i, m_valueBuf) : 0;
        if (used)
            i += used - 1;
        else
            m_valueBuf += '&';
        scan.state = scan.returnTo;
        break;
    }
    case stXHTMLMarker:
        if (scan.before != stName)
            tag.ElementType = etXHTMLTag;
        break;
    case stWhiteAfterEqual:
        reportError(erAttributeCharAfterEqual, i, 1);
        break;
    default:
        break;
    }
    return false;
}
