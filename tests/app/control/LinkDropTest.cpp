/*
 * Follows a drop from its raw data to the link the main window picks up. shortcutURL and
 * desktopEntryLink are tested on text alone, readDroppedLink on real files in a temporary
 * directory, and acceptDroppedLink with a list and a message queue. The posted message carries no
 * data, so the link waits in the DroppedLinkList until takeFirst fetches it. An empty optional
 * means there is no link at all, while a link whose URL is empty still counts as one, and many
 * cases turn on that difference.
 */
#include "app/control/LinkDrop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/messages/MainMessages.h"
#include "common/TestEnv.h"

namespace {

// Dropped files and the link they give (none when `gives` is false).
struct FileDropCase {
    // In drop order, and at least one, since expectFileDrop names the case after the first.
    std::vector<std::string> files;
    bool gives;
    // Compared only when `gives` is true.
    DroppedLink link;
};

// Runs one case through readDroppedLink with nothing but file names in the drop. The ASSERT guards
// the dereference below it. It leaves just this helper, so the caller's loop still goes on to the
// remaining cases.
void expectFileDrop(const FileDropCase& c)
{
    SCOPED_TRACE(c.files.front());
    DropData data;
    data.fileNames = c.files;
    std::optional<DroppedLink> link = readDroppedLink(data);
    ASSERT_EQ(link.has_value(), c.gives);
    if (c.gives) {
        EXPECT_EQ(*link, c.link);
    }
}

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
    // The text starts as a valid shortcut and the padding alone is as long as the limit, so the
    // whole file is over it and its size is the one reason to refuse it.
    ASSERT_TRUE(hwtest::writeFile(dir.file("big.url"), "[InternetShortcut]\nURL=http://big/\n" +
                                                           std::string(MAX_SHORTCUT_FILE_SIZE, 'x')));
    // The suffix fits but a directory has no contents to read, so the name alone must not be
    // enough.
    ASSERT_EQ(mkdir(dir.file("folder.url").c_str(), 0700), 0);
    // A named pipe without a writer: opening it for a blocking read would hang the drop.
    ASSERT_EQ(mkfifo(dir.file("pipe.url").c_str(), 0600), 0);
    // late.url and missing.url differ on purpose: the first can be read but has no URL in the
    // right place, so it gives a link with the title "late" and an empty URL, while the second
    // gives none. With notes.txt in front of News.url the result is also none, because the second
    // file is not tried in place of the first.
    const FileDropCase cases[] = {
        {{dir.file("News.url")}, true, {"http://news.test/", "News"}},
        {{dir.file("upper.URL")}, true, {"http://upper.test/", "upper"}},
        {{dir.file("late.url")}, true, {"", "late"}},
        // A file that cannot be read gives no link: missing, too big, no regular file.
        {{dir.file("missing.url")}, false, {}},
        {{dir.file("big.url")}, false, {}},
        {{dir.file("folder.url")}, false, {}},
        {{dir.file("pipe.url")}, false, {}},
        {{dir.file("notes.txt")}, false, {}},
        {{dir.file("notes.txt"), dir.file("News.url")}, false, {}},
        {{dir.file("News.url"), dir.file("upper.URL")}, true, {"http://news.test/", "News"}},
    };
    for (const FileDropCase& c : cases)
        expectFileDrop(c);
}

