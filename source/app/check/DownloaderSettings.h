#pragma once
// What one download reads of the user's settings. The configuration store fills it from the
// preferences (members named after their columns) and the system proxy; the check hands it to its
// Downloader. A plain value: copy it freely; it is read only by the thread that owns the copy.

#include <cstdint>
#include <functional>
#include <string>

// The system proxy: the environment's http_proxy / https_proxy / no_proxy values.
struct SystemProxySettings {
    bool enabled = false;
    std::string httpServer; // host name, address or "[v6 address]"; empty: none
    int httpPort = 0;       // 0: not given
    std::string httpsServer;
    int httpsPort = 0;
    std::string bypass;     // comma-separated hosts that are reached directly (no_proxy)
};

// The login given inside http_proxy / https_proxy ("http://user:pass@host:port", decoded). The
// system proxy's entry uses it only while Setup gives no proxy login.
struct SystemProxyLogin {
    std::string httpUser; // empty: none
    std::string httpPassword;
    std::string httpsUser;
    std::string httpsPassword;
};

struct DownloaderSettings {
    static constexpr int defaultTimeout = 30;                        // seconds
    static constexpr int64_t defaultMaxBodySize = 32 * 1024 * 1024;  // bytes, after decoding

    std::string downloader_user_agent;  // empty: no User-Agent header
    std::string downloader_referrer;    // empty: no Referer header
    int dl_total_timeout = defaultTimeout; // whole transfer, seconds; 0 or less means the default
    // Seconds without a single byte received after which the download ends; 0 or less: no limit
    // besides the total time-out.
    int dl_read_timeout = 0;
    std::string proxy_username;         // empty: the system proxy's own login, if it has one
    std::string proxy_password;
    std::string custom_proxy_host;      // not empty: replaces the system proxy
    int custom_proxy_port = 0;
    SystemProxySettings systemProxy;
    SystemProxyLogin systemProxyLogin;

    // The site's forced encoding; empty for none. Like the charset the server names, and before
    // it, it tells whether a body without a byte-order mark is UTF-16 (converted to UTF-8 then).
    std::string forced_encoding;
    // A PEM file of certificates trusted in addition to the system's; empty for none.
    std::string ca_file;
    // The largest page accepted; a larger one fails the download. 0 or less means the default.
    int64_t maxBodySize = defaultMaxBodySize;
    // Asked repeatedly while a transfer runs, on the downloading thread; returning true stops it.
    std::function<bool()> cancelled;
};

// The system proxy as the environment gives it (platform::readEnvironmentProxy: http_proxy,
// https_proxy, no_proxy); `login`, when given, gets the login each variable may carry.
SystemProxySettings systemProxyFromEnvironment(SystemProxyLogin* login = nullptr);

class Preferences;

// The download settings of `prefs`, with the system proxy from the environment. The cap and the
// cancel callback keep their defaults.
DownloaderSettings downloaderSettingsFrom(const Preferences& prefs);
