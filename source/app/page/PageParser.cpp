/*
 * Turns a page text into a node list and later writes the differ's changed lines back into it. A
 * parse derives the roots from the URL, clears the previous result, looks for document markers,
 * prepares the text where needed and hands it to the tokenizer, whose events build the nodes.
 * Names and texts in the nodes may be views into blocks the parser owns or into the kept page, so
 * nodes and storage are cleared together. The updateText calls come after a parse and match lines
 * to nodes purely by counting diffable text nodes in document order.
 */
#include "app/page/PageParser.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/page/EntityConversion.h"
#include "app/page/PageCharset.h"
#include "app/page/PageMarkup.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"


namespace {

// The first four flags make a page count as markup; body matters only when none of them is set and
// no doctype is found, where it decides between wrapping the text as markup and escaping it as
// plain text.
struct DocumentMarkers {
    bool xml = false;
    bool rss = false;
    bool html = false;
    bool rdf = false;
    bool body = false;
};

// The markers of the document kinds, found case-sensitively in one pass over the "<" bytes
// (one search per marker would scan a large page a dozen times).
DocumentMarkers findDocumentMarkers(const std::string& text)
{
    DocumentMarkers found;
    // Compare stops at the end of the text, so a marker cut off there is simply unequal. Markers
    // match as prefixes in the listed spellings alone: "<HTML lang" counts, "<Html" does not.
    auto at = [&](size_t pos, std::string_view marker) { return text.compare(pos, marker.size(), marker) == 0; };
    for (size_t pos = text.find('<'); pos != std::string::npos; pos = text.find('<', pos + 1)) {
        // A "<" that is the last byte has no character after it to switch on.
        if (pos + 1 >= text.size())
            break;
        switch (text[pos + 1]) {
        case '?':
            found.xml = found.xml || at(pos, "<?xml") || at(pos, "<?XML");
            break;
        case 'r':
            found.rss = found.rss || at(pos, "<rss");
            found.rdf = found.rdf || at(pos, "<rdf:rdf") || at(pos, "<rdf:RDF");
            break;
        case 'R':
            found.rss = found.rss || at(pos, "<RSS");
            found.rdf = found.rdf || at(pos, "<RDF:RDF");
            break;
        case 'h':
        case 'H':
            found.html = found.html || at(pos, "<html") || at(pos, "<HTML");
            break;
        case 'b':
        case 'B':
            found.body = found.body || at(pos, "<body") || at(pos, "<BODY");
            break;
        default:
            break;
        }
    }
    return found;
}

// Tries offsets 0 to positions - 1. With 9, the part may follow up to eight other bytes, such as a
// few line breaks, and is still found; at offset 9 it is not.
bool startsAtOneOf(const std::string& text, std::string_view part, size_t positions)
{
    for (size_t pos = 0; pos < positions && pos < text.size(); ++pos) {
        if (text.compare(pos, part.size(), part) == 0)
            return true;
    }
    return false;
}

const char* yesNo(bool flag)
{
    return flag ? "Yes" : "No";
}

} // namespace

PageParser::PageParser()
{
    debugLog(DBG_PARSER, "PageParser::PageParser: Allocated at %p", static_cast<void*>(this));
}

PageParser::~PageParser()
{
    debugLog(DBG_PARSER, "PageParser::PageParser: Deallocating at %p", static_cast<void*>(this));
    clearParsedContent();
    debugLog(DBG_PARSER, "PageParser::PageParser: Deallocation DONE. %p", static_cast<void*>(this));
}

void PageParser::setJavascriptKeywords(const std::string& lines)
{
    scriptKeywords.clear();
    const std::string lower = toLowerAscii(lines);
    size_t from = 0;
    // The "<=" lets one more round run when the text ends in a line break: "a\n" has size 2, gives
    // "a", then an empty line at offset 2, which the last step removes. An empty text leaves a
    // single empty entry, which matches nothing.
    while (from <= lower.size()) {
        size_t end = lower.find('\n', from);
        if (end == std::string::npos)
            end = lower.size();
        std::string line = lower.substr(from, end - from);
        // Lines ending in "\r\n" would otherwise keep the "\r" in the keyword, which would then
        // hardly match any script text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        scriptKeywords.push_back(std::move(line));
        from = end + 1;
    }
    // A text ending in a line break has no line after it.
    if (!lower.empty() && lower.back() == '\n')
        scriptKeywords.pop_back();
}

