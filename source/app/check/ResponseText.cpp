#include "app/check/ResponseText.h"

#include <algorithm>

#include "app/util/TextUtils.h"

std::string joinResponseLines(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    std::string out;
    out.reserve(raw.size() + raw.size() / 16 + 2);
    size_t i = 0;
    while (i < raw.size()) {
        size_t end = raw.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            out.append(raw.substr(i));
            out.append("\r\n");
            break;
        }
        out.append(raw.substr(i, end - i));
        out.append("\r\n");
        // CR LF is one break; a lone CR or a lone LF is one break each.
        i = end + ((raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

bool charsetFromHeaderLine(std::string_view line, std::string& charset)
{
    std::string lower = toLowerAscii(line);
    if (lower.rfind("content-type", 0) != 0)
        return false;
    size_t at = lower.find("charset");
    if (at == std::string::npos)
        return false;
    // "charset" and the one character after it (normally "=") go.
    std::string value = lower.substr(std::min(lower.size(), at + 8));
    size_t semicolon = value.find(';');
    if (semicolon != std::string::npos)
        value.erase(semicolon);
    charset = value;
    return true;
}

bool isHttpUrl(std::string_view url)
{
    std::string lower = toLowerAscii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}
