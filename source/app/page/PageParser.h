#pragma once
// PageParser reads one page (a download or a stored revision): it decides what kind of document
// the text is, prepares it, runs the tag tokenizer over it and keeps the result as a list of page
// nodes, with the page's title, the charset in effect, whether it has its own base element, the
// links to follow and the two service-page values. The writers that turn the node list back into
// a page (the text list for the differ, the highlighted HTML page, feeds rendered as HTML) are
// operations of the same object.
//
// Texts are UTF-8: the caller converts a download before parseText (see PageCharset.h) and names
// the charset it is in as the encoding. Everything the parser needs from the settings (script
// keywords, follow-link options, page types, the service-page test) is handed in through the
// setters; the parser reads no global state.
//
// Page texts are kept as HTML text (numeric references decoded to characters, "<", ">" and a
// bare "&" escaped, other references as the page wrote them), so written pages show what the
// author wrote and only the differ's marks are markup inside a text. Data blocks are written
// only as the same blocks a browser reads, boolean attributes bare, and the change marks always
// in closed pairs. Nodes stay valid until the next
// parseText or the end of the parser.
//
// A parser and its nodes belong to the thread that uses it; it takes no locks. The writers may
// change the node list (removed script contents), so one parser is never rendered by two threads.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/page/TQNCommon.h"

enum TPageType { ptHTML = 0, ptATOM = 1, ptRSS = 2, ptRDF = 3, ptXML = 4, ptUnknown = 5 };

// What the tokenizer reports, in the form the parser's handlers take it. The views are valid
// only during the call.
struct PageTagEvent {
    std::string_view tag; // the name as written; an end tag keeps its leading "/"
    TElementType elementType = etSimpleTag;
    int column = 0, row = 0, start = 0, length = 0;
    // The tokenizer read no attribute in the tag (as in an XHTML tag "<x/>").
    bool bareXhtml = true;
};

struct PageAttributeEvent {
    std::string_view name;
    std::string_view value;
    bool isBoolean = false, isEvent = false, isQuoted = false;
    int column = 0, row = 0, start = 0, length = 0;
};

struct PageTextEvent {
    std::string_view text;
    bool isAllWhite = false;
    int column = 0, row = 0, start = 0;
};

struct PageDataEvent {
    std::string_view data;
    TElementType elementType = etComment;
    int column = 0, row = 0, start = 0, length = 0;
};

struct PageEndEvent {
    int dataLength = 0;
    std::string_view dataRemaining;
};

// The texts of a parse as lines for the differ, one per text node in order. A line is a view of
// the page the caller kept for the parse (see takeTextLines) or of `packed`, which lines hold as
// long as this object, wherever it is moved.
struct PageTextLines {
    std::vector<std::string_view> lines;
    std::unique_ptr<char[]> packed;
};

class PageParser {
public:
    using StringList = std::vector<std::string>;
    // The nodes in document order; they belong to the parser and live until the next parse.
    using NodeList = TQNNodeList;

    PageParser();
    ~PageParser();
    PageParser(const PageParser&) = delete;
    PageParser& operator=(const PageParser&) = delete;

    // Settings; they stay as set across parses.
    void setShowRemovedText(bool on) { showRemovedText = on; }
    void setRemoveJavascriptAll(bool on) { removeJavascriptAll = on; }
    void setRemoveJavascriptByKeyword(bool on) { removeJavascriptByKeyword = on; }
    // One keyword per line; lower-cased. An empty line matches nothing.
    void setJavascriptKeywords(const std::string& lines);
    void setFollowLinks(int mode) { followLinks = mode; }
    int getFollowLinks() const { return followLinks; }
    void setFollowLinksMaxDepth(int depth) { follow_links_max_depth = depth; }
    void setFollowLinksCurrDepth(int depth) { follow_links_curr_depth = depth; }
    // Copies the list; null removes it.
    void setFollowLinksWhitelist(const StringList* patterns);
    void setFollowLinksBlacklist(const StringList* patterns);
    // The preference `follow_links_page_types`: extensions separated by single spaces, "/" for
    // links without one. Starts as the preference's default.
    void setFollowLinksPageTypes(const std::string& types) { m_pageTypes = types; }
    // Keeps only the text nodes: enough for the text page of a revision that is compared but not
    // written (the last read revision). The writers then see no tags or data.
    void setTextOnly(bool on) { m_textOnly = on; }
    // How many of the U+FFFD characters of the next text stand for zero bytes of a page of a text
    // type (padding, a NUL in a value): the test for a binary file does not count them.
    void setZeroCharacters(size_t count) { m_zeroCharacters = count; }
    // Off for a text taken as text already (a stored revision): it is not tested for a binary file.
    void setBinaryTest(bool on) { m_binaryTest = on; }
    // Tells whether a URL is one of the maker's service pages; none means no page is.
    void setServicePageTest(std::function<bool(const std::string&)> test) { m_isServicePage = std::move(test); }