// A pointer to an empty list still leaves a list set, which differs from the null case, where the
// optional holds nothing.
void PageParser::setFollowLinksWhitelist(const StringList* patterns)
{
    follow_links_whitelist.reset();
    if (patterns)
        follow_links_whitelist = *patterns;
}

void PageParser::setFollowLinksBlacklist(const StringList* patterns)
{
    follow_links_blacklist.reset();
    if (patterns)
        follow_links_blacklist = *patterns;
}

void PageParser::getLinks(StringList* destination) const
{
    if (!destination) {
        debugLog(DBG_PARSER, "PageParser::getLinks: No destination list");
        return;
    }
    debugLog(DBG_PARSER, "PageParser::getLinks: Assigning %d links", static_cast<int>(links.size()));
    *destination = links;
}

std::string PageParser::getTitle() const
{
    // The title is shown as plain text (the window caption, the site list): no change marks,
    // references decoded.
    std::string plain;
    pagemarkup::appendTextWithoutMarks(plain, title);
    // Marks are taken out before references are decoded, so that an escaped "&lt;" in the title
    // cannot turn into part of a mark. Cutting after decoding makes a reference count as the
    // character it stands for, and trimming last can leave fewer than 160.
    return std::string(trimWhite(pagemarkup::utf8Prefix(decodeCharacterReferences(plain), 160)));
}

// Longer names are stored as a 4-byte length followed by the bytes, and the returned name refers
// to that record, so it is valid until clearNames. The table of recent names saves copies but does
// not guarantee uniqueness: a name pushed out of its slot by another is stored again when it
// returns.
TQNName PageParser::storeName(std::string_view name)
{
    if (name.empty())
        return TQNName();
    if (name.size() <= TQNName::kInline)
        return TQNName::inlined(name);
    // A name longer than 4 GiB cannot occur: the tokenizer reads at most 1 GiB.
    const auto size = static_cast<uint32_t>(name.size());
    // Starting from the length and reading at most 16 bytes keeps the cost fixed for very long
    // names. Names that collide are told apart by the full comparison below.
    uint32_t hash = size;
    for (char c : name.substr(0, 16))
        hash = hash * 31 + static_cast<unsigned char>(c);
    TQNName& recent = m_recentNames[hash % m_recentNames.size()];
    if (recent == name)
        return recent;
    // The record size is rounded up to an even number: a name of 41 bytes needs 4 + 41 + 1 = 46,
    // one of 40 bytes gives 45, which becomes 44.
    constexpr size_t kBlockSize = 64 * 1024;
    // Names start at even offsets of blocks that begin at even addresses.
    const size_t needed = (sizeof size + size + 1) & ~size_t(1);
    char* at = nullptr;
    // Both counters are 0 before the first name, so this also allocates the first block.
    if (needed > m_nameBlockSize - m_nameBlockUsed) {
        // A long name gets a block of its own; the last block stays open for the short ones.
        const size_t blockSize = std::max(kBlockSize, needed);
        auto block = std::make_unique<char[]>(blockSize);
        at = block.get();
        // The counters describe the last block, so a block for a record over 16 KiB goes in before
        // it and leaves them alone. The insertion moves the owning pointers, not the characters,
        // and names already handed out stay valid. With no block yet, the long name's block
        // becomes the last one itself.
        if (needed > kBlockSize / 4 && !m_nameBlocks.empty()) {
            m_nameBlocks.insert(m_nameBlocks.end() - 1, std::move(block));
        } else {
            m_nameBlocks.push_back(std::move(block));
            m_nameBlockSize = blockSize;
            m_nameBlockUsed = needed;
        }
    } else {
        at = m_nameBlocks.back().get() + m_nameBlockUsed;
        m_nameBlockUsed += needed;
    }
    // The address is only sure to be even, not a multiple of four, so the length is copied
    // bytewise instead of being assigned through an integer pointer.
    std::memcpy(at, &size, sizeof size);
    std::memcpy(at + sizeof size, name.data(), size);
    recent = TQNName::fromStore(at);
    return recent;
}

