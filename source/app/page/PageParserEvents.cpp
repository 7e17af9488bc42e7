// The parser's tokenizer handlers: page nodes are made from the tokenizer's elements, and on the
// way the title, the charset of a meta content-type element, the base element, the service-page
// values and the links to follow are picked up.

#include "app/page/PageParser.h"

#include <charconv>
#include <new>

#include "app/page/EntityConversion.h"
#include "app/page/PageMarkup.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

using pagemarkup::containsText;

namespace {

// The whole value as a decimal integer; false (and the number untouched) otherwise.
bool readDecimal(const std::string& value, int& number)
{
    // The trimmed view points into value, so nothing is copied and value has to outlive it, which
    // it does within this call.
    const std::string_view trimmed = trimWhite(value);
    const char* first = trimmed.data();
    const char* last = trimmed.data() + trimmed.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by
    // hand: "+7" reads as 7.
    if (first != last && *first == '+')
        ++first;
    int result = 0;
    const auto [end, error] = std::from_chars(first, last, result);
    // All the characters have to be used up. "12px" stops at the p with end short of last, a
    // number too big for an int comes back as an error, and an empty or blank value has no digits;
    // each gives false.
    if (error != std::errc() || end != last || first == last)
        return false;
    number = result;
    return true;
}

// Fills the two position fields that every node kind inherits from TQNCommon.
void copyPosition(TQNCommon& node, int start, int length)
{
    node.start = start;
    node.length = length;
}

} // namespace

// Keeps the inCode, inPre and inLink flags in step with the page, then hands the tag to
// AddTagObject. A closing tag arrives with its slash as part of the name. The flags are plain
// booleans and not counters, so a single closing tag ends the state however many opening tags came
// before it.
void PageParser::ParserOnTag(const PageTagEvent& tagEvent)
{
    // The event's texts are views without a guaranteed null at the end, so they are printed with
    // an explicit length, which printf formats expect as an int.
    debugLog(DBG_PARSER, "ParserOnTag: Tag [%.*s]", static_cast<int>(tagEvent.tag.size()), tagEvent.tag.data());
    // A parse of the texts alone keeps no tag and reads nothing from one.
    if (m_textOnly) {
        clearPendingAttributes();
        return;
    }
    const std::string lowerName = toLowerAscii(tagEvent.tag);
    // Compared as views: their lengths first, no call per tag and name.
    const std::string_view lower = lowerName;
    if (lower == "code") {
        inCode = true;
    } else if (lower == "/code") {
        inCode = false;
    } else if (lower == "pre") {
        inPre = true;
    } else if (lower == "/pre") {
        inPre = false;
    } else if (lower == "a") {
        inLink = true;
        debugLog(DBG_PARSER, "ParserOnTag: ==== LINK BEGIN ====");
    } else if (lower == "/a") {
        inLink = false;
        debugLog(DBG_PARSER, "ParserOnTag: ==== LINK END ====");
    }
    AddTagObject(tagEvent, lowerName);
}

// Attributes arrive before the tag they belong to. They are gathered in m_pendingAttributes until
// ParserOnTag takes them over through AddTagObject.
void PageParser::ParserOnAttribute(const PageAttributeEvent& attribute)
{
    debugLog(DBG_PARSER, "ParserOnAttribute: Name [%.*s] Value [%.*s]", static_cast<int>(attribute.name.size()),
             attribute.name.data(), static_cast<int>(attribute.value.size()), attribute.value.data());
    AddAttributeObject(attribute);
}

void PageParser::ParserOnText(const PageTextEvent& textEvent)
{
    debugLog(DBG_PARSER, "ParserOnText:");
    std::string text(textEvent.text);
    // The conversion comes before escapeNodeText, so that the escaping also covers whatever the
    // conversion puts into the text.
    XHtmlToHtml(text);
    // Texts stay HTML text from here to the writers, so that a page shows what its author wrote
    // and no page text can pass for markup (the differ's change marks above all).
    escapeNodeText(text);
    AddTextObject(std::move(text), textEvent);
}

