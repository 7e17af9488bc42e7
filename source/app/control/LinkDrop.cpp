#include "app/control/LinkDrop.h"

#include <fstream>

#include "app/control/MainMessages.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace {

std::string withoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The file's bytes, or nothing when it cannot be read or is larger than the cap.
std::optional<std::string> readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, static_cast<size_t>(in.gcount()));
        if (data.size() > MAX_SHORTCUT_FILE_SIZE)
            return std::nullopt;
    }
    if (in.bad())
        return std::nullopt;
    return data;
}

std::string baseNameWithoutExtension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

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

bool isShortcutFileName(const std::string& fileName)
{
    return fileName.size() >= 4 && toLowerAscii(fileName.substr(fileName.size() - 4)) == ".url";
}

std::optional<DroppedLink> readDroppedLink(const DropData& data)
{
    DroppedLink link;
    if (data.hasLink) {
        link.url = data.linkURL;
        link.title = data.linkTitle;
    } else if (!data.fileNames.empty()) {
        const std::string& first = data.fileNames.front();
        if (!isShortcutFileName(first)) {
            debugLog(DBG_BASIC, "readDroppedLink: END - not a shortcut file");
            return std::nullopt;
        }
        link.title = baseNameWithoutExtension(first);
        if (std::optional<std::string> contents = readSmallFile(first))
            link.url = shortcutURL(*contents);
        else
            debugLog(DBG_BASIC, "readDroppedLink: cannot read [%s]", first.c_str());
    }
    if (link.url.empty() && link.title.empty())
        return std::nullopt;
    return link;
}

void DroppedLinkList::append(DroppedLink link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links.push_back(std::move(link));
}

std::optional<DroppedLink> DroppedLinkList::takeFirst()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_links.empty())
        return std::nullopt;
    DroppedLink first = std::move(m_links.front());
    m_links.erase(m_links.begin());
    return first;
}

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
    list.append(std::move(*link));
    mainWindow.post(URL_DROP, 0, 0);
    return true;
}
