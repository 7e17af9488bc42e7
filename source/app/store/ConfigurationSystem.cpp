// The proxy of the user's environment and the page view's script-error switch.

#include "app/store/Configuration.h"

#include <cstdlib>

#include "app/store/PreferenceText.h"
#include "app/store/ScriptErrorSwitch.h"

namespace {

std::string environment(const char* lower, const char* upper)
{
    const char* value = getenv(lower);
    if (!value || !*value)
        value = getenv(upper);
    return value ? std::string(value) : std::string();
}

// Splits "[scheme://][user[:password]@]host[:port][/...]" into host and port (0: none).
// Returns false when the text names no host or its port is not a decimal number.
bool parseProxy(const std::string& text, std::string* host, int* port)
{
    std::string rest = trimControl(text);
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string portText;
    if (!rest.empty() && rest[0] == '[') { // [IPv6 address]:port
        size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return false;
            portText = rest.substr(close + 2);
        }
        rest = rest.substr(0, close + 1);
    } else {
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            rest = rest.substr(0, colon);
        }
    }
    if (rest.empty())
        return false;
    int value = 0;
    if (!portText.empty()) {
        for (char c : portText)
            if (c < '0' || c > '9')
                return false;
        if (portText.size() > 5 || (value = std::stoi(portText)) > 65535)
            return false;
    }
    *host = rest;
    *port = value;
    return true;
}

} // namespace

bool Configuration::readSystemProxy()
{
    std::string http = environment("http_proxy", "HTTP_PROXY");
    std::string https = environment("https_proxy", "HTTPS_PROXY");
    systemProxyNoProxy = environment("no_proxy", "NO_PROXY");
    bool ok = true;
    if (!http.empty())
        ok = parseProxy(http, &systemProxyHttpHost, &systemProxyHttpPort) && ok;
    if (!https.empty())
        ok = parseProxy(https, &systemProxyHttpsHost, &systemProxyHttpsPort) && ok;
    systemProxyEnabled = !systemProxyHttpHost.empty() || !systemProxyHttpsHost.empty();
    return ok;
}

bool Configuration::disableScriptErrors()
{
    if (Pref.ignore_javascript_errors)
        setIgnoreScriptErrors(true);
    return true;
}
