/*
 * Turns something dropped on the program into a URL and title and hands it to the main window.
 * acceptDroppedLink drives the path: readDroppedLink takes the link from the drop data or from the
 * first dropped file, using the parser for its extension, and the result goes into a mutex-guarded
 * list. A message is then posted that carries no link itself, so the list is the only channel for
 * the data. Input that gives no link ends as nullopt and queues nothing.
 */
#include "app/control/LinkDrop.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/messages/MainMessages.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace {

// Lines are cut at "\n", so a file with Windows line ends leaves one "\r" behind, which would
// otherwise spoil the header comparison and end up in the URL.
std::string withoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The bytes of a regular file of at most MAX_SHORTCUT_FILE_SIZE bytes; nothing (and a log line)
// for anything else. The file is opened without blocking, so a named pipe or device dropped on
// the program cannot hang it; only regular files are read.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        debugLog(DBG_BASIC, "readDroppedLink: cannot open [%s]: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    std::optional<std::string> data;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the file read even
    // if the name is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        debugLog(DBG_BASIC, "readDroppedLink: [%s] is no regular file", path.c_str());
    } else if (static_cast<unsigned long long>(st.st_size) > MAX_SHORTCUT_FILE_SIZE) {
        debugLog(DBG_BASIC, "readDroppedLink: [%s] is larger than %zu bytes", path.c_str(), MAX_SHORTCUT_FILE_SIZE);
    } else {
        std::string bytes;
        char buffer[4096];
        bool failed = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal interrupted the read before any data arrived; that is no error, so try
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                debugLog(DBG_BASIC, "readDroppedLink: cannot read [%s]: %s", path.c_str(), std::strerror(errno));
                failed = true;
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
            if (bytes.size() > MAX_SHORTCUT_FILE_SIZE) { // it grew while being read
                debugLog(DBG_BASIC, "readDroppedLink: [%s] is larger than %zu bytes", path.c_str(),
                         MAX_SHORTCUT_FILE_SIZE);
                failed = true;
                break;
            }
        }
        // Bytes gathered before a failure are dropped, so a caller gets the whole content or
        // nothing.
        if (!failed)
            data = std::move(bytes);
    }
    ::close(fd);
    return data;
}

// `lowerExtension` must be in lower case and include its dot, because only the file name is
// lowered before comparing.
bool hasExtension(const std::string& fileName, const std::string& lowerExtension)
{
    return fileName.size() >= lowerExtension.size() &&
           toLowerAscii(fileName.substr(fileName.size() - lowerExtension.size())) == lowerExtension;
}

// A desktop entry value with its escapes undone.
std::string unescapeDesktopValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Consuming the escaped character here keeps it from being read twice: two backslashes and
        // an "n" become one backslash and an "n", not a line break.
        const char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps both of its characters.
        default:
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

// Cuts at the last dot only, so "a.b.url" gives "a.b"; a file named just ".url" gives an empty
// name.
std::string baseNameWithoutExtension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

// Skips lines until the section header, then decides on the next line alone. Header and "URL="
// match in any case, and the rest of the line is returned unchanged. An empty result means no URL
// was found there.
std::string shortcutURL(const std::string& contents)
{
    size_t pos = 0;
    bool headerSeen = false;
    while (pos <= contents.size()) {
        size_t end = contents.find('\n', pos);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = withoutLineEnd(contents.substr(pos, end - pos));
        if (headerSeen) {
            // Only the line right after the section header counts.
            if (toLowerAscii(line.substr(0, 4)) == "url=")
                return line.substr(4);
            return "";
        }
        if (toLowerAscii(line) == "[internetshortcut]") {
            if (end == contents.size())
                return ""; // the header is the last line
            headerSeen = true;
        }
        pos = end + 1;
    }
    return "";
}

bool isShortcutFileName(const std::string& fileName) { return hasExtension(fileName, ".url"); }

bool isDesktopFileName(const std::string& fileName) { return hasExtension(fileName, ".desktop"); }