    // Parses `text` (UTF-8) of the page at `url`; `encoding` is the charset the text is in
    // ("utf-8" after conversion), or empty to take one from a meta element. False for an empty
    // text or a binary one (NUL bytes, undecodable UTF-8 or U+FFFD characters, less those that
    // stand for zero bytes of a text; see setZeroCharacters); the node list is empty then.
    bool parseText(const std::string& text, const std::string& url, const std::string& encoding);
    // The same for a text that stays alive and unchanged until the next parse or the end of the
    // parser: the page texts that read as the page wrote them are kept as views of it, not
    // copied.
    bool parseKeptText(const std::string& text, const std::string& url, const std::string& encoding);
    // A temporary does not stay alive.
    bool parseKeptText(std::string&& text, const std::string& url, const std::string& encoding) = delete;

    // Tokenizes a piece of markup (an entry body of a feed) as it stands, with no document
    // handling: no wrapping, no charset, no links. The nodes replace those of the last parse.
    void parseMarkupFragment(const std::string& markup);

    // Results of the last parse.
    void getLinks(StringList* destination) const;
    bool canShowRemovedText() const { return showRemovedTextSupported; }
    // At most 160 characters (never a split UTF-8 character), trimmed.
    std::string getTitle() const;
    int getLintwellId() const { return lintwellId; }
    int getLintwellSched() const { return lintwellSched; }
    std::string getCharset() const { return forcedEncoding; }
    int getChangeCount() const { return changeCount; }
    bool isServicePage() const { return servicePage; }
    bool getShowRemovedText() const { return showRemovedText; }
    const NodeList& nodes() const { return parsed; }
    const std::string& getDocumentRoot() const { return documentRoot; }
    const std::string& getServerRoot() const { return serverRoot; }

    // Writers. Each appends to `list` (one entry per text node, per page or per line of markup)
    // and returns false only after an out-of-memory failure, when the list holds one error line.
    // saveFileType: 0 raw page, 1 text page, 2 page by type; anything else warns and writes raw.
    bool getNewPage(StringList& list, int saveFileType);
    bool getTextPage(StringList& list);
    // The texts getTextPage hands out, taken out of their nodes, which are left empty (the
    // parser's own copies are freed): for a parse that is read for its texts only and never
    // written. With `viewsOfKeptPage`, after parseKeptText, the texts read in place stay views of
    // the caller's page, which must then outlive the lines; all others are copied into one block.
    void takeTextLines(PageTextLines& out, bool viewsOfKeptPage);
    bool getRawPage(StringList& list);
    TPageType detectPageType();
    bool getPageByType(StringList& list);
    bool getATOMToHTML(StringList& list);
    bool getRSSToHTML(StringList& list);
    bool getRDFToHTML(StringList& list);
    bool getXMLToHTML(StringList& list);

    // Writes the differ's result (one line per text node handed out by getTextPage) back into
    // the nodes: a differing line marks its node changed and, in show-removed-text mode,
    // becomes its text.
    bool updateText(StringList& lines);
    // The same from the lines the differ rewrote alone: the index of a line among the texts
    // getTextPage hands out and its new text, in the order of their indexes. The edits are
    // taken over: what is not kept is freed on return.
    using TextEdits = std::vector<std::pair<int, std::string>>;
    bool updateText(TextEdits edits);
    void clearParsedContent();

    // Entity conversion of page texts (the tokenizer's conversion, in place).
    static bool XHtmlToHtml(std::string& text);
    static bool translateEntities(std::string& text);

    // Followed links.
    std::string addServerIfRelativeLink(const std::string& link);
    bool checkIfShouldMonitorLink(const std::string& pageServerRoot, const std::string& pageDocumentRoot,
                                  const std::string& link);

