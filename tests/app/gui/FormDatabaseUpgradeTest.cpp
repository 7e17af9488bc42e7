/*
 * Shows the upgrade window and closes it again through an UpgradeNotice reference, reading its
 * title and two labels while it is up. The shown flag records that the window was shown at some
 * time, not that it is visible now, so it outlives the close.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "GuiTestApp.h"
#include "app/FormDatabaseUpgradeSrc.h"

TEST(FormDatabaseUpgradeTest, ShowSetsShownAndCloseHides)
{
    guiTestApp();
    TFormDatabaseUpgrade notice;
    EXPECT_FALSE(notice.shown);
    UpgradeNotice& asNotice = notice;
    asNotice.show();
    EXPECT_TRUE(notice.shown);
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.windowTitle(), QString("Harrowick"));
    auto* title = notice.findChild<QLabel*>("Label1");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QString("Upgrading database"));
    EXPECT_TRUE(title->font().bold());
    auto* text = notice.findChild<QLabel*>("Label2");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_TRUE(text->text().startsWith("Harrowick is upgrading the database"));
    asNotice.close();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_TRUE(notice.shown); // nothing clears it
}
