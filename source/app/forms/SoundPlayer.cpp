/*
 * Plays a local sound file through one shared Qt effect, waiting in a nested event loop until the
 * file has loaded or failed, and reports whether playback was started.
 */
#include "app/forms/SoundPlayer.h"

#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {

class QtSoundPlayer : public SoundPlayer {
public:
    bool play(const QString& file) override
    {
        if (!m_effect)
            m_effect = new QSoundEffect();
        m_effect->stop();
        m_effect->setSource(QUrl::fromLocalFile(file));
        if (m_effect->status() != QSoundEffect::Ready && m_effect->status() != QSoundEffect::Error) {
            // Wait for the load to end, but never longer than two seconds.
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            // With the loop as context object, the connection ends when the loop is destroyed, so
            // later status changes cannot reach the lambda's references to this call's locals.
            QObject::connect(m_effect, &QSoundEffect::statusChanged, &loop, [&] {
                if (m_effect->status() == QSoundEffect::Ready || m_effect->status() == QSoundEffect::Error)
                    loop.quit();
            });
            limit.start(2000);
            loop.exec();
        }
        // Still loading after the 2000 ms limit counts as failure, just like a load error.
        if (m_effect->status() != QSoundEffect::Ready)
            return false;
        m_effect->play();
        return true;
    }

private:
    QSoundEffect* m_effect = nullptr; // kept for the process: playing goes on after play() returns
};

} // namespace

SoundPlayer& qtSoundPlayer()
{
    static QtSoundPlayer player;
    return player;
}
