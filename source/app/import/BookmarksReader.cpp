/*
 * Turns the nested lists of a bookmarks page into one callback per link, in a single pass over the
 * text. The tag parser drives it: text runs, attributes and tags arrive as events that share one
 * state record with the list depth, a folder name per depth, the collected text and the pending
 * address. A closing heading or link uses the collected text, and each tag then empties it.
 */
#include "app/import/BookmarksReader.h"

#include <algorithm>
#include <array>

#include "app/import/ImportText.h"
#include "app/page/EntityConversion.h"
#include "app/page/TagTokenizer.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

// A text of the file as stored: trimmed, UTF-8 (else Windows-1252), references translated once.
std::string storedText(const std::string& raw)
{
    std::string text = importTextToUtf8(trimWhite(raw), ImportEncoding::Utf8);
    XHtmlToHtml(text);
    translateEntities(text);
    // Trimmed again because a translated reference can leave a blank at either end, as "&#32;News"
    // does.
    return std::string(trimWhite(text));
}

struct BookmarksState {
    int depth = 0;
    // One slot more than the depth limit, so that the depth itself is still a valid index at the
    // limit.
    std::array<std::string, MAX_BOOKMARK_DEPTH + 1> folderNames;
    std::string text; // the text since the last tag (pieces of a long text joined)
    std::string href;
};

} // namespace

void readBookmarks(const std::string& text, const std::string& groupBase,
                   const std::function<void(const BookmarkEntry&)>& onBookmark)
{
    if (text.empty())
        return;
    std::string base = groupBase;
    if (!base.empty())
        addTrailingBackslash(base);
    BookmarksState state;
    TATagParser parser;
    setupImportTagParser(parser, false);
    parser.OnText = [&state](TCustomTagParser&, TTextElement& element, bool&) { state.text += element.Text; };
    parser.OnAttribute = [&state](TCustomTagParser&, TAttributeElement& attribute, bool&) {
        if (toLowerAscii(attribute.Name) == "href")
        {
            std::string value(trimWhite(attribute.Value));
            if (value == "\"\"" || value == "''")
                value.clear(); // an empty quoted value reaches here with its quotes
            state.href = value;
        }
    };
    parser.OnTag = [&](TCustomTagParser&, TTagElement& tag, bool&) {
        const std::string name = toLowerAscii(tag.Tag);
        if (name == "dl") {
            if (state.depth < MAX_BOOKMARK_DEPTH)
                state.folderNames[size_t(++state.depth)].clear(); // a list without heading adds no name
        } else if (name == "/dl") {
            if (state.depth > 0)
                --state.depth;
        } else if (name == "/h3") {
            // The heading names the list that follows: "News" closed at depth 1 goes to slot 1,
            // the list then opens depth 2, and its links join slots 0 and 1.
            state.folderNames[size_t(state.depth)] = storedText(state.text);
        } else if (name == "/a") {
            BookmarkEntry entry;
            entry.url = importTextToUtf8(state.href, ImportEncoding::Utf8);
            state.href.clear();
            if (!isSkippedImportAddress(entry.url)) {
                ensureHttpScheme(entry.url);
                entry.title = storedText(state.text);
                if (entry.title.empty())
                    entry.title = entry.url;
                entry.groupPath = base;
                for (int d = 0; d < state.depth; ++d) {
                    const std::string& folder = state.folderNames[size_t(d)];
                    if (!folder.empty()) {
                        entry.groupPath += folder;
                        addTrailingBackslash(entry.groupPath);
                    }
                }
                onBookmark(entry);
            }
        }
        // Runs for unknown tags too, so a title or folder name is the text directly before its
        // closing tag.
        state.text.clear();
    };
    // The name comes before the attributes: an address belongs to its own link only.
    parser.OnTagName = [&state](TCustomTagParser&, const std::string& name, uint32_t, int, bool&) {
        if (toLowerAscii(name) == "a")
            state.href.clear();
    };
    parser.MaxContentSize = std::max<size_t>(parser.MaxContentSize, text.size());
    parser.ParseString(text);
}
