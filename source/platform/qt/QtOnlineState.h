#pragma once
// The online state from QNetworkInformation's reachability. Only "Disconnected" counts as
// offline: "Online", "Local", "Site" and "Unknown" (and a system with no backend at all) count as
// online, so a desktop that cannot tell never stops the checks. Create and use on the GUI thread;
// isOnline() may be read from any thread.

#include <QNetworkInformation>
#include <QObject>

#include "platform/OnlineState.h"

namespace platform {

// Only Disconnected is offline.
bool reachabilityCountsAsOnline(QNetworkInformation::Reachability reachability);

class QtOnlineState : public QObject, public OnlineState {
    Q_OBJECT
public:
    explicit QtOnlineState(QObject* parent = nullptr);
    // Whether a reachability backend was loaded.
    bool hasBackend() const { return m_backend; }

private:
    bool m_backend = false;
};

} // namespace platform
