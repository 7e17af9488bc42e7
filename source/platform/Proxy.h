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
    std::string httpUrl;    // the variables as given, for libcurl (may hold credentials)
    std::string httpsUrl;
    std::string noProxy;    // comma-separated hosts to reach directly
};

EnvironmentProxy readEnvironmentProxy();

// Splits "[scheme://][user:pass@]host[:port][/...]" into host and port (0 when absent or not a
// number 1..65535). An IPv6 host in brackets keeps its brackets.
void parseProxyAddress(const std::string& value, std::string& host, int& port);

} // namespace platform