// Splits by element type: a CDATA block becomes a text node, anything else is stored unchanged as
// a data node.
void PageParser::ParserOnData(const PageDataEvent& dataEvent)
{
    if (dataEvent.elementType != etCDATA) {
        AddDataObject(dataEvent);
        return;
    }
    // A CDATA block is text: its words take part in the comparison.
    std::string text = replaceAll(std::string(dataEvent.data), "<![CDATA[", "");
    // With both markers gone, "<![CDATA[a < b]]>" is left as "a < b", which then takes the same
    // two steps as the text in ParserOnText.
    text = replaceAll(text, "]]>", "");
    XHtmlToHtml(text);
    escapeNodeText(text);
    // The default event means that the node does not carry the block's own start.
    AddTextObject(std::move(text), PageTextEvent{});
}

// Stores the title as it was tokenized, with no conversion or escaping. A later title event
// replaces the earlier one, and a text-only parse sets it too.
void PageParser::ParserOnTitle(const PageTextEvent& textEvent)
{
    title.assign(textEvent.text);
}

// Keeps whatever the tokenizer could not finish as a last data node, so that the end of a page cut
// off in the middle of an element is not lost. Nothing is added if no data remains or only the
// texts are wanted.
void PageParser::ParserOnParseEnd(const PageEndEvent& endState)
{
    if (endState.dataLength == 0 || m_textOnly)
        return;
    debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: Adding data remaining object", static_cast<void*>(this));
    try {
        // The node lives in m_dataNodes and parsed holds just its address, as with the text and
        // tag nodes. The node containers must therefore never move their elements while they grow.
        TQNData& data = m_dataNodes.emplace_back();
        // The remainder gets -1 as its start, where nodes made from tokenizer events carry the
        // event's start.
        copyPosition(data, -1, endState.dataLength);
        data.text.assign(endState.dataRemaining);
        // The node enters parsed only once it is filled. If the assignment above runs out of
        // memory, readers of parsed never meet a half-filled node.
        parsed.push_back(&data);
    } catch (const std::bad_alloc&) {
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: FAILED - EXCEPTION", static_cast<void*>(this));
    }
}

// Works in a text-only parse too, unlike the other Add methods. It returns true on every path,
// also for an empty text and after a failed allocation, so the result does not tell whether a node
// was added.
bool PageParser::AddTextObject(std::string text, const PageTextEvent& position)
{
    if (text.empty())
        return true;
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: Adding text object", self);
    try {
        TQNText& node = m_textNodes.emplace_back();
        // Text nodes record where they start but always have the length 0, so the length must not
        // be used to find their end in the source.
        copyPosition(node, position.start, 0);
        node.isAllWhite = position.isAllWhite;
        node.text = keepText(std::move(text), position.start);
        parsed.push_back(&node);
    } catch (const std::bad_alloc&) {
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: FAILED - EXCEPTION", self);
        return true;
    }
    debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: done", self);
    return true;
}

// Adds comments, scripts or whatever else ParserOnData passes on, with the element type kept on
// the node so that the kinds can be told apart later.
void PageParser::AddDataObject(const PageDataEvent& dataEvent)
{
    if (m_textOnly)
        return;
    debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: Adding data object", static_cast<void*>(this));
    try {
        TQNData& node = m_dataNodes.emplace_back();
        copyPosition(node, dataEvent.start, dataEvent.length);
        node.elementType = dataEvent.elementType;
        node.text.assign(dataEvent.data);
        parsed.push_back(&node);
    } catch (const std::bad_alloc&) {
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: FAILED - EXCEPTION", static_cast<void*>(this));
    }
}

// Appends to the pending list and not to parsed: an attribute reaches the page only as part of the
// next tag node.
void PageParser::AddAttributeObject(const PageAttributeEvent& attribute)
{
    if (m_textOnly)
        return;
    try {
        TQNAttribute& attr = m_pendingAttributes.emplace_back();
        // The inner try starts after emplace_back, so pop_back removes exactly the half-filled
        // attribute added here. If emplace_back itself fails, nothing was added, and the outer
        // handler just logs it.
        try {
            copyPosition(attr, attribute.start, attribute.length);
            attr.isBoolean = attribute.isBoolean;
            attr.isEvent = attribute.isEvent;
            attr.isQuoted = attribute.isQuoted;
            attr.name = storeName(attribute.name);
            attr.value.assign(attribute.value);
        } catch (const std::bad_alloc&) {
            m_pendingAttributes.pop_back(); // the attribute is lost, the ones before it stay
            throw;
        }
        debugLog(DBG_PARSER, "PageParser::AddParsedObject: ATTR. name [%.*s] isQuoted [%s]",
                 static_cast<int>(attribute.name.size()), attribute.name.data(), attr.isQuoted ? "yes" : "no");
    } catch (const std::bad_alloc&) {
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: FAILED - EXCEPTION", static_cast<void*>(this));
    }
}

