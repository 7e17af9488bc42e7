#pragma once
// The start-up picture, shown while the main window initialises when `show_splash_screen` is on.
// It records when it was shown; the main window's start-up closes it through a timer once it has
// been up 3 seconds (closeSplashAfter), never by sleeping.

#include <cstdint>

#include <QWidget>

class QLabel;

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);

    // Whole seconds since 1970 at the last show; 0 until then.
    int64_t shownTime = 0;
    QLabel* Image1;

protected:
    void showEvent(QShowEvent* event) override;
};
