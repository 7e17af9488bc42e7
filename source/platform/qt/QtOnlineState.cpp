#include "platform/qt/QtOnlineState.h"

#include <QNetworkInformation>

namespace platform {

bool reachabilityCountsAsOnline(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

QtOnlineState::QtOnlineState(QObject* parent)
    : QObject(parent)
{
    m_backend = QNetworkInformation::loadDefaultBackend() ||
                QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!m_backend || !info)
        return;
    setOnline(reachabilityCountsAsOnline(info->reachability()));
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { setOnline(reachabilityCountsAsOnline(r)); });
}

} // namespace platform
