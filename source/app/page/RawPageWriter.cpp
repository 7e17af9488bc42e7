#include "app/page/RawPageWriter.h"

#include <algorithm>

#include "app/page/PageMarkup.h"
#include "app/page/PageParser.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

using namespace pagemarkup;

void replaceBaseMarkers(std::string& text, const std::vector<size_t>& positions, std::string_view insert)
{
    if (positions.empty())
        return;
    const size_t marker = kBaseMarker.size();
    const size_t count = positions.size();
    char* p = text.data();
    if (insert.size() <= marker) {
        // Shrinking: each piece moves left, so a pass from the front never overwrites text
        // still to be moved.
        size_t to = positions.front();
        for (size_t i = 0; i < count; ++i) {
            std::char_traits<char>::copy(p + to, insert.data(), insert.size());
            to += insert.size();
            const size_t from = positions[i] + marker;
            const size_t end = i + 1 < count ? positions[i + 1] : text.size();
            std::char_traits<char>::move(p + to, p + from, end - from);
            to += end - from;
        }
        text.resize(to);
        return;
    }
    // Growing: the text is lengthened once and the pieces are moved right from the back.
    const size_t grow = insert.size() - marker;
    size_t end = text.size();
    text.resize(end + count * grow);
    p = text.data();
    for (size_t i = count; i-- > 0;) {
        const size_t from = positions[i] + marker;
        std::char_traits<char>::move(p + from + (i + 1) * grow, p + from, end - from);
        std::char_traits<char>::copy(p + positions[i] + i * grow, insert.data(), insert.size());
        end = positions[i];
    }
}

RawPageWriter::RawPageWriter(PageParser& parser)
    : m_parser(parser)
    , m_base(baseElement(parser.documentRoot))
    , m_charsetDecl(parser.forcedEncoding.empty() ? std::string() : charsetDeclaration(parser.forcedEncoding))
{
}

std::string RawPageWriter::write()
{
    const PageParser::NodeList& nodes = m_parser.parsed;
    void* self = &m_parser;
    m_out.reserve(m_parser.m_sourceSize + m_parser.m_sourceSize / 8 + 32768);
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: cnt=%d", self, static_cast<int>(nodes.size()));
    NextTextCursor nextText(nodes);
    for (size_t i = 0; i < nodes.size(); ++i) {
        TQNCommon* node = nodes[i];
        if (!node)
            continue;
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: === Handling object %d", self, static_cast<int>(i));
        // A run ends before a node that is followed by unchanged text.
        if (m_handlingChange && node->kind != TQNKind::Text && nextText.after(i) < nodes.size()
            && !static_cast<const TQNText&>(*nodes[nextText.after(i)]).changed)
            closeRun();
        if (node->kind == TQNKind::Tag)
            onTag(static_cast<TQNTag&>(*node));
        else if (node->kind == TQNKind::Text)
            onText(static_cast<const TQNText&>(*node));
        else if (node->kind == TQNKind::Data)
            onData(static_cast<TQNData&>(*node));
    }
    return finish();
}

void RawPageWriter::closeRun()
{
    m_handlingChange = false;
    if (!m_parser.showRemovedText)
        m_out += kRunClosing;
}

void RawPageWriter::putMarker()
{
    m_markers.push_back(m_out.size());
    m_out += kBaseMarker;
    m_baseInserted = true;
}

void RawPageWriter::insertFakeHead()
{
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Adding fake HEAD section (it's missing)",
             static_cast<void*>(&m_parser));
    m_parser.headInsert = "<HEAD>" + m_base + m_charsetDecl + "</HEAD>";
    putMarker();
}

void RawPageWriter::onTag(TQNTag& tag)
{
    void* self = &m_parser;
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: tag: %.*s", self, static_cast<int>(tag.tag.size()), tag.tag.data());
    const std::string lowerName(trimWhite(toLowerAscii(tag.tag)));
    const std::string_view n = lowerName; // compared as a view: lengths first
    if (m_handlingChange && !isRunTag(n)) {
        debugLog(DBG_PARSER,
                 "PageParser::getRawPage [%p]: Handling change, but tag is not one allowed within a changed section - "
                 "setting handling_change to false",
                 self);
        closeRun();
    }
    if (n == "body") {
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: BODY found", self);
        if ((m_htmlFound || m_xmlFound) && !m_baseInserted)
            insertFakeHead();
    } else if (n == "/head") {
        if (!m_charsetDecl.empty() && !containsText(m_keptText, "charset=")) {
            m_out += m_charsetDecl;
            m_charsetWritten = true;
        }
        if (!m_baseInserted) {
            m_parser.headInsert = m_base;
            putMarker();
        }
        m_headOpen = false;
    }
    std::string tagText;
    appendTagText(tagText, tag, QuoteRule::AsPage, m_parser.removeJavascriptAll);
    // The marker element is ours: a page's own HRWICK tags would pass for change marks.
    bool writeTag = n != "hrwick" && n != "/hrwick";
    if (n == "style" || n == "/style")
        m_inStyle = n == "style";
    // A mark inside these would be shown as text (in the window caption for a title).
    m_inTextOnly = n == "title" || n == "textarea" || n == "option";
    if (n == "script" || n == "/script")
        writeTag = onScriptTag(tag, lowerName, tagText);
    if (writeTag)
        m_out += tagText;
    if (n == "head") {
        if (!m_baseInserted) {
            debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Adding BASE HREF to head: %s", self, m_base.c_str());
            m_parser.headInsert = m_base;
            putMarker();
        }
        m_headOpen = true;
    } else if (n == "html") {
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: HTML tag found", self);
        m_htmlFound = true;
    } else if (n == "?xml") {
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: XML tag found", self);
        m_xmlFound = true;
    } else if (n != "style" && n != "/style" && m_htmlFound && !m_baseInserted) {
        insertFakeHead();
    }
}

