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

// The largest link file (Internet shortcut or desktop link) that is read; a bigger file is not
// read and gives no link.
constexpr size_t MAX_SHORTCUT_FILE_SIZE = 64 * 1024;

// The URL of an Internet shortcut's text: the line right after the first line that equals
// "[InternetShortcut]" (any case), when its first four characters are "URL=" (any case); the
// rest of that line, unchanged. Lines end with LF or CR LF. Empty when there is no such line.
std::string shortcutURL(const std::string& contents);

// True when the name's extension is ".url" in any letter case.
bool isShortcutFileName(const std::string& fileName);

// The link of a desktop entry file's text (the freedesktop format): only the keys of the first
// "[Desktop Entry]" group count, and only when its "Type" is "Link". The URL is the value of
// "URL", the title that of "Name", or of the first localized "Name[...]" when there is no plain
// one; either may be empty. Group and key names are matched exactly, blanks around "=" are
// ignored, lines starting with "#" are comments, lines end with LF or CR LF, and the escapes
// \s \n \t \r and \\ are undone. Nothing for every other file.
std::optional<DroppedLink> desktopEntryLink(const std::string& contents);

// True when the name's extension is ".desktop" in any letter case.
bool isDesktopFileName(const std::string& fileName);

// One link from a drop, or nothing. A link is taken as it is. Otherwise only the first file is
// looked at, and only when it is a regular file of at most MAX_SHORTCUT_FILE_SIZE bytes:
// - a ".url" file gives its name without folder and extension as title and the URL of its
//   content (empty when the line after the header is no URL line);
// - a ".desktop" file of type Link gives its URL and name (the file's name without folder and
//   extension when it names none); a desktop file of any other type gives nothing.
// A file that cannot be read (missing, no regular file, too big, a read error) is logged and
// gives nothing; so does any other file, and a link whose URL and title are both empty.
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
