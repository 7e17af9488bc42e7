#pragma once
// TCustomTagParser: an event-driven tokenizer for HTML, XHTML, RSS, Atom, RDF and other XML text.
// It walks a byte text once and reports tags with their attributes, end tags, text runs, data
// blocks (comments, DOCTYPE, CDATA, script and style contents, server blocks, processing
// instructions) and syntax errors through events. It builds no tree; malformed input never stops
// it, and every byte ends in some element, an error report or the end state.
//
// The text is UTF-8 (or any ASCII-compatible 8-bit text); references are decoded to UTF-8 and no
// multi-byte character is ever split between two events. A byte 0 ends the text. Items of any
// length (attribute values, names) are kept whole: their size is bounded by the input, whose size
// is bounded by MaxContentSize.
//
// Threads: one object serves one thread at a time; events run on the parsing thread, inside the
// parse. Separate objects share only constant tables.
//
// Errors: input errors ("The string is empty", ...) are thrown as EParseException, or, when an
// OnException handler is set, handed to it and followed by an EParseAbort. Once a parse started,
// OnParseEnd fires in every case.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/TagElements.h"

// The silent abort: unwinds to the caller without a message box.
class EParseAbort : public std::runtime_error {
public:
    explicit EParseAbort(const std::string& what = "Operation aborted") : std::runtime_error(what) {}
};

// The tokenizer's input errors.
class EParseException : public EParseAbort {
public:
    explicit EParseException(const std::string& what) : EParseAbort(what) {}
};

class TCustomTagParser {
public:
    // Longest text buffer: a longer text run arrives as several text events.
    static constexpr size_t TextBufferLimit = 0x1FFFC - 1; // 131,067 bytes

    TCustomTagParser();
    virtual ~TCustomTagParser();
    TCustomTagParser(const TCustomTagParser&) = delete;
    TCustomTagParser& operator=(const TCustomTagParser&) = delete;

    // ---- settings
    TElementTypes Elements{etComplexTag, etEndTag, etSimpleTag, etText, etXHTMLTag};
    TErrorTypes Errors;
    TTextFilters TextFilters;
    TComplexFilters ComplexFilters{cfParseAttributes, cfStripQuotes};
    bool DoMessages = false;
    bool VirtualMode = false;
    int ParserID = 0;
    std::vector<std::string> Content; // source of ParseContent
    std::string Version;
    // Inputs above this size are refused with "The stream is too large".
    size_t MaxContentSize = size_t(1) << 30;
    // Whether a tag keeps its attributes as lines in TTagElement::Attributes (what TagHasAttribute
    // and TagHasAttributeAndValue read). A user that takes every attribute from OnAttribute turns
    // it off and saves a copy of each; TagAttributeCount still counts them.
    bool KeepAttributeLines = true;

    // ---- read-only state
    int ContentSize() const { return m_contentSize; }
    TContentType ContentType() const { return m_contentType; }
    int DeadSpaceCount() const { return m_deadSpaceCount; }
    int DeadSpaceSize() const { return m_deadSpaceSize; }
    bool Parsing() const { return m_parsing; }
    const std::string& FileName() const { return m_fileName; }
    // The copy of the end state kept from the last parse.
    const TEndState& LastEndState() const { return m_keptEndState; }

    // ---- events
    using TNotifyEvent = std::function<void(TCustomTagParser& sender)>;
    TNotifyEvent OnParseStart, OnTagEnter, OnTextEnter, OnTextExit, OnDataEnter, OnDataExit,
        OnAttributeEnter, OnAttributeExit;
    std::function<void(TCustomTagParser&, TContentType, bool& Abort)> OnLoadParser;
    std::function<void(TCustomTagParser&, const std::string& Name, uint32_t Hash, int ID, bool& ParseAttributes)> OnTagName;
    std::function<void(TCustomTagParser&, TTagElement& Tag)> OnTagExit;
    std::function<void(TCustomTagParser&, TTagElement& Tag, bool& Abort)> OnTag;
    std::function<void(TCustomTagParser&, TTextElement& Title, bool& Abort)> OnTitle;
    std::function<void(TCustomTagParser&, TTextElement& Text, bool& Abort)> OnText;
    std::function<void(TCustomTagParser&, TDataElement& Data, bool& Abort)> OnData;
    std::function<void(TCustomTagParser&, TAttributeElement& Attribute, bool& Abort)> OnAttribute;
    std::function<void(TCustomTagParser&, TErrorElement& Error, bool& Abort)> OnError;
    std::function<void(TCustomTagParser&, const std::string& ExceptionMessage, bool& Abort)> OnException;
    std::function<void(TCustomTagParser&, int Percent, int ByteCount, bool& Abort)> OnPercent;
    std::function<void(TCustomTagParser&, TEndState& EndState)> OnParseEnd;
    // Called by YieldToProcess: the program's way of keeping its windows painted during a long
    // parse on the user-interface thread. Unset on worker threads.
    std::function<void()> OnYield;

