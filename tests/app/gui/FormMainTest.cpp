/*
 * Shows the main window, checks its caption, object name and visibility, then checks that closing
 * it hides it.
 */
#include <gtest/gtest.h>

#include "GuiTestApp.h"
#include "app/FormMainSrc.h"

TEST(FormMainTest, ShowsEmptyWindowWithProductCaption)
{
    guiTestApp();
    TFormMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QString("Harrowick"));
    EXPECT_EQ(window.objectName(), QString("FormMain"));
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
}