// The recent names refer into the blocks and must be reset with them; otherwise the next storeName
// would compare against freed memory.
void PageParser::clearNames()
{
    m_nameBlocks.clear();
    m_nameBlockUsed = m_nameBlockSize = 0;
    m_recentNames.fill(TQNName());
}

// Ends the life of every node, name and text view of the last parse. The node containers go first,
// then what they refer to; the kept source is dropped as well because it may be a view of the
// prepared text released next.
void PageParser::clearParsedContent()
{
    parsed.clear();
    clearPendingAttributes();
    m_textNodes.clear();
    m_tagNodes.clear();
    m_dataNodes.clear();
    m_ownedTexts.clear();
    m_keptSource = {};
    m_preparedSource.clear();
    m_preparedSource.shrink_to_fit();
    clearNames();
}

void PageParser::setupTagParser()
{
    clearParsedContent();
    lintwellId = 0;
    lintwellSched = 0;
    servicePage = false;
    hasBaseHref = false;
    headInsert.clear();
    title.clear();
}

void PageParser::setRoots(const std::string& url)
{
    documentRoot = url;
    serverRoot = url;
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Finding page and server root",
             static_cast<void*>(this));
    const std::string rest = replaceAll(replaceAll(url, "http://", ""), "https://", "");
    // A URL with nothing after its host has no slash left here and serves as both roots unchanged.
    // Otherwise the document root is the page's folder and the server root is derived from that.
    if (rest.find_first_of("/\\") != std::string::npos) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Specific page is being checked.",
                 static_cast<void*>(this));
        documentRoot = getDocumentFolder(url);
        // The "::" is needed because the member getServerRoot, which takes no argument, hides the
        // free function.
        serverRoot = ::getServerRoot(documentRoot);
    }
    // One trailing slash is dropped, from the document root only; the server root was computed
    // before this and keeps its form.
    if (!documentRoot.empty() && (documentRoot.back() == '/' || documentRoot.back() == '\\'))
        documentRoot.pop_back();
    documentRootNoProtocol = replaceAll(replaceAll(documentRoot, "http://", ""), "https://", "");
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: documentRoot..........: %s",
             static_cast<void*>(this), documentRoot.c_str());
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: documentRootNoProtocol: %s",
             static_cast<void*>(this), documentRootNoProtocol.c_str());
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: serverRoot............: %s",
             static_cast<void*>(this), serverRoot.c_str());
}

bool PageParser::parseText(const std::string& text, const std::string& url, const std::string& encoding)
{
    return parseSource(text, url, encoding, false);
}

bool PageParser::parseKeptText(const std::string& text, const std::string& url, const std::string& encoding)
{
    return parseSource(text, url, encoding, true);
}

// The text may have been converted since it was read, so the bytes at `start` are compared before
// a view is used. A negative start or one past the end falls through to the copy; the range check
// also keeps substr from throwing. Copies go into a deque, whose growth at the end does not move
// the strings already referred to.
TQNTextRef PageParser::keepText(std::string&& text, int start)
{
    if (start >= 0 && static_cast<size_t>(start) <= m_keptSource.size()
        && m_keptSource.substr(static_cast<size_t>(start), text.size()) == text)
        return TQNTextRef(m_keptSource.substr(static_cast<size_t>(start), text.size()));
    return TQNTextRef(m_ownedTexts.emplace_back(std::move(text)));
}

