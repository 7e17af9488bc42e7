/*
 * Turns a parsed feed or XML document into an HTML page, appended to a StringList. The Atom, RSS
 * and RDF converters walk the parser's nodes once: tags switch flags that say which element is
 * open, text nodes fill an Entry or the body string according to those flags, and the end of an
 * entry hands both to writeEntry. Field texts are escaped on writing, whereas bodies stay markup
 * and are filtered there. xmlToHtml instead lists the document's own tags as indented text.
 * Converters also write to the parser: the feed ones set its title, and changes raise its change
 * count.
 */
#include "app/page/FeedRenderer.h"

#include <new>

#include "app/page/PageMarkup.h"
#include "app/page/PageParser.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

using namespace pagemarkup;

// What has been gathered for the entry being read. The strings are kept unescaped by this code
// until writeEntry puts them out. The body is not part of it, because the converters build it as
// markup in a string of their own. After each entry the converters assign a fresh Entry{}, so that
// no field carries over to the next one.
struct FeedRenderer::Entry {
    std::string title;
    std::string link;
    std::string author;
    std::string date;
    std::string comments;
    std::string commentCount;
    std::string enclosureUrl;
    std::string enclosureLength;
    // Set by a changed text node, such as one of the title or body, and kept until the entry is
    // replaced. It selects the "changed" classes and the marker in writeEntry.
    bool changed = false;
};

namespace {

// An entry body's text is the feed's HTML, escaped once by the feed: it becomes markup again
// (and is then filtered as markup).
std::string bodyMarkup(const std::string& text)
{
    // Works on a copy because translateEntities rewrites its argument. A text
    // "&lt;b&gt;x&lt;/b&gt;" comes out as "<b>x</b>".
    std::string markup = text;
    PageParser::translateEntities(markup);
    return markup;
}

// An entry body rewritten without anything that can run script: script elements become the
// removal comment, and every tag is written back through the attribute filter of the page
// writer, so that event handlers, srcdoc and script URLs are left out.
std::string scriptFreeMarkup(const std::string& body)
{
    // The body gets a parser of its own, so that the node list the calling converter is walking
    // stays untouched.
    PageParser fragment;
    fragment.parseMarkupFragment(body);
    std::string out;
    out.reserve(body.size());
    bool inScript = false;
    bool inStyle = false;
    for (const TQNCommon* node : fragment.nodes()) {
        if (!node)
            continue;
        if (node->kind == TQNKind::Tag) {
            const auto& tag = static_cast<const TQNTag&>(*node);
            const std::string n(trimWhite(toLowerAscii(tag.tag)));
            if (n == "script" || n == "/script") {
                // Only the start tag that opens a script writes the comment; a second start tag
                // before the end tag adds none. Everything up to "/script" is then skipped:
                // "<p>a</p><script>x</script><b>c</b>" keeps both elements with one comment
                // between them. A script without an end tag drops the rest of the body.
                if (n == "script" && !inScript)
                    out += kScriptRemoved;
                inScript = n == "script";
                continue;
            }
            // Marker tags found in a body are dropped, because HRWICK is what writeEntry puts
            // around the title of a changed entry, and a feed must not be able to set such a mark
            // itself.
            if (inScript || n == "hrwick" || n == "/hrwick")
                continue;
            // Remembered for the data block that follows. The block is passed on as style content
            // only when both this flag and the node's own elementType say so.
            if (n == "style" || n == "/style")
                inStyle = n == "style";
            appendTagText(out, tag, QuoteRule::AlwaysDouble, true);
        } else if (inScript) {
            continue;
        } else if (node->kind == TQNKind::Text) {
            appendEscapedText(out, static_cast<const TQNText&>(*node).text);
        } else if (node->kind == TQNKind::Data) {
            const auto& data = static_cast<const TQNData&>(*node);
            if (data.start == -1)
                appendEscapedText(out, data.text);
            else
                appendDataBlock(out, data.text, inStyle && data.elementType == etStyle);
        }
    }
    return out;
}

std::string escaped(std::string_view text)
{
    std::string out;
    appendEscapedText(out, text);
    return out;
}

// Entry bodies are the feed's own HTML and are written as such, except script elements and the
// marker element, which are shown as text.
std::string withoutLiveScripts(const std::string& body)
{
    // The search runs on the lower-case copy while the pieces are cut from body, which keeps the
    // page's own capitals. Both strings must therefore have the same byte positions, so
    // toLowerAscii may not change the length.
    const std::string lower = toLowerAscii(body);
    std::string out;
    out.reserve(body.size());
    size_t from = 0;
    size_t pos = lower.find('<');
    while (pos != std::string::npos) {
        // Steps over a slash, so that start and end tags are both recognised. If "<" is the last
        // byte, nameStart equals the length, a position compare still accepts.
        const size_t nameStart = (pos + 1 < lower.size() && lower[pos + 1] == '/') ? pos + 2 : pos + 1;
        // Only the "<" is replaced: "a<SCRIPT>b" becomes "a&lt;SCRIPT>b", which a browser shows as
        // text. The test looks at the first six letters alone, so a longer name that begins with
        // them is caught as well.
        if (lower.compare(nameStart, 6, "script") == 0 || lower.compare(nameStart, 6, "hrwick") == 0) {
            out.append(body, from, pos - from);
            out += "&lt;";
            from = pos + 1;
        }
        pos = lower.find('<', pos + 1);
    }
    out.append(body, from, std::string::npos);
    return out;
}

// Gives "2004-05-01 12:30:00" for both "2004-05-01T12:30:00Z" and "2004-05-01T12:30:00+02:00". The
// offset is cut off, not applied, so the time shown is the one the feed wrote. The second form is
// recognised by its length of 25, which swapping "T" for a space does not alter.
std::string atomDate(std::string text)
{
    text = replaceAll(text, "T", " ");
    text = replaceAll(text, "Z", "");
    if (text.size() == 25)
        text.erase(19, 6); // a numeric time-zone offset
    return text;
}

// Differs from atomDate in two ways: a trailing "Z" is kept, and the offset is cut only when a
// sign stands at position 19. The length test comes first, so that text[19] exists when it is
// read.
std::string rdfDate(std::string text)
{
    text = replaceAll(text, "T", " ");
    if (text.size() == 25 && (text[19] == '+' || text[19] == '-'))
        text.resize(19);
    return text;
}

// The address is escaped here but the caption is taken as HTML, so a caller must escape any feed
// text it puts into the caption, as writeEntry does with the comment count.
std::string linkPart(const std::string& href, const std::string& caption)
{
    return "<a href=\"" + escapeAttribute(href) + "\">" + caption + "</a>";
}

// A zero or negative count gives an empty string. xmlToHtml depends on this when a document has
// more end tags than start tags and its depth falls below zero.
std::string nbsp(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "&nbsp;";
    return out;
}

} // namespace