// Builds the tag node in a fixed order: settle which pending attributes belong to it, move them
// in, let the special elements read or change them, and only then publish the node in parsed.
void PageParser::AddTagObject(const PageTagEvent& tagEvent, const std::string& lowerName)
{
    void* self = this;
    const std::string_view lower = lowerName;
    if (m_textOnly) {
        clearPendingAttributes();
        return;
    }
    try {
        // These kinds of tag take no attributes. Whatever is still pending is thrown away first,
        // or it would end up on this node.
        const bool dropsAttributes = tagEvent.elementType == etSimpleTag
            || (tagEvent.elementType == etXHTMLTag && tagEvent.bareXhtml);
        if (dropsAttributes)
            clearPendingAttributes();
        TQNTag* tag = &m_tagNodes.emplace_back();
        // Shrinking before the move keeps the node from taking over the spare room of the pending
        // list, which would add up over all the tags of a page.
        m_pendingAttributes.shrinkToFit();
        tag->attributes = std::move(m_pendingAttributes);
        // A moved-from container is not guaranteed to be empty, so it is cleared for the next
        // tag's attributes.
        clearPendingAttributes();
        copyPosition(*tag, tagEvent.start, tagEvent.length);
        tag->tag = storeName(tagEvent.tag);
        tag->elementType = tagEvent.elementType;
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: lTag [%s]", self, lowerName.c_str());

        if (lower == "lintwellid" || lower == "lintwellsched") {
            // The reference picks the member to fill, so both elements share one loop: an id of
            // "42" on lintwellid sets lintwellId to 42. With several id attributes the last
            // numeric one counts.
            int& number = (lower == "lintwellid") ? lintwellId : lintwellSched;
            for (const TQNAttribute& attr : tag->attributes) {
                // A value that is not a number leaves the last one; the parse goes on.
                if (attr.name == "id" && !readDecimal(attr.value, number))
                    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: %s id is not a number [%s]", self,
                             lowerName.c_str(), attr.value.c_str());
            }
        } else if (lower == "meta") {
            // May rewrite attribute values inside the node, so that the written page names the
            // right charset or refresh target.
            handleMetaAttributes(*tag);
        } else if (lower == "base") {
            // Only the presence of an href is noted. A base element that merely sets a target
            // leaves the flag alone.
            for (const TQNAttribute& attr : tag->attributes) {
                if (attr.name == "href")
                    hasBaseHref = true;
            }
        } else if (lower == "a" && followLinks != 0) {
            // Testing followLinks here saves resolving every anchor of a page whose links are not
            // followed.
            handleAnchor(*tag);
        }
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: Adding tag object", self);
        parsed.push_back(tag);
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: done", self);
    } catch (const std::bad_alloc&) {
        // Attributes that did not make it into a node must not be left for the next tag to pick
        // up.
        clearPendingAttributes();
        debugLog(DBG_PARSER, "PageParser::AddTextObject [%p]: FAILED - EXCEPTION", self);
    }
}

// Turns each href of the anchor into an absolute address without a fragment and stores it in links
// if checkIfShouldMonitorLink accepts it. Duplicates are not filtered here: two anchors to the
// same address give two entries. The node's own attribute is left as it was, since the work is
// done on a copy.
void PageParser::handleAnchor(const TQNTag& tag)
{
    void* self = this;
    for (const TQNAttribute& attr : tag.attributes) {
        if (attr.name != "href")
            continue;
        // The value is HTML: "&amp;" in a link stands for "&" in the address.
        std::string value = attr.value;
        XHtmlToHtml(value);
        translateEntities(value);
        // Browsers read a backslash in an http address as a slash and ignore surrounding blanks.
        value = std::string(trimWhite(replaceAll(value, "\\", "/")));
        // Takes off one pair of matching quotes. The size test comes first because front and back
        // need a non-empty string, and it keeps a lone quote from counting as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A page address kept without a scheme gets one here, as the reference has to be resolved
        // against a full address.
        const std::string base = m_pageUrl.find("://") == std::string::npos ? "http://" + m_pageUrl : m_pageUrl;
        // With the fragment cut off, "#top" resolves to the page itself and is skipped below, and
        // links to different places on another page become the same address.
        std::string link = withoutFragment(resolveUrlReference(base, value));
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Resolved link: %s", self, link.c_str());
        // A link to the page itself (an anchor on it) is no new site.
        if (link == withoutFragment(base))
            continue;
        if (checkIfShouldMonitorLink(serverRoot, documentRoot, link))
            links.push_back(std::move(link));
    }
}