bool PageParser::parseSource(const std::string& text, const std::string& url, const std::string& encoding, bool kept)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: BEGIN", self);
    if (text.empty()) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: END - Content is empty", self);
        return false;
    }
    forcedEncoding = encoding;
    m_pageUrl = url;
    changeCount = 0;
    inCode = inPre = inLink = false;
    setRoots(url);
    setupTagParser();
    // This has to follow setupTagParser, which resets the flag to false.
    if (m_isServicePage && m_isServicePage(url))
        servicePage = true;

    const DocumentMarkers markers = findDocumentMarkers(text);
    const bool xml = markers.xml;
    const bool rss = markers.rss;
    bool html = markers.html;
    const bool rdf = markers.rdf;
    if (xml)
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Found <?xml", self);
    if (rss)
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Found <rss", self);
    if (html)
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Found <html", self);
    if (rdf)
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Found <rdf:rdf", self);
    // A doctype alone makes the page markup, so one without an html tag is not wrapped or escaped
    // as plain text.
    if (startsAtOneOf(text, "<!DOCTYPE HTML", 9)) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Found <!doctype html", self);
        html = true;
    }
    if (xml || rss || rdf) {
        showRemovedText = false;
        showRemovedTextSupported = false;
    }
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: xml...................: %s", self, yesNo(xml));
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: rss...................: %s", self, yesNo(rss));
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: rdf...................: %s", self, yesNo(rdf));
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: html..................: %s", self, yesNo(html));

    // What the tokenizer reads: the text itself where it needs no change, so that a large page
    // is not held twice while it is parsed.
    // A prepared text of a kept parse is kept by the parser, so that its texts can be read in place.
    std::string localPrepared;
    std::string& prepared = kept ? m_preparedSource : localPrepared;
    std::string_view source;
    if (xml || rss || html || rdf) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: XML or HTML document", self);
        // An ampersand escaped several times over ends as one "&amp;". A page with neither form
        // is read as it stands, so that it is not held twice.
        if (text.find("&amp;amp;") == std::string::npos && text.find("&apos;") == std::string::npos) {
            source = text;
        } else {
            prepared = replaceAll(replaceAll(text, "&amp;amp;", "&amp;"), "&apos;", "'");
            source = prepared;
        }
        // Moves the start of the view past leading spaces without copying the text; line breaks
        // and tabs stay.
        const size_t first = source.find_first_not_of(' ');
        source.remove_prefix(first == std::string::npos ? source.size() : first);
    } else {
        debugLog(DBG_PARSER,
                 "PageParser::parseText(text,url,enc) [%p]: Apparently not XML or HTML document (indicator tag not found)",
                 self);
        const bool hasBody = markers.body;
        if (hasBody) {
            debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: BODY tag found, apparently missing HTML tag",
                     self);
        } else if (m_binaryTest) {
            debugLog(DBG_PARSER,
                     "PageParser::parseText(text,url,enc) [%p]: BODY tag not found, checking if this is a binary file",
                     self);
            // A U+FFFD that stands for a zero byte of a text is one odd character of a text.
            const size_t zeros = std::min(m_zeroCharacters, countReplacementCharacters(text));
            // Taking the smaller of the announced and the present count keeps a stale or too large
            // announcement from hiding other bad bytes. If 30 are counted and 25 of them stand for
            // zero bytes, 5 remain and the page passes; 10 still passes, 11 does not.
            const size_t bad = countUndecodableBytes(text) - zeros;
            if (bad > 10) {
                debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Unprintable characters: %zu", self, bad);
                debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Yep, it's a binary file, return", self);
                // The nodes of the previous page are already gone, since setupTagParser ran before
                // this test.
                return false;
            }
        }
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Not a binary file either", self);
        prepared = "<HTML>" + pagemarkup::baseElement(documentRoot) + "<BODY>";
        if (hasBody) {
            prepared += replaceAll(text, "&apos;", "'");
        } else {
            // Plain text stays text: its "<" must not open elements in the written page.
            std::string body = pagemarkup::escapePlainText(text);
            // Escaping comes first, or these "<BR>" would be escaped too. Pairs are replaced
            // before single characters, so "a\r\nb" gets one break and not two, while "a\n\nb"
            // gets two.
            body = replaceAll(body, "\r\n", "<BR>");
            body = replaceAll(body, "\n\r", "<BR>");
            body = replaceAll(body, "\n", "<BR>");
            body = replaceAll(body, "\r", "<BR>");
            prepared += body;
        }
        prepared += "</BODY></HTML>";
        source = prepared;
    }

    m_sourceSize = source.size();
    // This is the same view the tokenizer reads, so text positions can be looked up in it. Without
    // `kept` it stays empty and keepText copies, because the prepared text is local and ends with
    // this call.
    if (kept)
        m_keptSource = source;
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Parsing text", self);
    // An exception ends the reading but not the result: the nodes built so far stay and the parse
    // still returns true.
    try {
        runTokenizer(source);
    } catch (const std::exception& e) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Parser threw exception! %s", self, e.what());
    } catch (...) {
        debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: Parser threw exception!", self);
    }
    // Attributes whose tag never arrived are not a node.
    clearPendingAttributes();
    debugLog(DBG_PARSER, "PageParser::parseText(text,url,enc) [%p]: END - returning true", self);
    return true;
}

