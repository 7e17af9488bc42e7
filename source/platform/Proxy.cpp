#include "platform/Proxy.h"

#include <cstdlib>

namespace platform {

namespace {

std::string variable(const char* lower, const char* upper)
{
    const char* value = std::getenv(lower);
    if (value == nullptr || value[0] == '\0')
        value = std::getenv(upper);
    return value != nullptr ? value : "";
}

int parsePort(const std::string& text)
{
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

} // namespace

void parseProxyAddress(const std::string& value, std::string& host, int& port)
{
    host.clear();
    port = 0;
    std::string s = value;
    const size_t scheme = s.find("://");
    if (scheme != std::string::npos)
        s.erase(0, scheme + 3);
    const size_t path = s.find('/');
    if (path != std::string::npos)
        s.resize(path);
    const size_t at = s.rfind('@');
    if (at != std::string::npos)
        s.erase(0, at + 1);
    size_t colon = std::string::npos;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close != std::string::npos && close + 1 < s.size() && s[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = s.rfind(':');
    }
    if (colon != std::string::npos) {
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
    proxy.enabled = !proxy.httpHost.empty() || !proxy.httpsHost.empty();
    return proxy;
}

} // namespace platform
