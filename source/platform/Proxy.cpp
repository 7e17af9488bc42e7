/*
 * Reads the proxy variables of the environment and splits each URL into host, port, user and
 * password. The address and login parsers both start from the same server part and split it at the
 * last "@", so they agree on where the login ends.
 */
#include "platform/Proxy.h"

#include <cstdlib>

namespace platform {

namespace {

std::string variable(const char* lower, const char* upper)
{
    const char* value = std::getenv(lower);
    // The lower-case name wins, but an empty value there counts as unset.
    if (value == nullptr || value[0] == '\0')
        value = std::getenv(upper);
    return value != nullptr ? value : "";
}

int parsePort(const std::string& text)
{
    // Five digits reach at most 99999, so the sum cannot overflow an int; the range test at the
    // end rejects what exceeds 65535.
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        // Only "%" with two hex digits is decoded: "%40" gives 4 * 16 + 0 = 64, which is "@". An
        // incomplete "%4" at the end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && (high = hexValue(text[i + 1])) >= 0 &&
            (low = hexValue(text[i + 2])) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The server part of a proxy value: without its scheme and anything from the first "/" on.
std::string serverPart(const std::string& value)
{
    std::string s = value;
    const size_t scheme = s.find("://");
    if (scheme != std::string::npos)
        s.erase(0, scheme + 3);
    const size_t path = s.find('/');
    if (path != std::string::npos)
        s.resize(path);
    return s;
}

} // namespace

void parseProxyLogin(const std::string& value, std::string& user, std::string& password)
{
    user.clear();
    password.clear();
    const std::string s = serverPart(value);
    // The last "@" is the separator, so "u:p@x@host" gives the password "p@x".
    const size_t at = s.rfind('@');
    if (at == std::string::npos)
        return;
    const std::string login = s.substr(0, at);
    const size_t colon = login.find(':');
    // The login is split before decoding, so an encoded colon ("%3A") in the user name is not
    // taken for the separator.
    user = percentDecoded(login.substr(0, colon));
    if (colon != std::string::npos)
        password = percentDecoded(login.substr(colon + 1));
}

void parseProxyAddress(const std::string& value, std::string& host, int& port)
{
    host.clear();
    port = 0;
    std::string s = serverPart(value);
    const size_t at = s.rfind('@');
    if (at != std::string::npos)
        s.erase(0, at + 1);
    size_t colon = std::string::npos;
    // Colons inside a bracketed IPv6 address must not start the port: "[::1]:3128" gives host
    // "[::1]", brackets kept, and port 3128.
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close != std::string::npos && close + 1 < s.size() && s[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = s.rfind(':');
    }
    if (colon != std::string::npos) {
        // An invalid port is still cut off: "host:abc" gives host "host" and port 0.
        port = parsePort(s.substr(colon + 1));
        s.resize(colon);
    }
    host = s;
}

EnvironmentProxy readEnvironmentProxy()
{
    EnvironmentProxy proxy;
    proxy.httpUrl = variable("http_proxy", "HTTP_PROXY");
    proxy.httpsUrl = variable("https_proxy", "HTTPS_PROXY");
    proxy.noProxy = variable("no_proxy", "NO_PROXY");
    parseProxyAddress(proxy.httpUrl, proxy.httpHost, proxy.httpPort);
    parseProxyAddress(proxy.httpsUrl, proxy.httpsHost, proxy.httpsPort);
    parseProxyLogin(proxy.httpUrl, proxy.httpUser, proxy.httpPassword);
    parseProxyLogin(proxy.httpsUrl, proxy.httpsUser, proxy.httpsPassword);
    proxy.enabled = !proxy.httpHost.empty() || !proxy.httpsHost.empty();
    return proxy;
}

} // namespace platform