TEST(LinkDropTest, DesktopEntryGivesTheLinkOfItsOwnGroupOnly)
{
    // The cases expect keys to count only inside [Desktop Entry], with exact case, and Type=Link
    // to be there; a missing name or URL just stays empty. Without a plain Name the first
    // localized one in the text is taken, so "Nouvelles" wins over the "Nachrichten" below it. A
    // value runs on past further "=" signs, as in "?q=1&r=2", but loses the blanks around it.
    const struct {
        const char* what;
        const char* contents;
        bool gives;
        DroppedLink link;
    } cases[] = {
        {"link", "[Desktop Entry]\nType=Link\nName=News\nURL=http://news.test/\n", true, {"http://news.test/", "News"}},
        {"CR LF, blanks around =, comments, blank lines",
         "# made by hand\r\n\r\n[Desktop Entry]\r\n# a comment\r\nType = Link\r\nURL= https://x.test/?q=1&r=2 \r\n"
         "Name =Shop\r\n",
         true, {"https://x.test/?q=1&r=2", "Shop"}},
        {"plain name wins over localized ones",
         "[Desktop Entry]\nName[de]=Nachrichten\nType=Link\nName=News\nURL=http://n/\n", true, {"http://n/", "News"}},
        {"a localized name when there is no plain one",
         "[Desktop Entry]\nType=Link\nName[fr]=Nouvelles\nName[de]=Nachrichten\nURL=http://n/\n", true,
         {"http://n/", "Nouvelles"}},
        {"no name", "[Desktop Entry]\nType=Link\nURL=http://n/\n", true, {"http://n/", ""}},
        {"escapes undone", "[Desktop Entry]\nType=Link\nName=A\\sB\\\\C\nURL=http://n/a\\sb\n", true,
         {"http://n/a b", "A B\\C"}},
        {"missing URL", "[Desktop Entry]\nType=Link\nName=Only a name\n", true, {"", "Only a name"}},
        {"first key counts", "[Desktop Entry]\nType=Link\nURL=http://first/\nURL=http://second/\n", true,
         {"http://first/", ""}},
        {"UTF-8 name", "[Desktop Entry]\nType=Link\nName=K\xC3\xA4se \xC2\xA4\nURL=http://k/\n", true,
         {"http://k/", "K\xC3\xA4se \xC2\xA4"}},
        {"URL in another group",
         "[Desktop Entry]\nType=Link\nName=Elsewhere\n[Desktop Action open]\nURL=http://other-group/\n", true,
         {"", "Elsewhere"}},
        {"keys before the group", "Type=Link\nURL=http://before/\n[Desktop Entry]\nName=Late\n", false, {}},
        {"type in another group", "[Desktop Entry]\nName=X\nURL=http://x/\n[Other]\nType=Link\n", false, {}},
        {"application", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %U\nURL=http://app/\n", false, {}},
        {"directory", "[Desktop Entry]\nType=Directory\nName=Stuff\n", false, {}},
        {"no type", "[Desktop Entry]\nName=X\nURL=http://x/\n", false, {}},
        {"type case counts", "[Desktop Entry]\ntype=link\nURL=http://x/\n", false, {}},
        {"group name case counts", "[desktop entry]\nType=Link\nURL=http://x/\n", false, {}},
        {"Internet shortcut", "[InternetShortcut]\nURL=http://x/\n", false, {}},
        {"empty", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<DroppedLink> link = desktopEntryLink(c.contents);
        ASSERT_EQ(link.has_value(), c.gives);
        if (c.gives) {
            EXPECT_EQ(*link, c.link);
        }
    }
}

// Here the title has a fallback that desktopEntryLink alone does not give: without a Name the file
// name without its suffix is used, so Nameless.DESKTOP gives "Nameless". An entry of another type
// still uses up the drop, so News.url behind editor.desktop is not read.
TEST(LinkDropTest, DroppedDesktopFilesGiveLinksOfTypeLinkOnly)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("Link.desktop"),
                                  "[Desktop Entry]\r\nType=Link\r\nName=Project page\r\nURL=https://project.test/\r\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("Nameless.DESKTOP"), "[Desktop Entry]\nType=Link\nURL=http://nameless.test/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("NoURL.desktop"), "[Desktop Entry]\nType=Link\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("editor.desktop"),
                                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nURL=http://app.test/\n"));
    ASSERT_TRUE(hwtest::writeFile(dir.file("News.url"), "[InternetShortcut]\nURL=http://news.test/\n"));
    // The padding sits in a comment line, so the entry itself is a complete link and only the
    // file's size rules it out.
    ASSERT_TRUE(hwtest::writeFile(dir.file("big.desktop"), "[Desktop Entry]\nType=Link\nURL=http://big/\n#" +
                                                               std::string(MAX_SHORTCUT_FILE_SIZE, 'x')));
    ASSERT_EQ(mkfifo(dir.file("pipe.desktop").c_str(), 0600), 0);
    const FileDropCase cases[] = {
        {{dir.file("Link.desktop")}, true, {"https://project.test/", "Project page"}},
        {{dir.file("Nameless.DESKTOP")}, true, {"http://nameless.test/", "Nameless"}},
        {{dir.file("NoURL.desktop")}, true, {"", "NoURL"}},
        {{dir.file("editor.desktop")}, false, {}},
        {{dir.file("editor.desktop"), dir.file("News.url")}, false, {}},
        {{dir.file("Link.desktop"), dir.file("News.url")}, true, {"https://project.test/", "Project page"}},
        {{dir.file("News.url"), dir.file("Link.desktop")}, true, {"http://news.test/", "News"}},
        {{dir.file("missing.desktop")}, false, {}},
        {{dir.file("big.desktop")}, false, {}},
        {{dir.file("pipe.desktop")}, false, {}},
    };
    for (const FileDropCase& c : cases)
        expectFileDrop(c);
}

TEST(LinkDropTest, LinkWinsAndTravelsWholeWithUtf8)
{
    hwtest::TempDir dir;
    ASSERT_TRUE(hwtest::writeFile(dir.file("a.url"), "[InternetShortcut]\nURL=http://file/\n"));
    DropData data;
    data.hasLink = true;
    // The bytes are written as escapes to fix the UTF-8 form whatever the source encoding. The x
    // ends the escape before it, as it is no hex digit.
    data.linkURL = "http://example.org/\xC2\xA4x";
    data.linkTitle = "K\xC3\xA4se \xC2\xA4 Preis"; // "Käse ¤ Preis": holds the byte 0xA4 twice
    data.fileNames = {dir.file("a.url")};

    DroppedLinkList list;
    platform::QueueMessageTarget window;
    ASSERT_TRUE(acceptDroppedLink(data, list, window));
    std::vector<platform::PostedMessage> posted = window.takeAll();
    // An ASSERT, since the lines below index the first message.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, URL_DROP);
    EXPECT_EQ(posted[0].wParam, 0);
    EXPECT_EQ(posted[0].lParam, 0);
    std::optional<DroppedLink> taken = list.takeFirst();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->url, data.linkURL);
    EXPECT_EQ(taken->title, data.linkTitle);
    // One drop adds one entry, matching the one message posted.
    EXPECT_FALSE(list.takeFirst());
}

// Setting hasLink is not enough: with URL and title both empty there is nothing to hand over. The
// list and the queue are checked together because a message without an entry would make the window
// look for a link that is not there.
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

// Appends and takes are mixed so that the order must also hold once the list has been partly
// emptied. Entries with an empty URL or title keep their place like the others, and taking from an
// empty list gives an empty optional.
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
