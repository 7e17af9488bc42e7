/*
 * Shows a frameless splash window whose picture is painted in code, so no image file is needed.
 * The constructor prepares picture, size and position once; showEvent then notes when the window
 * opened.
 */
#include "app/forms/FormSplashSrc.h"

#include <ctime>

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "app/forms/OpenDialogs.h"

namespace {

// The splash picture: the product name on white.
QPixmap splashPicture()
{
    QPixmap picture(470, 150);
    // A new pixmap has undefined contents until it is filled.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x1F, 0x4E, 0x79));
    // Cutting 30 from the bottom centres the name at about y 60; the second text, in the area from
    // 60 to 150, centres at about 105.
    painter.drawText(picture.rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, "Harrowick");
    font.setPointSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Qt::darkGray);
    painter.drawText(picture.rect().adjusted(0, 60, 0, 0), Qt::AlignCenter, "Starting...");
    return picture;
}

} // namespace

TFormSplash::TFormSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName("FormSplash");
    setWindowTitle("Harrowick initializing...");
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(splashPicture());
    Image1->setGeometry(0, 0, 470, 150);
    setFixedSize(470, 150);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect area = primary->geometry();
        // Subtracts half of 470 by 150: on a 1920 by 1080 screen at the origin the centre is (959,
        // 539), giving (724, 464).
        move(area.center() - QPoint(235, 75));
    }
}

void TFormSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Whole seconds; a show that is not a new opening keeps the earlier time.
    if (OpenDialogs::opensAnew(event))
        shownTime = static_cast<int64_t>(std::time(nullptr));
}
