#pragma once
// Reads a bookmarks HTML file as browsers export it: a folder is an H3 heading followed by a DL
// list of its entries, a bookmark an A link. Each link is handed to a callback with its title,
// its address and the group path of its folder below a base group.
//
// Texts (titles, folder names) are UTF-8; a text that is not valid UTF-8 is read as Windows-1252.
// Numeric references and "&amp;", "&lt;", "&gt;", "&quot;" in them are translated once; the
// address is taken as written. An empty title takes the address. Links whose address the list
// sources skip (isSkippedImportAddress: empty, or "place:", "javascript:", "data:", "about:",
// "file:", "mailto:" in any letter case) are left out. Lists deeper than 99 levels count as 99; a
// folder with an empty name adds no level; a "\" in a folder name makes more than one level.
//
// Pure; any thread.

#include <functional>
#include <string>

struct BookmarkEntry {
    std::string title;
    std::string url;       // "http://" put in front unless it holds "http://" or "https://"
    std::string groupPath; // the base and the folder names, each ending with "\" (may be empty)
};

// Reads `text` (the whole file, byte-order mark removed) and calls `onBookmark` for every link
// in file order. `groupBase` is the import group (a "\" is appended when it is not empty).
void readBookmarks(const std::string& text, const std::string& groupBase,
                   const std::function<void(const BookmarkEntry&)>& onBookmark);

// The most nested lists that count.
constexpr int MAX_BOOKMARK_DEPTH = 99;