// Has to run before anything else is added to the list, since it writes the head and opens the
// body that the entries go into. The writer argument only names the calling converter in the log.
// A document without a declared encoding gets a page declared as utf-8.
void FeedRenderer::writeSkeleton(StringList& list, const char* writer) const
{
    std::string charset = m_parser.xmlEncoding;
    if (charset.empty()) {
        debugLog(DBG_PARSER, "%s: No charset, setting utf-8", writer);
        charset = "utf-8";
    }
    list.emplace_back(kDoctype);
    list.emplace_back("<HTML>");
    list.push_back("<HEAD>" + charsetDeclaration(charset) + baseElement(m_parser.documentRoot));
    list.emplace_back("</HEAD>");
    list.emplace_back("<BODY>");
    list.emplace_back(kCssPlaceholder);
    list.emplace_back("<div id=\"main\">");
}

// The heading gets the escaped title, while m_parser.title takes the text without this escaping.
void FeedRenderer::writeTitleLine(StringList& list, const std::string& feedTitle)
{
    list.push_back("<h1 id=\"blog-title\">" + escaped(feedTitle) + "</h1>");
    m_parser.title = feedTitle;
}

// Called at the first item, when entry and description hold what the channel's own elements
// supplied. The title becomes the page heading; then title, link and description are cleared,
// because an item lacking one of them would otherwise show the channel's.
void FeedRenderer::writeChannelTitle(StringList& list, Entry& entry, std::string& description)
{
    writeTitleLine(list, entry.title);
    entry.link.clear();
    description.clear();
    entry.title.clear();
}

