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

// A byte that leaves a quoted (or unquoted) value's state as it is and only joins the value:
// not a control or conversion byte, quote, "&", "<" or ">", nor white space outside quotes.
constexpr bool isValueRunByte(uint8_t c, bool quoted, char quote)
{
    if (c == '&' || c == '<' || c == '>' || c == 127 || isConversionByte(c) || isIllegalTagByte(c))
        return false;
    if (quoted)
        return c != uint8_t(quote);
    return c > 32 && c != '"' && c != '\'';
}

bool equalsFolded(const std::string& s, std::string_view lower)
{
    if (s.size() != lower.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k)
        if (asciiLower(uint8_t(s[k])) != uint8_t(lower[k]))
            return false;
    return true;
}

} // namespace

void TCustomTagParser::resetPendingAttribute()
{
    m_nameBuf.clear();
    m_valueBuf.clear();
    m_attr.Hash = 0;
    m_attr.IsQuoted = m_attr.IsEvent = m_attr.IsBoolean = m_attr.HasASP = false;
    m_attr.QuoteCount = 0;
}

void TCustomTagParser::emitPair()
{
    if (m_nameBuf.empty() || m_valueBuf.empty())
        return; // both buffers keep their bytes
    TAttributeElement& attr = m_attr;
    attr.Name = m_nameBuf;
    attr.Hash = HashStringCI(attr.Name);
    if (attr.Hash == HASH_ID && equalsFolded(attr.Name, "id"))
        m_tag.HasID = true;
    else if (attr.Hash == HASH_CLASS && equalsFolded(attr.Name, "class"))
        m_tag.HasClass = true;
    if (attr.IsEvent)
        m_tag.HasEvent = true;
    attr.Value = m_valueBuf;
    attr.IsBoolean = false;
    attr.Length = int(attr.IsQuoted ? m_i + 1 - size_t(attr.Start) : m_i - size_t(attr.Start));
    setRowColumn(attr, size_t(attr.Start));
    if (Elements.contains(etAttribute))
        DoAttribute();
    addAttributeLine(attr.Name + "=" + attr.Value);
    resetPendingAttribute();
}