    // ---- entry points: each runs one whole parse on the calling thread
    // Parses the bytes of `text` in place; the text must outlive the call.
    void ParseString(std::string_view text);
    void ParseFile(const std::string& fileName);
    void ParseStream(std::istream* stream);
    void ParsePointer(const char* buffer, int count);
    void ParseWideString(const std::u16string& text);
    void ParseContent();
    void Stop() { m_stop = true; }

    // Content sniffing from the first four bytes.
    static TContentType CheckBytes(const char* data, size_t size);
    // The same over a stream's first four bytes; the stream's position is restored.
    static TContentType CheckStream(std::istream& stream);

    void PushElements() { m_savedElements = Elements; }
    void PopElements() { Elements = m_savedElements; }
    void PushErrors() { m_savedErrors = Errors; }
    void PopErrors() { Errors = m_savedErrors; }
    void PushComplexFilters() { m_savedComplexFilters = ComplexFilters; }
    void PopComplexFilters() { ComplexFilters = m_savedComplexFilters; }
    void PushTextFilters() { m_savedTextFilters = TextFilters; }
    void PopTextFilters() { TextFilters = m_savedTextFilters; }
    void PushAllSettings();
    void PopAllSettings();

    static bool IsAllWhite(std::string_view text);
    // How many attributes the current tag holds, repeats included, whether or not their lines
    // are kept (KeepAttributeLines).
    size_t TagAttributeCount() const { return m_tagAttributeCount; }
    // Whether the current tag's Attributes hold that name (compared without regard to case).
    bool TagHasAttribute(std::string_view name) const;
    // The same, and its value equals `value` exactly.
    bool TagHasAttributeAndValue(std::string_view name, std::string_view value) const;
    // The list as one line: lines joined by a space, other control bytes removed.
    static std::string FlattenAttributes(const std::vector<std::string>& list);
    void YieldToProcess();

    // The element objects (valid inside an event; reused afterwards).
    TTagElement& TagElement() { return m_tag; }
    TTextElement& TextElement() { return m_text; }
    TAttributeElement& AttributeElement() { return m_attr; }

protected:
    virtual void DoParseStart();
    virtual void DoDataEnter();
    virtual void DoData();
    virtual void DoDataExit();
    virtual void DoTagEnter();
    virtual void DoTagName(bool& parseAttributes);
    virtual void DoTag();
    virtual void DoTagExit();
    virtual void DoTextEnter();
    virtual void DoText();
    virtual void DoTextExit();
    virtual void DoTitle();
    virtual void DoAttributeEnter();
    virtual void DoAttribute();
    virtual void DoAttributeExit();
    virtual void DoParseEnd();
    virtual void DoError();
    virtual void DoException(const std::string& message);
    virtual void DoPercent();

private:
    // Entry helpers (TagTokenizer.cpp)
    [[noreturn]] void raiseInputError(const std::string& message);
    void parseBytes(const char* data, size_t size);
    void parseOwnedSource(TContentType type);
    void resetForParse();

