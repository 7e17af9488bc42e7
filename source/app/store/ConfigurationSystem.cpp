// The proxy of the user's environment and the page view's script-error switch.

#include "app/store/Configuration.h"

#include "app/store/ScriptErrorSwitch.h"
#include "platform/Proxy.h"

// Takes a snapshot: a later change of the environment reaches these fields only through another
// call. The result is true even when no proxy is enabled.
bool Configuration::readSystemProxy()
{
    platform::EnvironmentProxy proxy = platform::readEnvironmentProxy();
    systemProxyEnabled = proxy.enabled;
    systemProxyHttpHost = proxy.httpHost;
    systemProxyHttpPort = proxy.httpPort;
    systemProxyHttpsHost = proxy.httpsHost;
    systemProxyHttpsPort = proxy.httpsPort;
    systemProxyNoProxy = proxy.noProxy;
    return true;
}

bool Configuration::disableScriptErrors()
{
    // With the preference off the switch is left as it is, not set to false.
    if (Pref.ignore_javascript_errors)
        setIgnoreScriptErrors(true);
    return true;
}