void TCustomTagParser::emitBoolean()
{
    if (m_nameBuf.empty())
        return;
    TAttributeElement& attr = m_attr;
    attr.Name = m_nameBuf;
    attr.Hash = HashStringCI(attr.Name);
    if (attr.Hash == HASH_ID && equalsFolded(attr.Name, "id"))
        m_tag.HasID = true;
    else if (attr.Hash == HASH_CLASS && equalsFolded(attr.Name, "class"))
        m_tag.HasClass = true;
    if (attr.IsEvent)
        m_tag.HasEvent = true;
    attr.IsBoolean = true;
    attr.Value.clear();
    attr.Length = int(m_nameBuf.size());
    setRowColumn(attr, size_t(attr.Start));
    if (Elements.contains(etAttribute))
        DoAttribute();
    addAttributeLine(attr.Name);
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

void TCustomTagParser::readAttributes(size_t lt)
{
    TTagElement& tag = m_tag;
    TAttributeElement& attr = m_attr;
    const bool strip = ComplexFilters.contains(cfStripQuotes);
    const bool translate = ComplexFilters.contains(cfTranslateEntities);
    tag.Attributes.clear();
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
    TagStates state = stTagName;
    TagStates aspReturn = stTagName; // the state a "<%" block interrupted
    char quote = 0;

    for (; i < m_n; ++i) {
        // Runs of bytes that change nothing but the buffer they go to are copied at once.
        if (state == stInQuotes || state == stValue) {
            size_t j = i;
            const char q = state == stInQuotes ? quote : 0;
            while (j < m_n && isValueRunByte(uint8_t(m_buf[j]), state == stInQuotes, q))
                ++j;
            if (j > i) {
                m_valueBuf.append(m_buf + i, j - i);
                i = j;
                if (i >= m_n)
                    break;
            }
        } else if (state == stName) {
            size_t j = i;
            while (j < m_n && isNameByte(uint8_t(m_buf[j])))
                ++j;
            if (j > i) {
                m_nameBuf.append(m_buf + i, j - i);
                if (m_nameBuf.size() >= 2 && asciiLower(uint8_t(m_nameBuf[0])) == 'o' && asciiLower(uint8_t(m_nameBuf[1])) == 'n')
                    attr.IsEvent = true;
                i = j;
                if (i >= m_n)
                    break;
            }
        }
        const uint8_t c = uint8_t(m_buf[i]);
        const TagStates before = state;
        TagStates returnTo = before; // where stAmpersand goes back to

        // ---- Table A: the state changes by the byte
        if (c == 0 || (c >= 15 && c <= 30)) {
            // no change
        } else if (isIllegalTagByte(c)) {
            reportError(erTagIllegalCharacter, i, 1);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A TAB is white space like the others (inside quotes it stays part of the value).
            switch (state) {
            case stTagName: state = stWhiteAfterTagName; break;
            case stAfterAttribute: state = stWhiteAfterAttribute; break;
            case stName: state = stEndOfName; break;
            case stEndOfName: state = stWhiteAfterName; break;
            case stEqual: state = stWhiteAfterEqual; break;
            case stValue: state = stEndOfAttribute; break;
            case stXHTMLMarker: state = stWhiteAfterXHTML; break;
            default: break;
            }
        } else if (c == '"' || c == '\'') {
            switch (state) {
            case stEndOfQuotedAttribute:
            case stEmptyQuotePair:
            case stAfterAttribute:
            case stInASP:
                break;
            case stInQuotes:
                if (char(c) == quote) {
                    if (i == m_quoteOpen + 1) {
                        state = stEmptyQuotePair;
                    } else {
                        state = stEndOfQuotedAttribute;
                        ++attr.QuoteCount;
                    }
                }
                break;
            default:
                state = stStartOfQuotedAttribute;
                attr.IsQuoted = true;
                ++attr.QuoteCount;
                quote = char(c);
                m_quoteOpen = i;
                break;
            }
        } else if (c == '&') {
            if (state == stInQuotes || state == stValue) {
                state = stAmpersand;
            } else if (state == stEqual || state == stWhiteAfterEqual) {
                state = stAmpersand; // an unquoted value may begin with "&"
                returnTo = stValue;
            }
        } else if (c == '/') {
            if (state == stEqual || state == stWhiteAfterEqual)
                state = stValue;
            else if (state != stInQuotes && state != stValue && state != stInASP)
                state = stXHTMLMarker;
        } else if (c == '<') {
            if (i + 1 < m_n && m_buf[i + 1] == '%') {
                if (state != stInASP)
                    aspReturn = state;
                state = stInASP;
                attr.HasASP = true;
                tag.HasASP = true;
            } else if (state != stInQuotes) {
                state = state == stName ? stEndOfTag : stAbnormalEndOfTag;
            }
        } else if (c == '=') {
            if (state != stValue && state != stInQuotes && state != stInASP)
                state = stEqual;
        } else if (c == '>') {
            if (state == stInQuotes) {
                if (i > 0 && m_buf[i - 1] == '/')
                    state = stEndOfTag;
            } else if (state == stInASP) {
                if (m_buf[i - 1] == '%')
                    state = stEndOfASP;
            } else {
                state = stEndOfTag;
            }
        } else {
            if (isConversionByte(c))
                reportError(erTagConversion, i, 1); // reported; read as any other byte
            switch (state) {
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
                    state = stName;
                    attr.Start = int(i);
                }
                break;
            case stName:
                if (!isNameByte(c))
                    state = stEndOfName;
                break;
            case stEqual:
            case stWhiteAfterEqual:
                state = stValue; // every byte may begin an unquoted value: href=#top keeps its "#"
                break;
            case stWhiteAfterName:
                if (isLetter(c) || c == '_') {
                    state = stEndOfBoolean;
                    --i; // the byte is read again as the first of the next name
                }
                break;
            default:
                break;
            }
        }

        // ---- Table B: the new state acts
        switch (state) {
        case stEndOfTag:
        case stAbnormalEndOfTag:
            emitPending();
            if (state == stAbnormalEndOfTag)
                reportError(erUnterminatedTag, lt, i - lt);
            return; // the closing byte stays current
        case stEndOfAttribute:
            emitPair();
            state = stAfterAttribute;
            break;
        case stEndOfBoolean:
            emitBoolean();
            state = stAfterAttribute;
            break;
        case stStartOfQuotedAttribute:
            if (!strip)
                m_valueBuf += char(c);
            state = stInQuotes;
            break;
        case stEndOfQuotedAttribute:
            if (!strip)
                m_valueBuf += char(c);
            emitPair();
            state = stAfterAttribute;
            break;
        case stEmptyQuotePair:
            // An empty quoted value is kept as its two quote bytes, so that it is not lost.
            if (strip)
                m_valueBuf.assign(2, char(c));
            else
                m_valueBuf += char(c);
            emitPair();
            state = stAfterAttribute;
            break;
        case stInQuotes:
        case stValue:
        case stInASP:
            m_valueBuf += char(c);
            break;
        case stEndOfASP:
            m_valueBuf += char(c);
            if (aspReturn == stInQuotes || aspReturn == stStartOfQuotedAttribute) {
                state = stInQuotes; // the block is part of a quoted value: its closing quote ends it
            } else {
                emitPair();
                state = stEndOfAttribute;
            }
            break;
        case stName:
            if (isNameByte(c)) {
                m_nameBuf += char(c);
                if (m_nameBuf.size() == 2 && asciiLower(uint8_t(m_nameBuf[0])) == 'o' && asciiLower(uint8_t(m_nameBuf[1])) == 'n')
                    attr.IsEvent = true;
            } else {
                state = stEndOfName;
                m_nameEnd = i;
                state = stWhiteAfterName;
            }
            break;
        case stEndOfName:
            m_nameEnd = i;
            state = stWhiteAfterName;
            break;
        case stAmpersand: {
            size_t used = translate ? readCharacterReference(m_buf + i, m_n - i, m_valueBuf) : 0;
            if (used)
                i += used - 1;
            else
                m_valueBuf += '&';
            state = returnTo;
            break;
        }
        case stXHTMLMarker:
            if (before != stName)
                tag.ElementType = etXHTMLTag;
            break;
        case stWhiteAfterEqual:
            reportError(erAttributeCharAfterEqual, i, 1);
            break;
        default:
            break;
        }
    }
    // The end of the input: the pending attribute is dropped.
}
