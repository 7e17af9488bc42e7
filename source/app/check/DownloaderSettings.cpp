#include "app/check/DownloaderSettings.h"

#include "app/store/Preferences.h"
#include "platform/Proxy.h"

SystemProxySettings systemProxyFromEnvironment(SystemProxyLogin* login)
{
    platform::EnvironmentProxy env = platform::readEnvironmentProxy();
    SystemProxySettings proxy;
    proxy.enabled = env.enabled;
    proxy.httpServer = env.httpHost;
    proxy.httpPort = env.httpPort;
    proxy.httpsServer = env.httpsHost;
    proxy.httpsPort = env.httpsPort;
    proxy.bypass = env.noProxy;
    if (login)
        *login = {env.httpUser, env.httpPassword, env.httpsUser, env.httpsPassword};
    return proxy;
}

DownloaderSettings downloaderSettingsFrom(const Preferences& prefs)
{
    DownloaderSettings s;
    s.downloader_user_agent = prefs.downloader_user_agent;
    s.downloader_referrer = prefs.downloader_referrer;
    s.dl_total_timeout = prefs.dl_total_timeout;
    s.dl_read_timeout = prefs.dl_read_timeout;
    s.proxy_username = prefs.proxy_username;
    s.proxy_password = prefs.proxy_password;
    s.custom_proxy_host = prefs.custom_proxy_host;
    s.custom_proxy_port = prefs.custom_proxy_port;
    s.systemProxy = systemProxyFromEnvironment(&s.systemProxyLogin);
    s.ca_file = prefs.ca_file;
    return s;
}
