#include "platform/qt/QtOnlineState.h"

#include <QNetworkInformation>

namespace platform {

namespace {

bool countsAsOnline(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

QtOnlineState::QtOnlineState(QObject* parent)
    : QObject(parent)
{
    m_backend = QNetworkInformation::loadDefaultBackend() ||
                QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!m_backend || !info)
        return;
    setOnline(countsAsOnline(info->reachability()));
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { setOnline(countsAsOnline(r)); });
}

} // namespace platform