// First notes the attributes of interest, then acts on them, because http-equiv and content may
// come in either order. The pointers go into the tag's own attribute list, which is not resized
// here, so writing through them changes the node.
void PageParser::handleMetaAttributes(TQNTag& tag)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Handle meta attributes", self);
    TQNAttribute* contentType = nullptr;
    TQNAttribute* content = nullptr;
    TQNAttribute* charsetAttribute = nullptr;
    bool refresh = false;
    for (TQNAttribute& attr : tag.attributes) {
        const std::string name = toLowerAscii(attr.name);
        const std::string value = toLowerAscii(attr.value);
        if (containsText(name, "http-equiv") && containsText(value, "content-type")) {
            contentType = &attr;
            debugLog(DBG_PARSER,
                     "PageParser::AddParsedObject [%p]: meta tag. Found http-equiv content-type attribute", self);
        } else if (name == "content") {
            content = &attr;
            debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: meta tag. Found content attribute", self);
        } else if (containsText(name, "http-equiv") && containsText(value, "refresh")) {
            refresh = true;
            debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: meta tag. Found http-equiv refresh attribute",
                     self);
        } else if (name == "charset") {
            charsetAttribute = &attr;
        }
    }
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: done", self);

    // The written page is in the charset the text was converted to, so a page's own short
    // charset declaration is made to name it.
    if (charsetAttribute && !forcedEncoding.empty())
        charsetAttribute->value = forcedEncoding;

    // A refresh needs its content attribute to do anything, and it ends the handling: the charset
    // code below never sees a refresh value.
    if (refresh && content) {
        handleMetaRefresh(*content);
        return;
    }
    if (!contentType)
        return;
    if (!content) {
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: No content attribute found", self);
        return;
    }
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Look for charset info in [%s]", self,
             content->value.c_str());
    // Lowering ASCII letters keeps every byte in its place, so positions found in this copy are
    // also valid in content->value.
    const std::string lowerContent = toLowerAscii(content->value);
    std::string charset;
    // An encoding already set wins over the page's own declaration. Otherwise the first utf-8 or
    // iso-8859-1 found is stored in forcedEncoding too, so it also applies to the meta elements
    // that follow.
    if (!forcedEncoding.empty()) {
        charset = forcedEncoding;
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: forcedEncoding [%s]", self, charset.c_str());
    } else if (containsText(lowerContent, "utf-8")) {
        charset = forcedEncoding = "utf-8";
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Found utf-8 in [%s]", self, lowerContent.c_str());
    } else if (containsText(lowerContent, "iso-8859-1")) {
        charset = forcedEncoding = "iso-8859-1";
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Found iso-8859-1 in [%s]", self, lowerContent.c_str());
    }
    // Any other charset, with no encoding forced, leaves the declaration as the page wrote it.
    if (charset.empty())
        return;
    const size_t charsetPos = lowerContent.find("charset=");
    // With no charset to replace, the whole value is written anew: "text/html" becomes "text/html;
    // charset=utf-8" when that is the encoding.
    if (charsetPos == std::string::npos) {
        content->value = "text/html; charset=" + charset;
        return;
    }
    // Name the charset the text is in, keeping whatever follows the old name.
    const size_t nameStart = charsetPos + 8;
    // In "text/html; charset=iso-8859-1; x" the word charset starts at 11, so the name runs from
    // 19 up to 29. Only those bytes are replaced, and "; x" stays.
    size_t nameEnd = lowerContent.find_first_of("; \t", nameStart);
    if (nameEnd == std::string::npos)
        nameEnd = lowerContent.size();
    // Compared without regard to case, so a page that says "UTF-8" keeps its own spelling.
    if (lowerContent.compare(nameStart, nameEnd - nameStart, toLowerAscii(charset)) != 0)
        content->value.replace(nameStart, nameEnd - nameStart, charset);
}

