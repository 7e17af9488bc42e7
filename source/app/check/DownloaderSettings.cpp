#include "app/check/DownloaderSettings.h"

#include "platform/Proxy.h"

SystemProxySettings systemProxyFromEnvironment()
{
    platform::EnvironmentProxy env = platform::readEnvironmentProxy();
    SystemProxySettings proxy;
    proxy.enabled = env.enabled;
    proxy.httpServer = env.httpHost;
    proxy.httpPort = env.httpPort;
    proxy.httpsServer = env.httpsHost;
    proxy.httpsPort = env.httpsPort;
    proxy.bypass = env.noProxy;
    return proxy;
}
