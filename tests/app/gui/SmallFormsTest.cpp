#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ctime>

#include "GuiTestApp.h"
#include "app/FormDatabaseUpgradeSrc.h"
#include "app/forms/FormDebugOptionsSrc.h"
#include "app/forms/FormMemoSrc.h"
#include "app/forms/FormSplashSrc.h"
#include "app/control/DebugOptions.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/util/DebugLog.h"

namespace {

TEST(FormMemoTest, EncodeTurnsLineBreakIntoCrLf)
{
    guiTestApp();
    TFormMemo memo;
    EXPECT_EQ(memo.windowTitle(), QString("Information"));
    auto* text = memo.findChild<QPlainTextEdit*>("Memo");
    auto* encode = memo.findChild<QPushButton*>("ButtonEncode");
    ASSERT_TRUE(text && encode && memo.findChild<QPushButton*>("ButtonOK"));
    text->setPlainText("first line\nzweite Zeile");
    QTest::mouseClick(encode, Qt::LeftButton);
    EXPECT_EQ(text->toPlainText(), QString("first%20line%0D%0Azweite%20Zeile"));
}

TEST(FormMemoTest, ShowTextReturnsEditedTextWithoutEncode)
{
    guiTestApp();
    QString captionSeen;
    bool encodeVisible = true;
    QTimer::singleShot(0, [&] {
        auto* memo = qobject_cast<TFormMemo*>(QApplication::activeModalWidget());
        ASSERT_NE(memo, nullptr);
        captionSeen = memo->windowTitle();
        encodeVisible = memo->ButtonEncode->isVisible();
        memo->Memo->appendPlainText("added");
        memo->ButtonOK->click();
    });
    QString result = TFormMemo::showText(nullptr, "Email status", "250 OK");
    EXPECT_EQ(captionSeen, QString("Email status"));
    EXPECT_FALSE(encodeVisible);
    EXPECT_EQ(result, QString("250 OK\nadded"));
}

class FormDebugOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        guiTestApp();
        m_mask = debugLogMask();
        m_memory = debugLogToMemory();
    }
    void TearDown() override
    {
        setDebugLogMask(m_mask);
        setDebugLogToMemory(m_memory);
    }
    static std::vector<QString> ticked(TFormDebugOptions& form)
    {
        std::vector<QString> names;
        for (const DebugOptionBox& box : DEBUG_OPTION_BOXES) {
            auto* check = form.findChild<QCheckBox*>(box.objectName);
            EXPECT_NE(check, nullptr) << box.objectName;
            if (check && check->isChecked())
                names.push_back(check->text());
        }
        return names;
    }

private:
    uint32_t m_mask = 0;
    bool m_memory = false;
};

TEST_F(FormDebugOptionsTest, UrlListBitHasNoBoxAndOkStoresTicksOnly)
{
    Preferences prefs;
    prefs.debug_log = 0x8001;
    TFormDebugOptions form(prefs);
    EXPECT_EQ(form.windowTitle(), QString("Debug options"));
    form.show();
    EXPECT_EQ(ticked(form), std::vector<QString>{"Basic debug info"});
    form.findChild<QPushButton*>("ButtonOK")->click();
    EXPECT_EQ(prefs.debug_log, 0x1);
    EXPECT_EQ(debugLogMask(), 0x1u); // at once, for the next line
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormDebugOptionsTest, ClearThenCloseBoxChangesNothing)
{
    Preferences prefs;
    prefs.debug_log = 0x4041;
    prefs.log_to_memory = true;
    TFormDebugOptions form(prefs);
    form.show();
    form.findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(ticked(form).empty());
    EXPECT_TRUE(form.findChild<QCheckBox*>("CheckLogToMemory")->isChecked()); // not a category
    form.close();                                                             // the close box
    EXPECT_EQ(prefs.debug_log, 0x4041);
    EXPECT_TRUE(prefs.log_to_memory);
    form.show();
    EXPECT_EQ(ticked(form), (std::vector<QString>{"Basic debug info", "Mailer", "Database lock"}));
}

TEST_F(FormDebugOptionsTest, LogToMemoryIsStoredByOk)
{
    Preferences prefs;
    TFormDebugOptions form(prefs);
    form.show();
    form.findChild<QCheckBox*>("CheckLogToMemory")->setChecked(true);
    form.findChild<QCheckBox*>("CheckMailQueueLock")->setChecked(true);
    form.findChild<QPushButton*>("ButtonOK")->click();
    EXPECT_TRUE(prefs.log_to_memory);
    EXPECT_TRUE(debugLogToMemory());
    EXPECT_EQ(prefs.debug_log, 0x2000);
}

TEST(FormSplashTest, RecordsWhenShown)
{
    guiTestApp();
    TFormSplash splash;
    EXPECT_EQ(splash.shownTime, 0);
    EXPECT_EQ(splash.windowTitle(), QString("Harrowick initializing..."));
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    splash.show();
    EXPECT_GE(splash.shownTime, before);
    EXPECT_LE(splash.shownTime, static_cast<int64_t>(std::time(nullptr)));
    auto* image = splash.findChild<QLabel*>("Image1");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixmap().size(), QSize(470, 150));
}

TEST(FormDatabaseUpgradeTest, ShownOnceAtMostThroughTheStore)
{
    guiTestApp();
    Configuration config(StoreFolders{"/nonexistent/", "/nonexistent/"});
    TFormDatabaseUpgrade notice;
    config.setUpgradeNotice(&notice);
    config.showUpgradeProgress(true);
    EXPECT_TRUE(notice.isVisible());
    config.showUpgradeProgress(false);
    EXPECT_FALSE(notice.isVisible());
    config.showUpgradeProgress(true); // a second request in the same run
    EXPECT_FALSE(notice.isVisible());
    config.setUpgradeNotice(nullptr);
    EXPECT_EQ(notice.findChild<QLabel*>("Label1")->text(), QString("Upgrading database"));
    EXPECT_TRUE(notice.findChild<QLabel*>("Label2")->wordWrap());
}

} // namespace

#include "app/forms/MemoTextEditor.h"

namespace {

TEST(MemoTextEditorTest, EditsInTheInformationWindow)
{
    guiTestApp();
    QTimer::singleShot(0, [] {
        auto* memo = qobject_cast<TFormMemo*>(QApplication::activeModalWidget());
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->windowTitle(), QString("Custom email body text"));
        EXPECT_FALSE(memo->ButtonEncode->isVisible());
        memo->Memo->setPlainText("Changed: %url%");
        memo->close(); // the close box keeps the edit too
    });
    MemoTextEditor editor;
    QString text = "Body %name%";
    editor.editText(nullptr, "Custom email body text", &text);
    EXPECT_EQ(text, QString("Changed: %url%"));
}

} // namespace