// Writes one entry as heading, body and footer line. The fields of entry are escaped here, but
// body must already be HTML. A changed entry raises changeCount by one, however many of its text
// nodes changed, and has its title wrapped in HRWICK.
void FeedRenderer::writeEntry(StringList& list, const Entry& entry, const std::string& body)
{
    // The fallback is written in escaped form because it does not pass through escaped().
    const std::string title = entry.title.empty() ? std::string("&lt;No title&gt;") : escaped(entry.title);
    list.emplace_back("<div class=\"post\">");
    if (entry.changed) {
        list.push_back("<h3 class=\"post-title-changed\"><HRWICK>" + title + "</HRWICK></h3>");
        ++m_parser.changeCount;
        list.emplace_back("<div class=\"post-body-changed\">");
    } else {
        list.push_back("<h3 class=\"post-title\">" + title + "</h3>");
        list.emplace_back("<div class=\"post-body\">");
    }
    // The order of the two filters matters: scriptFreeMarkup has to parse real tags, so it must
    // run before withoutLiveScripts turns a "<" into text. A blank body adds no line, but its div
    // is still opened and closed.
    if (!trimWhite(body).empty())
        list.push_back(withoutLiveScripts(m_parser.removeJavascriptAll ? scriptFreeMarkup(body) : body));
    list.emplace_back("</div>");
    list.emplace_back("<p class=\"post-footer\">");
    std::vector<std::string> parts;
    // A link the browser would run instead of open is left out.
    if (!entry.link.empty() && isSafeLinkTarget(entry.link))
        parts.push_back(linkPart(entry.link, "Link"));
    // The count is shown only together with a comments link: a count of "5" gives the caption
    // "Comments (5)", and without a count the caption is plain "Comments".
    if (!entry.comments.empty() && isSafeLinkTarget(entry.comments))
        parts.push_back(linkPart(entry.comments, "Comments"
                                     + (entry.commentCount.empty() ? std::string() : " (" + escaped(entry.commentCount) + ")")));
    if (!entry.enclosureUrl.empty() && isSafeLinkTarget(entry.enclosureUrl))
        parts.push_back(linkPart(entry.enclosureUrl,
                                 "Enclosure"
                                     + (entry.enclosureLength.empty() ? std::string()
                                                                      : " (" + escaped(entry.enclosureLength) + " bytes)")));
    // Author and date share one part: together they give "Posted by A on D", an author alone
    // "Posted by A", and a date alone "Posted on D".
    if (!entry.author.empty())
        parts.push_back("Posted by " + escaped(entry.author) + (entry.date.empty() ? "" : " on " + escaped(entry.date)));
    else if (!entry.date.empty())
        parts.push_back("Posted on " + escaped(entry.date));
    std::string footer;
    // The separator goes in only between parts, so a missing link or author leaves no stray bar: a
    // link and a date give "Link | Posted on D".
    for (const std::string& part : parts) {
        if (!footer.empty())
            footer += " | ";
        footer += part;
    }
    list.push_back(footer.empty() ? std::string("No additional information") : footer);
    list.emplace_back("</p>");
    list.emplace_back("</div>");
}

