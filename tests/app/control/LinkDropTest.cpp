#include "app/control/LinkDrop.h"

#include <gtest/gtest.h>

#include "app/control/MainMessages.h"
#include "common/TestEnv.h"

namespace {

TEST(LinkDropTest, ShortcutURLIsTheLineRightAfterTheHeader)
{
    const struct {
        const char* contents;
        const char* url;
    } cases[] = {
        {"[InternetShortcut]\nURL=http://example.org/\n", "http://example.org/"},
        {"[InternetShortcut]\r\nURL=http://example.org/a\r\n", "http://example.org/a"},
        {"[internetshortcut]\r\nurl=https://x.test/?q=1\r\n", "https://x.test/?q=1"},
        {"[DEFAULT]\nBASEURL=http://a/\n[InternetShortcut]\nURL=http://b/\n", "http://b/"},
        {"[InternetShortcut]\nIconIndex=0\nURL=http://late/\n", ""},
        {"[InternetShortcut]", ""},
        {"[InternetShortcut]\n", ""},
        {"URL=http://no-header/\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        EXPECT_EQ(shortcutURL(c.contents), c.url);
    }
}

TEST(LinkDropTest, ReadsTheFirstFileOnlyAndOnlyShortcuts)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("News.url"), "[InternetShortcut]\r\nURL=http://news.test/\r\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("upper.URL"), "[InternetShortcut]\nURL=http://upper.test/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("late.url"), "[InternetShortcut]\nX=1\nURL=http://late.test/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("notes.txt"), "[InternetShortcut]\nURL=http://text.test/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("big.url"), "[InternetShortcut]\nURL=http://big/\n" +
                                                           std::string(MAX_SHORTCUT_FILE_SIZE, 'x')));
    const struct {
        std::vector<std::string> files;
        bool gives;
        DroppedLink link;
    } cases[] = {
        {{dir.file("News.url")}, true, {"http://news.test/", "News"}},
        {{dir.file("upper.URL")}, true, {"http://upper.test/", "upper"}},
        {{dir.file("late.url")}, true, {"", "late"}},
        {{dir.file("missing.url")}, true, {"", "missing"}},
        {{dir.file("big.url")}, true, {"", "big"}},
        {{dir.file("notes.txt")}, false, {}},
        {{dir.file("notes.txt"), dir.file("News.url")}, false, {}},
        {{dir.file("News.url"), dir.file("upper.URL")}, true, {"http://news.test/", "News"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.front());
        DropData data;
        data.fileNames = c.files;
        std::optional<DroppedLink> link = readDroppedLink(data);
        ASSERT_EQ(link.has_value(), c.gives);
        if (c.gives) {
            EXPECT_EQ(*link, c.link);
        }
    }
}

TEST(LinkDropTest, LinkWinsAndTravelsWholeWithUtf8)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("a.url"), "[InternetShortcut]\nURL=http://file/\n"));
    DropData data;
    data.hasLink = true;
    data.linkURL = "http://example.org/\xC2\xA4x";
    data.linkTitle = "K\xC3\xA4se \xC2\xA4 Preis"; // "Käse ¤ Preis": holds the byte 0xA4 twice
    data.fileNames = {dir.file("a.url")};

    DroppedLinkList list;
    platform::QueueMessageTarget window;
    ASSERT_TRUE(acceptDroppedLink(data, list, window));
    std::vector<platform::PostedMessage> posted = window.takeAll();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, URL_DROP);
    EXPECT_EQ(posted[0].wParam, 0);
    EXPECT_EQ(posted[0].lParam, 0);
    std::optional<DroppedLink> taken = list.takeFirst();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->url, data.linkURL);
    EXPECT_EQ(taken->title, data.linkTitle);
    EXPECT_FALSE(list.takeFirst());
}

TEST(LinkDropTest, EmptyDropPostsNothing)
{
    DroppedLinkList list;
    platform::QueueMessageTarget window;
    DropData emptyLink;
    emptyLink.hasLink = true;
    EXPECT_FALSE(acceptDroppedLink(emptyLink, list, window));
    EXPECT_FALSE(acceptDroppedLink(DropData{}, list, window));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(window.size(), 0u);
}

TEST(LinkDropTest, ListKeepsArrivalOrder)
{
    DroppedLinkList list;
    list.append({"http://one/", "One"});
    list.append({"", "Two"});
    EXPECT_EQ(list.takeFirst(), (DroppedLink{"http://one/", "One"}));
    list.append({"http://three/", ""});
    EXPECT_EQ(list.takeFirst(), (DroppedLink{"", "Two"}));
    EXPECT_EQ(list.takeFirst(), (DroppedLink{"http://three/", ""}));
    EXPECT_FALSE(list.takeFirst());
}

} // namespace