// Reads keys only inside the first [Desktop Entry] group; the next line that starts with "[" ends
// the scan.
std::optional<DroppedLink> desktopEntryLink(const std::string& contents)
{
    enum class Group { Before, Entry, After } group = Group::Before;
    std::optional<std::string> type, url, name, localizedName;
    size_t pos = 0;
    while (pos < contents.size() && group != Group::After) {
        size_t end = contents.find('\n', pos);
        if (end == std::string::npos)
            end = contents.size();
        const std::string line(trimWhite(std::string_view(contents).substr(pos, end - pos)));
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (group == Group::Entry)
                group = Group::After; // the entry's group has ended
            else if (line == "[Desktop Entry]")
                group = Group::Entry;
            continue;
        }
        if (group != Group::Entry)
            continue;
        // Splits at the first "=", so any further "=" in a URL stays in the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key(trimWhite(std::string_view(line).substr(0, eq)));
        // Trimming comes before unescaping, so a blank written as "\s" at either end of the value
        // survives.
        const std::string value = unescapeDesktopValue(std::string(trimWhite(std::string_view(line).substr(eq + 1))));
        // The first occurrence of a key counts.
        if (key == "Type" && !type)
            type = value;
        else if (key == "URL" && !url)
            url = value;
        else if (key == "Name" && !name)
            name = value;
        else if (key.size() > 6 && key.compare(0, 5, "Name[") == 0 && key.back() == ']' && !localizedName)
            localizedName = value;
    }
    // A missing Type fails this test as well, since an empty optional never equals "Link".
    if (type != "Link")
        return std::nullopt;
    DroppedLink link;
    link.url = url.value_or("");
    // A plain Name wins even when it is empty; the first Name[...] seen is used only when there is
    // no plain one.
    link.title = name ? *name : localizedName.value_or("");
    return link;
}

// Link data in the drop takes precedence over files, and of several files only the first is looked
// at. A file's title falls back to its base name.
std::optional<DroppedLink> readDroppedLink(const DropData& data)
{
    DroppedLink link;
    if (data.hasLink) {
        link.url = data.linkURL;
        link.title = data.linkTitle;
    } else if (!data.fileNames.empty()) {
        const std::string& first = data.fileNames.front();
        const bool shortcut = isShortcutFileName(first);
        if (!shortcut && !isDesktopFileName(first)) {
            debugLog(DBG_BASIC, "readDroppedLink: END - not a link file");
            return std::nullopt;
        }
        const std::optional<std::string> contents = readSmallFile(first);
        if (!contents)
            return std::nullopt; // logged by the reader
        if (shortcut) {
            link.url = shortcutURL(*contents);
        } else {
            std::optional<DroppedLink> entry = desktopEntryLink(*contents);
            if (!entry) {
                debugLog(DBG_BASIC, "readDroppedLink: END - [%s] is no desktop link", first.c_str());
                return std::nullopt;
            }
            link = std::move(*entry);
        }
        if (link.title.empty())
            link.title = baseNameWithoutExtension(first);
    }
    // Either part is enough to keep the link; a drop with neither link data nor files also ends
    // here.
    if (link.url.empty() && link.title.empty())
        return std::nullopt;
    return link;
}

void DroppedLinkList::append(DroppedLink link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links.push_back(std::move(link));
}

// The emptiness test and the removal share one lock, so two callers cannot take the same link.
// Links come out in the order they were appended.
std::optional<DroppedLink> DroppedLinkList::takeFirst()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_links.empty())
        return std::nullopt;
    DroppedLink first = std::move(m_links.front());
    m_links.erase(m_links.begin());
    return first;
}

// The count may be out of date once the lock is released; to fetch a link, call takeFirst and test
// its result.
size_t DroppedLinkList::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_links.size();
}

bool acceptDroppedLink(const DropData& data, DroppedLinkList& list, platform::MessageTarget& mainWindow)
{
    std::optional<DroppedLink> link = readDroppedLink(data);
    if (!link)
        return false;
    debugLog(DBG_BASIC, "acceptDroppedLink: [%s] [%s]", link->url.c_str(), link->title.c_str());
    // The link must be in the list before the message is posted, or a handler that runs at once
    // could find the list empty.
    list.append(std::move(*link));
    mainWindow.post(URL_DROP, 0, 0);
    return true;
}
