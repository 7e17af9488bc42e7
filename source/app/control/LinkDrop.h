#pragma once
// The link reader shared by every drop target of the program (the site grid and the floating
// drop window): what a drop or paste delivers is brought into a display-free DropData by the Qt
// side, and readDroppedLink() turns it into one link, a URL with its title. The link travels on as
// a pair, so a title or URL holding any UTF-8 text (the byte 0xA4 included) arrives whole.
//
// DroppedLinkList is the queue between a drop and the main window's URL_DROP handler. The reader
// functions keep no state and may run on any thread; the list is thread-safe.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class MessageTarget;
}

struct DroppedLink {
    std::string url;
    std::string title;
    bool operator==(const DroppedLink&) const = default;
};

// What a drop or paste offers. A link (a URL with or without its title) wins over files.
struct DropData {
    bool hasLink = false;
    std::string linkURL;
    std::string linkTitle;
    std::vector<std::string> fileNames; // local paths of dropped files, in the drop's order
};

// The largest shortcut file that is read; a bigger file gives no URL.
constexpr size_t MAX_SHORTCUT_FILE_SIZE = 64 * 1024;

// The URL of an Internet shortcut's text: the line right after the first line that equals
// "[InternetShortcut]" (any case), when its first four characters are "URL=" (any case); the
// rest of that line, unchanged. Lines end with LF or CR LF. Empty when there is no such line.
std::string shortcutURL(const std::string& contents);

// True when the name's extension is ".url" in any letter case.
bool isShortcutFileName(const std::string& fileName);

// One link from a drop, or nothing. A link is taken as it is. Otherwise only the first file is
// looked at: a ".url" file gives its name without folder and extension as title and the URL of
// its content (read from disk, at most MAX_SHORTCUT_FILE_SIZE bytes; an unreadable file gives an
// empty URL). Anything else gives nothing; so does a link whose URL and title are both empty.
std::optional<DroppedLink> readDroppedLink(const DropData& data);

// The links waiting for the main window's URL_DROP handler, in arrival order.
class DroppedLinkList {
public:
    void append(DroppedLink link);
    // Removes and returns the first waiting link; nothing when the list is empty. Taking the
    // links one at a time lets a drop made while one is handled join the same run.
    std::optional<DroppedLink> takeFirst();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<DroppedLink> m_links; // guarded by m_mutex
};

// Reads the drop; when it gives a link, appends it to `list` and posts URL_DROP (wParam 0,
// lParam 0) to `mainWindow`. Returns whether a link was handed over.
bool acceptDroppedLink(const DropData& data, DroppedLinkList& list, platform::MessageTarget& mainWindow);
