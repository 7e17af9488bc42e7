#include "app/check/DownloaderSettings.h"

#include <cstdlib>
#include <string_view>

namespace {

std::string environment(const char* lower, const char* upper)
{
    const char* value = std::getenv(lower);
    if ((!value || !*value) && upper)
        value = std::getenv(upper);
    return value ? value : "";
}

// "[scheme://][user[:password]@]host[:port][/...]" -> server and port. An http scheme is
// implied and dropped; any other scheme stays on the server text so that it keeps its meaning.
void parseProxy(std::string_view value, std::string& server, int& port)
{
    server.clear();
    port = 0;
    std::string prefix;
    if (size_t scheme = value.find("://"); scheme != std::string_view::npos) {
        std::string_view name = value.substr(0, scheme);
        if (name != "http" && name != "HTTP")
            prefix = std::string(value.substr(0, scheme + 3));
        value.remove_prefix(scheme + 3);
    }
    value = value.substr(0, value.find('/'));
    if (size_t at = value.rfind('@'); at != std::string_view::npos)
        value.remove_prefix(at + 1);
    std::string_view host = value;
    size_t close = value.rfind(']');
    size_t colon = value.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = value.substr(0, colon);
        std::string digits(value.substr(colon + 1));
        char* end = nullptr;
        long number = std::strtol(digits.c_str(), &end, 10);
        if (!digits.empty() && end && *end == '\0' && number > 0 && number < 65536)
            port = static_cast<int>(number);
    }
    if (!host.empty())
        server = prefix + std::string(host);
}

} // namespace

SystemProxySettings systemProxyFromEnvironment()
{
    SystemProxySettings proxy;
    parseProxy(environment("http_proxy", nullptr), proxy.httpServer, proxy.httpPort);
    parseProxy(environment("https_proxy", "HTTPS_PROXY"), proxy.httpsServer, proxy.httpsPort);
    proxy.bypass = environment("no_proxy", "NO_PROXY");
    proxy.enabled = !proxy.httpServer.empty() || !proxy.httpsServer.empty();
    return proxy;
}
