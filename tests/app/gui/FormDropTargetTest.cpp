#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "GuiTestApp.h"
#include "app/messages/MainMessages.h"
#include "app/forms/FormDropTargetSrc.h"
#include "common/TestEnv.h"
#include "platform/MessageTarget.h"

namespace {

QByteArray mozUrl(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A drag that enters the window and is dropped there, as the window system delivers it.
void dragAndDrop(QWidget& target, QMimeData& mime)
{
    QDragEnterEvent enter(QPoint(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(16, 16), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

struct DropCase {
    const char* name;
    std::function<void(QMimeData&, const hwtest::TempDir&)> fill;
    bool handed;
    DroppedLink link;
};

TEST(FormDropTargetTest, DropTable)
{
    guiTestApp();
    hwtest::TempDir dir;
    hwtest::writeFile(dir.file("News.url"), "[InternetShortcut]\r\nURL=http://news.test/\r\n");
    hwtest::writeFile(dir.file("Shop.URL"), "[InternetShortcut]\nURL=https://shop.test/\n");
    hwtest::writeFile(dir.file("notes.txt"), "[InternetShortcut]\nURL=http://text.test/\n");
    hwtest::writeFile(dir.file("Odd.url"), "[InternetShortcut]\nIconFile=x\nURL=http://odd.test/\n");
    auto files = [](QMimeData& m, const hwtest::TempDir& d, std::initializer_list<const char*> names) {
        QList<QUrl> urls;
        for (const char* n : names)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(d.file(n))));
        m.setUrls(urls);
    };
    const DropCase cases[] = {
        {"moz-url with title",
         [](QMimeData& m, const hwtest::TempDir&) {
             m.setData("text/x-moz-url", mozUrl("http://example.org/page\nExample page"));
             m.setUrls({QUrl("http://example.org/page")});
         },
         true, {"http://example.org/page", "Example page"}},
        {"url list", [](QMimeData& m, const hwtest::TempDir&) { m.setUrls({QUrl("https://a.test/x")}); }, true,
         {"https://a.test/x", ""}},
        {".url with CR LF", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"News.url"}); }, true,
         {"http://news.test/", "News"}},
        {".URL", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"Shop.URL"}); }, true,
         {"https://shop.test/", "Shop"}},
        {".txt", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"notes.txt"}); }, false, {}},
        {"two files, first a text", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"notes.txt", "News.url"}); },
         false, {}},
        {"two files, first a shortcut",
         [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"News.url", "Shop.URL"}); }, true,
         {"http://news.test/", "News"}},
        {"header not followed by URL=", [&](QMimeData& m, const hwtest::TempDir& d) { files(m, d, {"Odd.url"}); },
         true, {"", "Odd"}},
        {"plain words", [](QMimeData& m, const hwtest::TempDir&) { m.setText("just words"); }, false, {}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        DroppedLinkList links;
        platform::QueueMessageTarget mainWindow;
        TFormDropTarget form(links, mainWindow);
        form.show();
        QMimeData mime;
        c.fill(mime, dir);
        dragAndDrop(form, mime);
        std::vector<platform::PostedMessage> posted = mainWindow.takeAll();
        if (!c.handed) {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(links.size(), 0u);
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].message, URL_DROP);
        std::optional<DroppedLink> link = links.takeFirst();
        ASSERT_TRUE(link);
        EXPECT_EQ(*link, c.link);
        EXPECT_FALSE(links.takeFirst());
    }
}

TEST(FormDropTargetTest, TitleWithUmlautAndCurrencySignArrivesWhole)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    QMimeData mime;
    mime.setData("text/x-moz-url", mozUrl(QString::fromUtf8("http://example.org/preis\nK\xC3\xA4se kostet 5 \xC2\xA4")));
    dragAndDrop(form, mime);
    std::optional<DroppedLink> link = links.takeFirst();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, "http://example.org/preis");
    EXPECT_EQ(link->title, "K\xC3\xA4se kostet 5 \xC2\xA4");
    EXPECT_EQ(mainWindow.takeAll().size(), 1u);
}

TEST(FormDropTargetTest, HintSizeAndLayout)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    form.move(100, 200);
    form.show();
    EXPECT_EQ(form.findChild<QLabel*>("Image1")->toolTip(), QString("Drop links here to add them to Harrowick"));
    EXPECT_NE(form.findChild<QFrame*>("Panel1"), nullptr);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(form.windowOpacity(), 150.0 / 255.0, 0.01);
    LayoutSource::DropWindow layout = form.dropWindowLayout();
    EXPECT_EQ(layout.width, 32);
    EXPECT_EQ(layout.height, 32);
    EXPECT_EQ(layout.left, form.frameGeometry().left());
    EXPECT_EQ(layout.top, form.frameGeometry().top());
}

TEST(FormDropTargetTest, DoubleClickRestoresMainWindow)
{
    guiTestApp();
    DroppedLinkList links;
    platform::QueueMessageTarget mainWindow;
    TFormDropTarget form(links, mainWindow);
    int restored = 0;
    form.setRestoreMainWindow([&] {
        ++restored;
        throw std::runtime_error("ignored");
    });
    form.show();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&form, &click);
    EXPECT_EQ(restored, 1);
}

} // namespace
