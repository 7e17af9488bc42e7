/*
 * Switches Qt Quick to software rendering when OpenGL proves unusable.
 */
#include "app/forms/PageViewDrawing.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

bool openGLAvailable()
{
    if (const QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        return shared->isValid();
    // No shared context to ask, so creating a throwaway one decides.
    QOpenGLContext probe;
    return probe.create();
}

void choosePageViewDrawing()
{
    // Must run before the first QQuickWindow is constructed.
    if (!openGLAvailable())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