// Makes a relative refresh target absolute, so that the stored page still leads to the right place
// when opened from elsewhere. The lowered text serves for searching and testing; what gets written
// comes from the value in its own case.
void PageParser::handleMetaRefresh(TQNAttribute& content)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: meta tag. Handle meta refresh. Value [%s]", self,
             content.value.c_str());
    const std::string lower = replaceAll(toLowerAscii(content.value), "\\", "/");
    const size_t urlPos = lower.find("url");
    std::string target;
    std::string targetAsWritten; // the same bytes in their own case: paths are case-sensitive
    if (urlPos != std::string::npos) {
        // For "5; url=Next.html" the word is found at 3 and the loop stops at 7, giving
        // "next.html" for the tests and "Next.html" for the result.
        size_t i = urlPos + 3;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '/' || lower[i] == '='))
            ++i;
        target = lower.substr(i);
        targetAsWritten = replaceAll(content.value, "\\", "/").substr(i);
    }
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Extracted URL [%s]", self, target.c_str());
    // A refresh without an address, such as "30", just reloads the page and needs no change.
    if (urlPos == std::string::npos)
        return;
    // A target that holds "http" or one of the page's own roots counts as absolute, and the value
    // is left alone.
    const bool absolute = containsText(target, "http") || containsText(target, serverRoot)
        || containsText(target, documentRootNoProtocol) || containsText(target, documentRoot);
    if (!absolute) {
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: URL does not contain [%s] (serverRoot)", self,
                 serverRoot.c_str());
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: URL does not contain [%s] (documentRoot)", self,
                 documentRoot.c_str());
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: URL does not contain [%s] (documentRootNoProtocol)",
                 self, documentRootNoProtocol.c_str());
        const std::string newTarget = relativeToFolder(targetAsWritten);
        debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Modified URL [%s]", self, newTarget.c_str());
        const std::string lowerValue = toLowerAscii(content.value);
        const size_t valueUrl = lowerValue.find("url");
        if (valueUrl != std::string::npos) {
            size_t i = valueUrl + 3;
            while (i < content.value.size() && (content.value[i] == ' ' || content.value[i] == '\t'
                                                || content.value[i] == '='))
                ++i;
            debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Stripped old URL [%s]", self,
                     content.value.substr(i).c_str());
            // The delay and the "url=" before the target are kept: "5; url=Next.html" becomes "5;
            // url=" followed by the page's folder, a slash and "Next.html".
            content.value = content.value.substr(0, i) + newTarget;
            debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Final value [%s]", self, content.value.c_str());
        }
    }
    debugLog(DBG_PARSER, "PageParser::AddParsedObject [%p]: Refresh handled", self);
}

// The page's folder without trailing slashes, less every last path segment that the link
// repeats at its start, followed by one slash and the link.
std::string PageParser::relativeToFolder(const std::string& link) const
{
    // The cast only serves the log's pointer argument; nothing is changed through it.
    void* self = const_cast<PageParser*>(this);
    std::string folder = documentRoot;
    stripTrailingSlash(folder);
    debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: Check duplicate path in root folder and relative link",
             self);
    // For a folder ending in "/docs/en" and the link "en/a.html", the first round drops "en" and
    // the second stops at "docs", so the result ends in "/docs/en/a.html" and not in
    // "/docs/en/en/a.html". Each round shortens the folder or leaves the loop.
    for (;;) {
        const size_t slash = folder.rfind('/');
        // The host is never a folder segment: "news.example.com" is not dropped for "news...".
        if (slash == std::string::npos || (slash > 0 && folder[slash - 1] == '/'))
            break;
        const std::string segment = folder.substr(slash + 1);
        debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: Check for [%s] in [%s]", self,
                 segment.c_str(), link.c_str());
        // An empty segment (the "//" of the scheme) would match every link forever.
        if (segment.empty() || link.compare(0, segment.size(), segment) != 0)
            break;
        debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]:   Found, stripping it", self);
        folder.erase(slash);
    }
    return folder + "/" + link;
}