// Summary and content are gathered in separate strings, because only at "/entry" is it known
// whether the content turned out blank and the summary is needed.
bool FeedRenderer::atomToHtml(StringList& list)
{
    debugLog(DBG_PARSER, "getATOMToHTML: BEGIN");
    try {
        writeSkeleton(list, "getATOMToHTML");
        Entry entry;
        std::string summary, description;
        bool inEntry = false, inContent = false, inSummary = false, inAuthor = false, inTitle = false,
             inIssued = false;
        for (const auto& node : m_parser.parsed) {
            if (!node)
                continue;
            if (node->kind == TQNKind::Tag) {
                const auto& tag = static_cast<const TQNTag&>(*node);
                const std::string n = toLowerAscii(tag.tag);
                debugLog(DBG_PARSER, "getATOMToHTML: TAG: %s", n.c_str());
                // Atom keeps the address in the href attribute, so it is read from the tag itself
                // and not from a text node as in RSS and RDF.
                if (n == "link") {
                    for (const TQNAttribute& attr : tag.attributes) {
                        if (toLowerAscii(attr.name) == "href")
                            entry.link = attr.value;
                    }
                }
                if (n == "entry") {
                    inEntry = true;
                } else if (n == "/entry") {
                    // Content wins over the summary. The summary is used only when it has text and
                    // the content is blank: summary "Short" with empty content shows "Short", and
                    // with content "Long" the page shows "Long".
                    const bool useSummary = !trimWhite(summary).empty() && trimWhite(description).empty();
                    debugLog(DBG_PARSER, "getATOMToHTML: Summary length: %d",
                             static_cast<int>(trimWhite(summary).size()));
                    debugLog(DBG_PARSER, "getATOMToHTML: Description length: %d",
                             static_cast<int>(trimWhite(description).size()));
                    writeEntry(list, entry, useSummary ? summary : description);
                    if (entry.changed)
                        debugLog(DBG_PARSER, "getATOMToHTML: Stop handling_change");
                    // The entry and both body strings are reset together; one left behind would be
                    // appended to or shown in the next entry.
                    entry = Entry{};
                    summary.clear();
                    description.clear();
                    inEntry = false;
                } else if (n == "content" || n == "/content") {
                    inContent = n == "content";
                } else if (n == "summary" || n == "/summary") {
                    inSummary = n == "summary";
                } else if (n == "author" || n == "/author") {
                    inAuthor = n == "author";
                } else if (n == "title" || n == "/title") {
                    inTitle = n == "title";
                    // Outside an entry the title is the feed's own and becomes the page heading at
                    // once. A title inside an entry waits in entry.title for writeEntry.
                    if (n == "/title" && !inEntry)
                        writeTitleLine(list, entry.title);
                } else if (n == "issued" || n == "/issued") {
                    inIssued = n == "issued";
                } else if (inContent || inSummary) {
                    // Tags within a body are separate nodes, so they are written back as markup
                    // between the texts around them. With removeJavascriptAll the attributes are
                    // filtered here already; writeEntry filters the finished body once more.
                    std::string tagText;
                    appendTagText(tagText, tag, QuoteRule::AlwaysDouble, m_parser.removeJavascriptAll);
                    (inSummary ? summary : description) += tagText;
                }
            } else if (node->kind == TQNKind::Text) {
                const auto& text = static_cast<const TQNText&>(*node);
                debugLog(DBG_PARSER, "getATOMToHTML: TEXT (omitted in log)");
                if (inAuthor) {
                    if (!text.isAllWhite)
                        entry.author = text.text;
                } else if (inTitle) {
                    // The changed flag is read before the blank test, so a title that has changed
                    // to nothing but white space still marks the entry.
                    if (text.changed) {
                        entry.changed = true;
                        debugLog(DBG_PARSER, "getATOMToHTML: Setting handling_change");
                    }
                    if (!text.isAllWhite)
                        entry.title = text.text;
                } else if (inIssued) {
                    if (!text.isAllWhite)
                        entry.date = atomDate(text.text.str());
                } else {
                    if (text.changed) {
                        entry.changed = true;
                        debugLog(DBG_PARSER, "getATOMToHTML: Setting handling_change");
                    }
                    if (!text.isAllWhite) {
                        if (inContent) {
                            description += bodyMarkup(text.text.str());
                            debugLog(DBG_PARSER, "getATOMToHTML: Adding text to description");
                        } else if (inSummary) {
                            summary += bodyMarkup(text.text.str());
                            debugLog(DBG_PARSER, "getATOMToHTML: Adding text to summary");
                        }
                    }
                }
            } else if (node->kind == TQNKind::Data) {
                const auto& data = static_cast<const TQNData&>(*node);
                debugLog(DBG_PARSER, "getATOMToHTML: Data: %.200s", data.text.c_str());
                if (inContent) {
                    // Data is appended as it stands, without the unescaping bodyMarkup does for
                    // text nodes. It still passes through the filters in writeEntry with the rest
                    // of the body.
                    description += data.text;
                    debugLog(DBG_PARSER, "getATOMToHTML: Adding data to description");
                } else if (inSummary) {
                    summary += data.text;
                    debugLog(DBG_PARSER, "getATOMToHTML: Adding data to summary");
                }
            }
        }
        list.emplace_back("</div>");
        list.emplace_back("</BODY>");
        list.emplace_back("</HTML>");
    } catch (const std::bad_alloc&) {
        // Throws away the half-built page, along with whatever the caller had in the list, so that
        // a false return leaves the message as its only line. The parser's title and change count
        // keep the values set up to that point.
        list.clear();
        list.emplace_back("*** ERROR CONVERTING ATOM TO HTML - OUT OF MEMORY? ***");
        return false;
    }
    debugLog(DBG_PARSER, "getATOMToHTML: END");
    return true;
}