    // Tokenizer events; public so that the tokenizer glue and tests can deliver them.
    void ParserOnTag(const PageTagEvent& tagEvent);
    void ParserOnAttribute(const PageAttributeEvent& attribute);
    void ParserOnText(const PageTextEvent& textEvent);
    void ParserOnData(const PageDataEvent& dataEvent);
    void ParserOnTitle(const PageTextEvent& textEvent);
    void ParserOnParseEnd(const PageEndEvent& endState);

private:
    void AddTagObject(const PageTagEvent& tagEvent, const std::string& lowerName);
    void AddAttributeObject(const PageAttributeEvent& attribute);
    bool AddTextObject(std::string text, const PageTextEvent& position);
    // A text node whose line the differ rewrote into `line`: marked changed and, in
    // show-removed-text mode, showing the line, which it takes over.
    void takeChangedLine(TQNText& text, std::string&& line);
    bool parseSource(const std::string& text, const std::string& url, const std::string& encoding, bool kept);
    // A text of a node: a view of the kept page where it reads the same there at `start`, else a
    // copy of the parser's own.
    TQNTextRef keepText(std::string&& text, int start);
    void AddDataObject(const PageDataEvent& dataEvent);
    void handleMetaAttributes(TQNTag& tag);
    void handleMetaRefresh(TQNAttribute& content);
    void handleAnchor(const TQNTag& tag);
    void setupTagParser();
    void setRoots(const std::string& url);
    // Runs the tokenizer over the prepared text, delivering its events to the handlers above.
    void runTokenizer(std::string_view text);
    std::string relativeToFolder(const std::string& link) const;

    struct Tokenizer; // the tokenizer and its glue, made on first use
    struct TokenizerDeleter {
        void operator()(Tokenizer* tokenizer) const;
    };
    std::unique_ptr<Tokenizer, TokenizerDeleter> parser;
    // The attributes read for the tag that has not arrived yet, built in place: the tag takes
    // the list over when it arrives, so that a tag holding millions of attributes is neither
    // moved while it grows nor kept twice at full size.
    TQNAttributeList m_pendingAttributes;
    void clearPendingAttributes() { m_pendingAttributes.clear(); }
    // Tag and attribute names: copied into blocks that never move, each name a view into them, and a name
    // that one of the last few tags had again is shared with it (a page repeats few names).
    TQNName storeName(std::string_view name);
    void clearNames();
    std::vector<std::unique_ptr<char[]>> m_nameBlocks;
    size_t m_nameBlockUsed = 0; // bytes taken in the last block
    size_t m_nameBlockSize = 0; // its size
    std::array<TQNName, 64> m_recentNames{};
    // The nodes themselves, kept by kind in blocks rather than one allocation each.
    std::deque<TQNText> m_textNodes;
    std::deque<TQNTag> m_tagNodes;
    std::deque<TQNData> m_dataNodes;
    NodeList parsed{m_textNodes, m_tagNodes, m_dataNodes};
    // The texts of text nodes that the page does not hold as they are (and the texts written
    // back by updateText), kept here in blocks that never move.
    std::deque<std::string> m_ownedTexts;
    // The text the tokenizer read, when the caller keeps it alive (parseKeptText), and its
    // prepared form when the parser made one.
    std::string_view m_keptSource;
    std::string m_preparedSource;
    StringList scriptKeywords;
    StringList links;
    std::string forcedEncoding;
    std::string m_pageUrl; // the URL of the last parse, against which links are resolved
    std::string documentRoot;
    std::string serverRoot;
    std::string documentRootNoProtocol;
    std::string xmlEncoding;
    int changeCount = 0;
    int lintwellId = 0;
    int lintwellSched = 0;
    bool servicePage = false;
    bool showRemovedText = false;
    bool showRemovedTextSupported = true;
    std::string title;
    bool inCode = false;
    bool inPre = false;
    bool inLink = false;
    bool hasBaseHref = false;
    std::string headInsert;
    bool removeJavascriptAll = false;
    bool removeJavascriptByKeyword = false;
    int followLinks = 0;
    int follow_links_max_depth = 0;
    int follow_links_curr_depth = 0;
    std::optional<StringList> follow_links_whitelist;
    std::optional<StringList> follow_links_blacklist;
    std::string m_pageTypes = "/ .htm .html .php .php3 .shtm .shtml .xml .cfm .asp .aspx .jsp .xhtml";
    std::function<bool(const std::string&)> m_isServicePage;
    bool m_textOnly = false;
    size_t m_zeroCharacters = 0; // setZeroCharacters
    bool m_binaryTest = true;
    size_t m_sourceSize = 0; // bytes of the last parsed text, to size the written page

    friend class FeedRenderer;
    friend class RawPageWriter;
};
