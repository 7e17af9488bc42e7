#pragma once
// The proxy the user has set for the session, read from the environment variables http_proxy,
// https_proxy and no_proxy (the lower-case name wins over the upper-case one). Call it at
// start-up, before worker threads exist.

#include <string>

namespace platform {

struct EnvironmentProxy {
    bool enabled = false;   // http_proxy or https_proxy is set
    std::string httpHost;   // empty: no proxy for http
    int httpPort = 0;       // 0: no port given
    std::string httpsHost;
    int httpsPort = 0;
    std::string httpUser;   // the login inside http_proxy, percent-decoded; empty: none
    std::string httpPassword;
    std::string httpsUser;  // the login inside https_proxy
    std::string httpsPassword;
    std::string httpUrl;    // the variables as given, for libcurl (may hold credentials)
    std::string httpsUrl;
    std::string noProxy;    // comma-separated hosts to reach directly
};

EnvironmentProxy readEnvironmentProxy();

// The login of "[scheme://]user[:password]@host[:port][/...]": the text before the last "@" of
// the server part, split at its first ":", each part percent-decoded as in a URL ("+" stays "+";
// a "%" not followed by two hex digits stays as it is). Both empty when there is no "@".
void parseProxyLogin(const std::string& value, std::string& user, std::string& password);

// Splits "[scheme://][user:pass@]host[:port][/...]" into host and port (0 when absent or not a
// number 1..65535). An IPv6 host in brackets keeps its brackets.
void parseProxyAddress(const std::string& value, std::string& host, int& port);

} // namespace platform