bool RawPageWriter::onScriptTag(TQNTag& tag, const std::string& name, const std::string& tagText)
{
    if (name == "script") {
        // The start tag waits for the end tag: the script goes out whole or as the comment.
        m_inScript = true;
        m_scriptText = tagText;
        if (m_parser.removeJavascriptAll)
            m_removeScript = true;
        if (!m_removeScript && clearScriptSourcesByKeyword(tag, m_parser.scriptKeywords))
            m_removeScript = true;
        return false;
    }
    bool writeTag = true;
    if (!m_inScript) {
        // A stray end tag: nothing to write back (the last script was already written).
        writeTag = !m_parser.removeJavascriptAll;
    } else if (m_removeScript) {
        writeTag = false;
        m_out += kScriptRemoved;
    } else {
        appendScriptElement(m_out, m_scriptText);
    }
    m_inScript = false;
    m_removeScript = false;
    m_scriptText.clear();
    return writeTag;
}

void RawPageWriter::onText(const TQNText& text)
{
    void* self = &m_parser;
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Text object, starting with [%.*s]", self,
             static_cast<int>(std::min<size_t>(text.text.size(), 8000)), text.text.data());
    if (m_inTextOnly) {
        if (m_handlingChange)
            closeRun();
        appendTextWithoutMarks(m_out, text.text);
        return;
    }
    if (!m_handlingChange && text.changed) {
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Text has changed, setting handling_change to true", self);
        m_handlingChange = true;
        ++m_parser.changeCount;
        if (!m_parser.showRemovedText)
            m_out += kRunOpening;
    } else if (m_handlingChange && !text.changed) {
        debugLog(DBG_PARSER,
                 "PageParser::getRawPage [%p]: Handling change, but this text has not changed - setting "
                 "handling_change to false",
                 self);
        closeRun();
    }
    if (m_parser.showRemovedText)
        appendEscapedMarkedText(m_out, text.text);
    else
        appendEscapedText(m_out, text.text);
}

void RawPageWriter::onData(TQNData& data)
{
    void* self = &m_parser;
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: data object", self);
    if (m_inScript
        && (m_parser.removeJavascriptAll
            || (m_parser.removeJavascriptByKeyword
                && containsKeyword(toLowerAscii(data.text), m_parser.scriptKeywords)))) {
        data.text.clear();
        m_removeScript = true;
    }
    // A head script that reaches for the head element would meet our base first: the marker
    // moves to the next place that inserts one.
    if (m_headOpen && m_inScript && m_baseInserted && containsText(data.text, "('head')[0]")) {
        replaceBaseMarkers(m_out, m_markers, "");
        m_markers.clear();
        m_keptText = m_out;
        m_baseInserted = false;
    }
    if (m_handlingChange) {
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Handling change - setting handling_change to false", self);
        closeRun();
    }
    if (!m_inScript) {
        // The raw rest of an element the page never finished is shown, not obeyed.
        if (data.start == -1)
            appendEscapedText(m_out, data.text);
        else
            appendDataBlock(m_out, data.text, m_inStyle && data.elementType == etStyle);
    } else if (!m_removeScript) {
        m_scriptText += data.text;
    }
}

std::string RawPageWriter::finish()
{
    // A page that ends inside a changed run (a fragment) still closes its marker.
    if (m_handlingChange)
        closeRun();
    if (m_out.empty())
        return {};
    std::string styles(kChangedStyle);
    styles += kRemovedStyle;
    std::string insert;
    if (m_parser.hasBaseHref) {
        // The page keeps its own base; the charset it is written in is still declared.
        insert = (m_charsetWritten ? std::string() : m_charsetDecl) + styles;
    } else {
        m_parser.headInsert += styles;
        insert = m_parser.headInsert;
    }
    replaceBaseMarkers(m_out, m_markers, insert);
    return std::move(m_out);
}