// Channel and items use the same Entry and description. What is read before the first item lands
// there too, and writeChannelTitle then turns it into the page heading.
bool FeedRenderer::rssToHtml(StringList& list)
{
    void* self = &m_parser;
    debugLog(DBG_PARSER, "PageParser::getRSSToHTML(list) [%p] BEGIN", self);
    try {
        writeSkeleton(list, "getRSSToHTML");
        Entry entry;
        std::string description;
        bool titleLineWritten = false;
        bool inLink = false, inEnclosure = false, inSource = false, inPubdate = false, inAuthor = false,
             inTitle = false, inDescription = false, inComments = false, inSlashComments = false;
        for (const auto& node : m_parser.parsed) {
            if (!node)
                continue;
            if (node->kind == TQNKind::Tag) {
                const auto& tag = static_cast<const TQNTag&>(*node);
                const std::string n = toLowerAscii(tag.tag);
                debugLog(DBG_PARSER, "getRSSToHTML: TAG: %s", n.c_str());
                if (n == "link")
                    inLink = true;
                else if (n == "enclosure")
                    inEnclosure = true;
                else if (n == "source")
                    inSource = true;
                std::string tagText;
                bool attributesRead = false;
                if (inEnclosure) {
                    tagText = "<" + tag.tag.str() + ">";
                    // The enclosure's data sits in attributes, whose names are matched without
                    // regard to case. The length is kept as text and shown as written, for example
                    // "Enclosure (1234 bytes)".
                    for (const TQNAttribute& attr : tag.attributes) {
                        const std::string name = toLowerAscii(attr.name);
                        if (name == "url")
                            entry.enclosureUrl = attr.value;
                        else if (name == "length")
                            entry.enclosureLength = attr.value;
                    }
                    attributesRead = !tag.attributes.empty();
                } else {
                    appendTagText(tagText, tag, QuoteRule::AlwaysDouble, m_parser.removeJavascriptAll);
                }
                debugLog(DBG_PARSER, "getRSSToHTML: currTag: %s", tagText.c_str());
                if (n == "item") {
                    // Only the first item takes this path; by the second one, entry and
                    // description have been reset at "/item" and hold nothing of the channel.
                    if (!titleLineWritten) {
                        writeChannelTitle(list, entry, description);
                        titleLineWritten = true;
                    }
                } else if (n == "pubdate" || n == "/pubdate") {
                    inPubdate = n == "pubdate";
                } else if (n == "author" || n == "/author") {
                    inAuthor = n == "author";
                } else if (n == "title" || n == "/title") {
                    inTitle = n == "title";
                } else if (n == "description" || n == "/description") {
                    inDescription = n == "description";
                } else if (n == "comments" || n == "/comments") {
                    inComments = n == "comments";
                } else if (n == "slash:comments" || n == "/slash:comments") {
                    inSlashComments = n == "slash:comments";
                } else if (n == "/link") {
                    inLink = false;
                } else if (n == "/source") {
                    inSource = false;
                } else if (n == "/item") {
                    normalizeLineBreaks(description);
                    debugLog(DBG_PARSER, "getRSSToHTML: Description length: %d", static_cast<int>(description.size()));
                    writeEntry(list, entry, description);
                    debugLog(DBG_PARSER, "getRSSToHTML: Stop handling_change");
                    entry = Entry{};
                    description.clear();
                    // Clearing the flags here limits the effect of an element the feed never
                    // closed: an open title, for instance, would otherwise swallow every text of
                    // the next item, since inTitle is tested first.
                    inLink = inEnclosure = inSource = inPubdate = inAuthor = inTitle = inDescription = inComments =
                        inSlashComments = false;
                } else if (n != "enclosure" && n != "source") {
                    if (inDescription && !attributesRead)
                        description += tagText;
                    else
                        debugLog(DBG_PARSER, "getRSSToHTML: Not in description, skipping");
                }
            } else if (node->kind == TQNKind::Text) {
                const auto& text = static_cast<const TQNText&>(*node);
                debugLog(DBG_PARSER, "getRSSToHTML: TEXT (omitted in log)");
                // Title and description come before the general blank test because their changed
                // flag counts even on blank text. For the fields below, blank nodes are passed
                // over; these fields are assigned, not appended to, so a line break after a value
                // would otherwise replace it. A change in a link, date, author or comment count
                // does not mark the item.
                if (inTitle) {
                    if (text.changed) {
                        entry.changed = true;
                        debugLog(DBG_PARSER, "getRSSToHTML: Setting handling_change because title changed");
                    }
                    if (!text.isAllWhite)
                        entry.title = text.text;
                    else
                        debugLog(DBG_PARSER, "getRSSToHTML: Not setting title (isAllWhite)");
                } else if (inDescription) {
                    if (text.changed) {
                        entry.changed = true;
                        debugLog(DBG_PARSER, "getRSSToHTML: Setting handling_change because description changed");
                    }
                    if (!text.isAllWhite)
                        description += bodyMarkup(text.text.str());
                    else
                        debugLog(DBG_PARSER, "getRSSToHTML: Not setting description (isAllWhite)");
                } else if (text.isAllWhite) {
                    debugLog(DBG_PARSER, "getRSSToHTML: Not setting field (isAllWhite)");
                } else if (inLink) {
                    entry.link = text.text;
                } else if (inPubdate) {
                    entry.date = text.text;
                } else if (inAuthor) {
                    entry.author = text.text;
                } else if (inComments) {
                    entry.comments = text.text;
                } else if (inSlashComments) {
                    entry.commentCount = text.text;
                }
            } else if (node->kind == TQNKind::Data) {
                debugLog(DBG_PARSER, "getRSSToHTML: Data: %.200s", static_cast<const TQNData&>(*node).text.c_str());
            }
        }
        list.emplace_back("</BODY>");
        list.emplace_back("</HTML>");
    } catch (const std::bad_alloc&) {
        list.clear();
        list.emplace_back("*** ERROR CONVERTING RSS TO HTML - OUT OF MEMORY? ***");
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::getRSSToHTML(list) [%p] END", self);
    return true;
}

// Works like rssToHtml with fewer fields: the date comes from dc:date and the author from
// dc:creator, and there are no comments or enclosures. The first item again turns the channel's
// title into the heading.
bool FeedRenderer::rdfToHtml(StringList& list)
{
    void* self = &m_parser;
    debugLog(DBG_PARSER, "PageParser::getRDFToHTML(list) [%p] BEGIN", self);
    try {
        writeSkeleton(list, "getRDFToHTML");
        Entry entry;
        std::string description;
        bool titleLineWritten = false;
        bool inLink = false, inDate = false, inCreator = false, inTitle = false, inDescription = false;
        for (const auto& node : m_parser.parsed) {
            if (!node)
                continue;
            if (node->kind == TQNKind::Tag) {
                const auto& tag = static_cast<const TQNTag&>(*node);
                const std::string n = toLowerAscii(tag.tag);
                std::string tagText;
                appendTagText(tagText, tag, QuoteRule::AlwaysDouble, m_parser.removeJavascriptAll);
                debugLog(DBG_PARSER, "getRDFToHTML: currTag: %s", tagText.c_str());
                if (n == "item") {
                    if (!titleLineWritten) {
                        writeChannelTitle(list, entry, description);
                        titleLineWritten = true;
                    }
                } else if (n == "dc:date" || n == "/dc:date") {
                    inDate = n == "dc:date";
                } else if (n == "dc:creator" || n == "/dc:creator") {
                    inCreator = n == "dc:creator";
                } else if (n == "title" || n == "/title") {
                    inTitle = n == "title";
                } else if (n == "description" || n == "/description") {
                    inDescription = n == "description";
                } else if (n == "/link") {
                    inLink = false;
                } else if (n == "/item") {
                    debugLog(DBG_PARSER, "getRDFToHTML: Description length: %d", static_cast<int>(description.size()));
                    writeEntry(list, entry, description);
                    debugLog(DBG_PARSER, "getRDFToHTML: Stop handling_change");
                    entry = Entry{};
                    description.clear();
                    // As in rssToHtml, an element left open in one item must not catch the texts
                    // of the next.
                    inLink = inDate = inCreator = inTitle = inDescription = false;
                } else {
                    if (n == "link")
                        inLink = true;
                    if (inDescription)
                        description += tagText;
                    else
                        debugLog(DBG_PARSER, "getRDFToHTML: Not in description, skipping");
                }
            } else if (node->kind == TQNKind::Text) {
                const auto& text = static_cast<const TQNText&>(*node);
                debugLog(DBG_PARSER, "getRDFToHTML: TEXT (omitted in log)");
                if (inTitle) {
                    if (text.changed) {
                        entry.changed = true;
                        debugLog(DBG_PARSER, "getRDFToHTML: Setting handling_change");
                    }
                    // This placeholder is plain text because writeEntry escapes titles. The one
                    // for descriptions below is written with "&lt;" because a body goes out as
                    // markup.
                    entry.title = text.isAllWhite ? std::string("<No title>") : text.text.str();
                } else if (inDescription) {
                    if (text.changed)
                        entry.changed = true;
                    if (text.isAllWhite)
                        description = "&lt;No description&gt;";
                    else
                        description += bodyMarkup(text.text.str());
                } else if (text.isAllWhite) {
                    // Blank text between elements must not overwrite a link, date or author
                    // already read.
                    continue;
                } else if (inLink) {
                    entry.link = text.text;
                } else if (inDate) {
                    entry.date = rdfDate(text.text.str());
                } else if (inCreator) {
                    entry.author = text.text;
                }
            } else if (node->kind == TQNKind::Data) {
                debugLog(DBG_PARSER, "getRDFToHTML: Data: %.200s", static_cast<const TQNData&>(*node).text.c_str());
            }
        }
        list.emplace_back("</BODY>");
        list.emplace_back("</HTML>");
    } catch (const std::bad_alloc&) {
        list.clear();
        list.emplace_back("*** ERROR CONVERTING RDF TO HTML - OUT OF MEMORY? ***");
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::getRDFToHTML(list) [%p] END", self);
    return true;
}

// Builds the whole page in one string and appends it as a single list element, unlike the feed
// converters, which add line by line. It reads the nodes through non-const references, because
// removing scripts alters them.
bool FeedRenderer::xmlToHtml(StringList& list)
{
    PageParser& p = m_parser;
    void* self = &p;
    debugLog(DBG_PARSER, "PageParser::getXMLToHTML(list) [%p] BEGIN", self);
    try {
        std::string charset = p.xmlEncoding;
        if (charset.empty()) {
            debugLog(DBG_PARSER, "getXMLToHTML: No charset, setting utf-8");
            charset = "utf-8";
        }
        std::string out(kDoctype);
        out += "<HTML><HEAD>" + charsetDeclaration(charset) + baseElement(p.documentRoot) + "</HEAD><BODY>";
        out += kXmlCssPlaceholder;
        out += "<div id=\"main\">";
        debugLog(DBG_PARSER, "PageParser::getXMLToHTML(list) [%p]: cnt=%d", self, static_cast<int>(p.parsed.size()));

        // The depth is opened - closed, with two spaces a level. For <a><b>x</b></a> the start
        // tags are indented by 2 and 4; </b> follows its text directly, and </a>, coming after
        // another end tag, gets 2 * (2 - 1) = 2, the same as <a>.
        int opened = 0;
        int closed = 0;
        bool previousWasEnd = false;
        bool handlingChange = false;
        bool inScript = false;
        bool removeScript = false;
        std::string scriptText;
        // May be called only while handlingChange is set, or a closing marker would appear without
        // its opening. With showRemovedText neither marker is written, and appendEscapedMarkedText
        // puts out the text instead.
        auto closeRun = [&] {
            handlingChange = false;
            if (!p.showRemovedText)
                out += kRunClosing;
        };
        // Index of the next text node, for closing a run before a node that ends it.
        NextTextCursor nextText(p.parsed);

        for (size_t i = 0; i < p.parsed.size(); ++i) {
            TQNCommon* node = p.parsed[i];
            if (!node)
                continue;
            // Ends the run ahead of a tag or data block when the next text is unchanged, so that
            // the closing marker stands directly after the changed text. If no text follows, the
            // run is left to the checks below or to the one after the loop.
            if (handlingChange && node->kind != TQNKind::Text && nextText.after(i) < p.parsed.size()
                && !static_cast<TQNText&>(*p.parsed[nextText.after(i)]).changed)
                closeRun();
            if (node->kind == TQNKind::Tag) {
                auto& tag = static_cast<TQNTag&>(*node);
                const std::string n(trimWhite(toLowerAscii(tag.tag)));
                // A tag that isRunTag rejects ends the run even if the next text has changed too.
                // That text then opens a new run and counts as another change.
                if (handlingChange && !isRunTag(n))
                    closeRun();
                std::string t;
                bool isEnd = false;
                if (!n.empty() && n[0] == '/') {
                    isEnd = true;
                    // Measured before closed is raised, which lines the end tag up with its start
                    // tag. An end tag that does not follow another one stays on the current line
                    // and needs no indent.
                    if (previousWasEnd)
                        t = nbsp(2 * (opened - closed));
                    ++closed;
                } else {
                    ++opened;
                    // An end tag has already written a line break behind itself, so a second one
                    // here would leave an empty line.
                    if (!previousWasEnd)
                        t += "<br>";
                    t += nbsp(2 * (opened - closed));
                }
                std::string shown = tag.tag.str();
                appendAttributes(shown, tag, QuoteRule::AsPage, p.removeJavascriptAll);
                // Escaping comes after the attributes have been added, so that quotes and brackets
                // in their values are shown as text as well.
                t += "&lt;" + escaped(shown) + "&gt;";
                // Such an element has no end tag node of its own. Its end tag is written right
                // behind it and counted as closed at once, so that the next tag starts at the same
                // depth.
                if (tag.elementType == etXHTMLTag && n != "br") {
                    t += "&lt;/" + escaped(tag.tag) + "&gt;";
                    isEnd = true;
                    ++closed;
                }
                if (isEnd)
                    t += "<br>";
                previousWasEnd = isEnd;
                bool writeTag = n != "?xml";
                if (n == "script") {
                    inScript = true;
                    writeTag = false;
                    // The start tag is held back, because only the script's content can tell
                    // whether it will be shown. Data blocks are added to scriptText, and "/script"
                    // writes either that text or the removal comment.
                    scriptText = t;
                    if (p.removeJavascriptAll)
                        removeScript = true;
                    // A keyword found in the tag's sources removes the whole script from the
                    // listing, not just the source. The call is skipped when the script is to be
                    // removed anyway.
                    if (!removeScript && clearScriptSourcesByKeyword(tag, p.scriptKeywords))
                        removeScript = true;
                } else if (n == "/script") {
                    if (!inScript) {
                        // A stray end tag: nothing to write back (the last script was already written).
                        writeTag = !p.removeJavascriptAll;
                    } else if (removeScript) {
                        writeTag = false;
                        out += kScriptRemoved;
                    } else {
                        out += scriptText;
                    }
                    // Each script is judged on its own, so the verdict and the held text must not
                    // reach the next one.
                    inScript = false;
                    removeScript = false;
                    scriptText.clear();
                }
                if (writeTag)
                    out += t;
            } else if (node->kind == TQNKind::Text) {
                auto& text = static_cast<TQNText&>(*node);
                // The count goes up only at the first text of a run: two changed texts with
                // nothing between them that ends the run make one change.
                if (!handlingChange && text.changed) {
                    handlingChange = true;
                    ++p.changeCount;
                    if (!p.showRemovedText)
                        out += kRunOpening;
                } else if (handlingChange && !text.changed) {
                    closeRun();
                }
                if (p.showRemovedText)
                    appendEscapedMarkedText(out, text.text);
                else
                    appendEscapedText(out, text.text);
            } else if (node->kind == TQNKind::Data) {
                auto& data = static_cast<TQNData&>(*node);
                if (inScript
                    && (p.removeJavascriptAll
                        || (p.removeJavascriptByKeyword && containsKeyword(toLowerAscii(data.text), p.scriptKeywords)))) {
                    // Empties the block in the parser's own node, not in a copy, so anything that
                    // reads the nodes afterwards finds it empty. Setting removeScript makes
                    // "/script" write the removal comment.
                    data.text.clear();
                    removeScript = true;
                }
                if (handlingChange)
                    closeRun();
                // The listing shows the document's tags as text, and so its data blocks too:
                // written raw, a style or script block would be markup of the listing.
                if (!inScript) {
                    appendEscapedText(out, data.text);
                } else if (!removeScript) {
                    appendEscapedText(scriptText, data.text);
                }
            }
        }
        // A change in the last text of the document has no later node to end its run, so it is
        // closed before the body is.
        if (handlingChange)
            closeRun();
        out += "</BODY></HTML>";
        list.push_back(std::move(out));
    } catch (const std::bad_alloc&) {
        list.clear();
        list.emplace_back("*** ERROR CONVERTING XML TO HTML - OUT OF MEMORY? ***");
        debugLog(DBG_PARSER, "PageParser::getXMLToHTML(list) [%p]: END - returning false, exception occurred", self);
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::getXMLToHTML(list) [%p]: END - returning true", self);
    return true;
}

// This wrapper and the three below each build a renderer for a single call. None of them checks
// what kind of document was parsed, so the caller has to pick the one that fits: an RSS document
// sent through here has no "entry" tags and would give a page without posts.
bool PageParser::getATOMToHTML(StringList& list)
{
    return FeedRenderer(*this).atomToHtml(list);
}

bool PageParser::getRSSToHTML(StringList& list)
{
    return FeedRenderer(*this).rssToHtml(list);
}

bool PageParser::getRDFToHTML(StringList& list)
{
    return FeedRenderer(*this).rdfToHtml(list);
}

bool PageParser::getXMLToHTML(StringList& list)
{
    return FeedRenderer(*this).xmlToHtml(list);
}