    // Scanning (TagScanner.cpp)
    void mainLoop();
    void readMarkup();
    void readText();
    void readTextUnfiltered(size_t start);
    void readTextFiltered(size_t start);
    void deliverText(size_t start, size_t rawEnd);
    void readTag(size_t lt, size_t first);
    void readRawAttributes(size_t lt);
    void deliverTag(size_t lt);
    void readEndTag(size_t lt, size_t slash);
    void readBang(size_t lt, size_t bang);
    void readDocType(size_t lt, size_t from);
    void readUntilPair(size_t lt, size_t from, char before, TElementType kind);
    void readUnknown(size_t lt, size_t first);
    void readRawContents();
    void deliverData(size_t start, size_t length, TElementType kind);
    void reportError(TErrorType type, size_t start, size_t length);
    void setRowColumn(TBaseElement& element, size_t offset);
    void openElement(size_t start, TElementType kind);
    void closeElement() { m_elementOpen = false; }
    size_t skipWhite(size_t i) const;

    // Attribute reading (AttributeReader.cpp)
    struct AttributeScan;
    void readAttributes(size_t lt);
    void scanAttributes(size_t lt);
    // Sorts the attribute lines (cfSortAttributes) once the tag is read, dropping repeats.
    void sortAttributeLines();
    bool copyPlainRun(AttributeScan& scan);
    void changeAttributeState(AttributeScan& scan, uint8_t c);
    bool actOnAttributeState(AttributeScan& scan, uint8_t c, size_t lt);
    // Moves the pending name into the attribute and notes id, class and event names on the tag.
    void takePendingName();
    void emitPair();
    void emitBoolean();
    void emitPending();
    // Notes one attribute of the current tag, as the line "name=value", or the bare name of a
    // boolean attribute (value null).
    void addAttributeLine(std::string_view name, const std::string* value);
    void clearAttributeLines()
    {
        m_tag.Attributes.clear();
        m_tagAttributeCount = 0;
        m_attrParentSet = false;
    }
    void resetPendingAttribute();

    // Input
    const char* m_buf = nullptr;
    size_t m_n = 0; // bytes up to the end or the first byte 0
    size_t m_i = 0; // cursor
    int m_contentSize = 0;
    TContentType m_contentType = ctUnknown;
    std::string m_source; // converted stream input
    std::string m_fileName;

    // Row and column, counted lazily up to m_rcPos (exclusive).
    size_t m_rcPos = 0;
    int m_rcRow = 1;
    size_t m_rcLineStart = 0;

    bool m_stop = false;
    bool m_parsing = false;
    bool m_errorReporting = false;
    bool m_docTypeSeen = false;
    bool m_inPre = false;
    bool m_elementOpen = false;
    size_t m_elementStart = 0;
    TElementType m_elementKind = etUndefined;
    uint32_t m_rawHash = 0;
    size_t m_nextPercent = 100;

    int m_deadSpaceCount = 0;
    int m_deadSpaceSize = 0;
    int m_tagCount = 0;
    int m_textCount = 0;
    int m_dataCount = 0;
    int m_attrCount = 0;
    size_t m_tagAttributeCount = 0;
    bool m_attrParentSet = false; // m_attr's parent tag is the current tag's
    // Counts of texts delivered and tags read, and the counts at which the "Previous" copies
    // were last taken: each copy is made once per new text or tag, not once per element.
    uint64_t m_textSerial = 0;
    uint64_t m_tagSerial = 0;
    uint64_t m_tagPreviousTextSerial = 0;
    uint64_t m_textPreviousTagSerial = 0;
    int m_docIndex = 0;

    // Work buffers (grow as needed; reused across elements and parses).
    std::string m_textBuf;
    std::string m_nameBuf;
    std::string m_valueBuf;

    // Attribute reader state of the pending attribute.
    size_t m_nameEnd = 0;
    size_t m_quoteOpen = 0;

    TTagElement m_tag;
    TTextElement m_text;
    TDataElement m_data;
    TAttributeElement m_attr;
    TErrorElement m_error;
    TEndState m_endState;
    TEndState m_keptEndState;

    TElementTypes m_savedElements;
    TErrorTypes m_savedErrors;
    TTextFilters m_savedTextFilters;
    TComplexFilters m_savedComplexFilters;
};

// The tokenizer as the rest of the program creates it.
class TATagParser final : public TCustomTagParser {
};
