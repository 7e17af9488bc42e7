#include <QApplication>
#include <QMainWindow>
#include <gtest/gtest.h>

#include "app/FormMainSrc.h"

TEST(FormMainTest, ShowsEmptyWindowWithProductCaption)
{
    int argc = 1;
    char name[] = "gui_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TFormMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QString("Harrowick"));
    EXPECT_EQ(window.objectName(), QString("FormMain"));
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
}
