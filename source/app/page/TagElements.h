#pragma once
// The kinds, error types, settings and element objects of the tag tokenizer (TagTokenizer.h).
// Element objects belong to the tokenizer, which fills one object of each class, hands it to an
// event and reuses it for the next element of its kind: a handler that keeps anything copies it.
//
// Positions (`Start`) are 0-based byte offsets into the parsed text, `Length` counts bytes with
// the delimiters; `Row` and `Column` are 1-based and give where the element begins. A line feed,
// or a carriage return not followed by one, begins a new row and stands in its column 0.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum TElementType : uint8_t {
    etASPBlock, etAttribute, etCDATA, etComment, etComplexTag, etCustomTag, etDocType, etEndTag,
    etError, etPercent, etPHP, etSimpleTag, etScript, etStyle, etTagName, etText, etUndefined,
    etUnknown, etXHTMLTag,
};

enum TErrorType : uint8_t {
    erTagIllegalCharacter, erTagConversion, erTagEmpty, erAttributeCharAfterEqual,
    erAttributeFirstNameChar, erEndTagCharBefore, erEndTagCharAfter, erEndTagEmpty,
    erTextIllegalChar, erTextConversion, erComment, erCommentEmpty, erDocType, erDocTypeNotFirst,
    erDupClose, erDupOpen, erNoDocType, erUndefined, erUnterminatedComment, erUnterminatedDocType,
    erUnterminatedEndTag, erUnterminatedStyle, erUnterminatedTag, erUnterminatedUnknown,
};

enum TTextFilter : uint8_t { tfTranslateEntities, tfNormalizeText, tfPreviousText, tfAllowWhiteSpace };

enum TComplexFilter : uint8_t { cfParseAttributes, cfSortAttributes, cfTranslateEntities, cfStripQuotes };

enum TContentType : uint8_t {
    ctANSI, ctUTF8, ctUTF16LE, ctUTF16LE_NO_BOM, ctWideString, ctExecutable, ctBinary, ctUnknown,
};

// The states of the attribute reader.
enum TagStates : uint8_t {
    stTagName, stEndOfTag, stAbnormalEndOfTag, stEndOfAttribute, stEndOfBoolean,
    stStartOfQuotedAttribute, stEndOfQuotedAttribute, stInQuotes, stEmptyQuotePair,
    stAfterAttribute, stName, stEndOfName, stEqual, stValue, stAmpersand, stTab, stConversion,
    stXHTMLMarker, stEndOfQuotedValue, stASP, stInASP, stEndOfASP, stWhiteAfterAttribute,
    stWhiteAfterXHTML, stWhiteAfterTagName, stWhiteAfterName, stWhiteAfterValue,
    stWhiteAfterEqual, stEndTag, stIllegalBeforeEndTag, stIllegalAfterEndTag, stStartOfEndTag,
    stEndOfEndTag, stAbnormalEndOfEndTag,
};

// A set of enumeration values, one bit per ordinal.
template <typename E>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            m_bits |= bit(v);
    }
    constexpr bool contains(E v) const { return (m_bits & bit(v)) != 0; }
    constexpr EnumSet& add(E v) { m_bits |= bit(v); return *this; }
    constexpr EnumSet& remove(E v) { m_bits &= ~bit(v); return *this; }
    constexpr bool empty() const { return m_bits == 0; }
    constexpr uint64_t bits() const { return m_bits; }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    static constexpr uint64_t bit(E v) { return uint64_t(1) << unsigned(v); }
    uint64_t m_bits = 0;
};

using TElementTypes = EnumSet<TElementType>;
using TErrorTypes = EnumSet<TErrorType>;
using TTextFilters = EnumSet<TTextFilter>;
using TComplexFilters = EnumSet<TComplexFilter>;

class TBaseElement {
public:
    int Column = 0;
    int Row = 0;
    int MemStart = -1;
    int MemLength = 0;
    int Start = -1;
    int Length = 0;
    int Index = 0;
    int DocIndex = 0;
    int ParserID = 0;
    TElementType PreviousElement = etUndefined;

    void Clear() { *this = TBaseElement(); }
};

class TTagElement : public TBaseElement {
public:
    std::string Tag; // the name as written; an end tag's name keeps its leading "/"
    uint32_t Hash = 0; // HashStringCI of the name (letters and digits only for an end tag)
    TElementType ElementType = etUndefined;
    std::vector<std::string> Attributes; // "name=value" lines and bare names
    std::string RawAttributes;
    bool HasBoolean = false;
    bool HasASP = false;
    bool HasClass = false;
    bool HasEvent = false;
    bool HasID = false;
    std::string PreviousTag;
    std::string PreviousText;
    uint32_t PreviousTagHash = 0;

    void Assign(const TTagElement& other) { *this = other; }
    void Clear() { *this = TTagElement(); }
};

class TTextElement : public TBaseElement {
public:
    std::string Text;
    bool IsAllWhite = false;
    std::string PreviousText;
    std::string PreviousTag;
    uint32_t PreviousTagHash = 0xFFFFFFFFu;
    TElementType PreviousTagType = etUndefined;

    void Assign(const TTextElement& other) { *this = other; }
    void Clear() { *this = TTextElement(); }
};

class TDataElement : public TBaseElement {
public:
    std::string Data; // the whole block, delimiters included
    TElementType ElementType = etUndefined;

    void Assign(const TDataElement& other) { *this = other; }
    void Clear() { *this = TDataElement(); }
};

class TAttributeElement : public TBaseElement {
public:
    std::string Name;
    std::string Value;
    uint32_t Hash = 0; // HashStringCI of the name
    bool IsBoolean = false;
    bool IsEvent = false;
    bool IsQuoted = false;
    bool HasASP = false;
    int QuoteCount = 0;
    std::string ParentTag;
    uint32_t ParentTagHash = 0; // HashString (case-sensitive) of the parent tag's name
    int ParentTagIndex = -1;
    uint32_t PreviousTagHash = 0;

    void Assign(const TAttributeElement& other) { *this = other; }
    void Clear() { *this = TAttributeElement(); }
};

class TErrorElement : public TBaseElement {
public:
    TErrorType ErrorType = erUndefined;
    std::string ErrorString; // left empty by the tokenizer; see GetErrorName

    void Assign(const TErrorElement& other) { *this = other; }
    void Clear() { *this = TErrorElement(); }
};

// What was left when a parse ended.
class TEndState {
public:
    int DataLength = 0; // bytes of the element unfinished at the end, 0 when none
    std::string DataRemaining; // its raw bytes
    TElementType ElementType = etUndefined; // its kind
    int ParserID = 0;
    int Position = 0; // 1-based position where the last element began

    void Assign(const TEndState& other) { *this = other; }
    void Clear() { *this = TEndState(); }
};

// The enumeration value's name as spelled above ("etComment", "erDupClose").
std::string_view GetElementName(TElementType type);
std::string_view GetErrorName(TErrorType type);