// The roots, page URL and charset of the last full parse stay in effect, while title, base flag
// and nodes are reset. The kept source is empty here, so non-empty texts are copied and the markup
// need not outlive the call.
void PageParser::parseMarkupFragment(const std::string& markup)
{
    setupTagParser();
    inCode = inPre = inLink = false;
    m_sourceSize = markup.size();
    try {
        runTokenizer(markup);
    } catch (const std::exception& e) {
        debugLog(DBG_PARSER, "PageParser::parseMarkupFragment [%p]: Parser threw exception! %s",
                 static_cast<void*>(this), e.what());
    }
    clearPendingAttributes();
}

// The node is marked in either mode, but without show-removed-text it keeps its own text and the
// line is dropped. A replaced text stays in its storage until the next clear.
void PageParser::takeChangedLine(TQNText& text, std::string&& line)
{
    debugLog(DBG_PARSER, "PageParser::updateText [%p]: CHANGED [%.*s] -> [%.80s] (first 80 chars)",
             static_cast<void*>(this), static_cast<int>(std::min<size_t>(text.text.size(), 80)), text.text.data(),
             line.c_str());
    text.changed = true;
    if (showRemovedText)
        text.text = TQNTextRef(m_ownedTexts.emplace_back(std::move(line)));
}

bool PageParser::updateText(StringList& lines)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::updateText(list) [%p]: BEGIN", self);
    debugLog(DBG_PARSER, "PageParser::updateText(list) [%p]: cnt: %d", self, static_cast<int>(parsed.size()));
    try {
        size_t index = 0;
        for (const auto& node : parsed) {
            if (node->kind != TQNKind::Text)
                continue;
            auto& text = static_cast<TQNText&>(*node);
            if (!text.diffable || index >= lines.size())
                continue;
            if (text.text.view() != lines[index])
                takeChangedLine(text, std::string(lines[index]));
            ++index;
        }
    } catch (const std::bad_alloc&) {
        // The caller's list is replaced by the one error line; nodes changed before the failure
        // stay changed.
        lines.clear();
        lines.emplace_back("*** ERROR UPDATING TEXT WITH HIGHLIGHTING - OUT OF MEMORY? ***");
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::updateText(list) [%p] END", self);
    return true;
}

// Walks nodes and edits side by side, so the indexes must be strictly increasing. An edit whose
// index has already been passed, such as a duplicate, would never match and would hold back all
// edits after it.
bool PageParser::updateText(TextEdits edits)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::updateText(edits) [%p]: %d lines rewritten", self,
             static_cast<int>(edits.size()));
    try {
        auto edit = edits.begin();
        int index = 0;
        for (const auto& node : parsed) {
            if (edit == edits.end())
                break;
            if (node->kind != TQNKind::Text)
                continue;
            auto& text = static_cast<TQNText&>(*node);
            if (!text.diffable)
                continue;
            // The count advances for each diffable node, matched or not. With edits for 1 and 3,
            // node 0 is passed over, 1 is taken, 2 is passed over, 3 is taken, and the loop then
            // stops early.
            if (index++ != edit->first)
                continue;
            std::string& line = edit->second;
            ++edit;
            if (text.text.view() != line)
                takeChangedLine(text, std::move(line));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
