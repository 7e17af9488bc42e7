// The notifications of a check on their own: template texts, saved files and their names, the
// mails as the queue stores them, and the state icon. TZ is UTC for the suite.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/check/SiteCheck.h"
#include "app/messages/MainMessages.h"
#include "app/mail/MailQueue.h"
#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/Preferences.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/SiteSchema.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"
#include "platform/MessageTarget.h"

namespace fs = std::filesystem;

namespace {

// The mail queue and each notification context are given this one moment, so expected texts such
// as "05-46-40" and "20251206" can be written out as constants, whatever the real clock says.
constexpr int64_t kCheckTime = 1765000000; // 2025-12-06 05:46:40 UTC

// Walks the text one character at a time: the lead byte gives the length, and each following byte
// must have the form 10xxxxxx. It checks this structure only, which is enough to notice a name cut
// in the middle of a character. An empty text is valid.
bool validUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The shifts compare the lead bits: 110 gives 2 bytes, 1110 gives 3 and 11110 gives 4. For
        // example 0xC3 >> 5 is 6, so 0xC3 0xA9 is one two-byte character. A continuation byte such
        // as 0xA9 in the lead position matches nothing and gets 0.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The bounds test comes before the continuation bytes are read, so a sequence cut off at
        // the end of the text fails here instead of reading past it.
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

TEST(ExpandTemplateTest, InsertsEachValueOnceAndNeverRescansIt)
{
    // The values of %url% and %name% name each other, so an expansion that looked again at
    // inserted text would give a different result or go round in a circle.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"%url%", "http://a/%name%"}, {"%name%", "%url%"}, {"%time%", "T"}, {"%stime%", "S"}};
    struct Row {
        const char* text;
        const char* expected;
    };
    // In "%%name%%" the first percent sign is plain text, then %name% becomes "%url%" and the last
    // sign is copied, which gives "%%url%%". Unknown names such as %nam% and single percent signs
    // stay as they are.
    const Row rows[] = {
        {"%url%", "http://a/%name%"},
        {"%name%", "%url%"},
        {"[%name%|%url%]", "[%url%|http://a/%name%]"},
        {"%time% %stime%", "T S"},
        {"100% sure %", "100% sure %"},
        {"%%name%%", "%%url%%"},
        {"%nam%", "%nam%"},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(expandTemplate(row.text, values), row.expected);
    }
}

TEST(ExpandTemplateTest, ManyPlaceholdersWhoseValuesHoldPlaceholders)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "%name%";
    // The value holds its own placeholder twice, so rescanning would grow without end. Done in one
    // pass, the 20000 placeholders of 6 characters, 120000 in all, become 240000.
    const std::string out = expandTemplate(text, {{"%name%", "%name%%name%"}});
    EXPECT_EQ(out.size(), text.size() * 2);
}

TEST(StateIconTest, Table)
{
    struct Row {
        bool running;
        bool unread;
        int errorStatus;
        bool errorAlert;
        int icon;
    };
    // A running check gives 0 whatever the other fields say. Otherwise a site that is not unread
    // gives -1 even after an error, and an unread one gives 5 only when it has both an error
    // status and the error alert, else 7.
    const Row rows[] = {
        {true, true, 1, true, 0}, {false, true, 0, false, 7}, {false, true, 1, true, 5},
        // Unread, failed, no error alert: the unread icon stays.
        {false, true, 1, false, 7}, {false, false, 1, true, -1}, {false, false, 0, false, -1},
        // The error's own mark shows the error image as any failed check does.
        {false, true, kSiteCheckFailedMarkedUnread, true, 5}, {false, true, kSiteCheckFailedMarkedUnread, false, 7},
    };
    for (const Row& row : rows) {
        TrackedSite site;
        site.unread = row.unread;
        site.error_status = row.errorStatus;
        site.error_alert = row.errorAlert;
        EXPECT_EQ(stateIconFor(row.running, site), row.icon)
            << row.running << row.unread << row.errorStatus << row.errorAlert;
    }
}

class CheckNotificationsTest : public testing::Test {
protected:
    // The order matters: the data file is opened and the mail table created before the queue is
    // built on them, and the preferences are published first as well. The config member takes its
    // folders from dir, which is therefore declared before it.
    CheckNotificationsTest() : config(StoreFolders{dir.path() + "/", dir.path() + "/program/"})
    {
        config.dataFilePath = dir.file("hrwick.dat");
        EXPECT_TRUE(config.DB_Open(false));
        config.db->execDML((emailQueueCreateSql() + ";").c_str());
        Preferences& p = config.Pref;
        p.max_emails_in_queue = 50;
        p.max_emails_per_hour = 100;
        p.email_send_delay_after_startup = 600; // nothing is sent: the tests read the stored rows
        p.email_to_address = "reader@example.test";
        p.email_from_address = "watcher@example.test";
        p.email_subject = "%name% (%group%) at %time%";
        p.save_folder = dir.file("saved");
        p.save_changes_filename = "%name%";
        p.save_errors_filename = "err-%id%";
        config.publishPreferences();
        mailQueue = std::make_unique<MailQueue>(config, mailTarget, kCheckTime);
    }
    // The queue is stopped while the configuration and the target it was built with still exist;
    // the members are destroyed only after this body has run.
    ~CheckNotificationsTest() override { mailQueue->stop(true); }

    // Takes a new preferences snapshot on each call. A test that edits config.Pref must therefore
    // publish the change first and then ask for a new context, as an older one keeps the snapshot
    // it was made with.
    NotificationContext context()
    {
        return NotificationContext{config, mailQueue.get(), &alerts, config.preferencesSnapshot(), kCheckTime, this};
    }

    // The group holds a backslash on purpose: mail texts keep it as "News\Local", while folder
    // names turn it into "news_local". The id 42 is what the err-%id% template turns into
    // "err-42.html".
    static TrackedSite site(const std::string& name, const std::string& url = "http://example.test/page")
    {
        TrackedSite s;
        s.id = "42";
        s.name = name;
        s.url = url;
        s.site_group = "News\\Local";
        s.notes = "my notes";
        s.notify_by_email = true;
        s.save_to_disk = true;
        return s;
    }

    void changePrefsFolder(const std::string& folder, const std::string& file)
    {
        config.Pref.save_folder = folder;
        config.Pref.save_changes_filename = file;
        config.publishPreferences();
    }

    // A folder under the test folder whose name, with the "/" the save appends, is `length`
    // characters long; made of parts of at most 50 characters.
    std::string folderOf(size_t length) const
    {
        std::string folder = dir.path() + "/";
        // One character is left for the slash the save appends: folderOf(240) returns 239
        // characters. If the test folder's own path is already longer than the target, the loop
        // adds nothing and the result is too long, so an exact length has to be checked by the
        // caller.
        const size_t target = length - 1;
        size_t part = 0;
        while (folder.size() < target) {
            // A slash is added only if at least one more character fits after it, so the loop
            // never ends the folder name with a slash.
            if (part >= 50 && target - folder.size() > 1) {
                folder += '/';
                part = 0;
            } else {
                folder += 'f';
                ++part;
            }
        }
        return folder;
    }

    std::string stored(const std::string& column)
    {
        // The lock is declared before the query, so the query object is destroyed first and the
        // database is not touched after the lock is released.
        DbLockGuard db(config, __FILE__, __LINE__);
        CppSQLite3Query q = config.db->execQuery(("SELECT " + column + " FROM email_queue ORDER BY id DESC;").c_str());
        return q.eof() ? std::string("<none>") : std::string(q.fieldValue(0) ? q.fieldValue(0) : "");
    }

    // The alert details posted since the last call.
    std::vector<std::string> alertDetails()
    {
        std::vector<std::string> out;
        // Taking the messages empties the target, so each call reports only what was posted since
        // the last one, and an empty result shows that a save raised no alert.
        for (auto& m : alerts.takeAll()) {
            EXPECT_EQ(m.message, DOWNLOAD_THREAD_POPUP);
            // A message without a popup payload is left out of the result, so the callers' check
            // for exactly one entry also fails when the payload has the wrong type.
            auto* popup = dynamic_cast<PopupPrefs*>(m.payload.get());
            if (!popup)
                continue;
            EXPECT_EQ(popup->text, "Could not save page to disk");
            EXPECT_EQ(popup->color, 0x0000FFu);
            EXPECT_EQ(popup->linkText, "Click to read details");
            out.push_back(popup->details);
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // configuration's paths lie in it, the sink comes before the scoped object that points to it,
    // and the queue comes last because it is built on the configuration and the mail target.
    hwtest::TempDir dir;
    Configuration config;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    platform::QueueMessageTarget mailTarget;
    platform::QueueMessageTarget alerts;
    std::unique_ptr<MailQueue> mailQueue;
};

TEST_F(CheckNotificationsTest, FileNames)
{
    const std::string base = dir.path() + "/";
    struct Row {
        const char* label;
        std::string folder;     // folder template
        std::string file;       // file-name template
        std::string name;       // the site's name
        std::string url;        // the site's URL
        std::string expected;   // the file name written; empty: none
    };
    const std::string folder240 = folderOf(240);
    // Guards the numbers of the cut rows below: they hold only if folder and slash take exactly
    // 240 characters, which a very long temporary path would prevent.
    ASSERT_EQ(folder240.size() + 1, 240u);
    // The limit is 255 for the whole path. With 240 used by the folder and 5 by ".html", 10 bytes
    // are left, hence "abcdefghij". A template that brings its own ".html" is cut to 10 characters
    // including it, "abcde.html". In the UTF-8 row "a" and four two-byte letters take 9 bytes; a
    // fifth letter would be split at the tenth, so it is dropped whole. Other rows show capitals
    // lowered, and colons, slashes and line breaks replaced.
    const Row rows[] = {
        {"name-sdate", base + "a", "%name%-%sdate%", "My Page", "http://x.test/", "my page-20251206.html"},
        {"index-HTML", base + "b", "%url%", "S", "http://127.0.0.1/dir/index.HTML", "127.0.0.1_dir_index.html"},
        {"html-once", base + "c", "page.html", "S", "http://x.test/", "page.html"},
        {"times", base + "d", "%time% %stime% %date% %id%", "S", "http://x.test/", "05-46-40 054640 2025-12-06 42.html"},
        {"folder-values", base + "e/%group%/%sdate%", "f", "S", "http://x.test/", "f.html"},
        {"name-is-placeholder", base + "g", "%name%", "%name%", "http://x.test/", "%name%.html"},
        {"name-is-notes", base + "h", "%name%", "%notes%", "http://x.test/", "%notes%.html"},
        {"crlf", base + "i", "%name%", "a\r\nb", "http://x.test/", "a__b.html"},
        {"cut-240-20", folder240, "abcdefghijklmnopqrst", "S", "http://x.test/", "abcdefghij.html"},
        {"cut-240-20-html", folder240, "abcdefghijklmno.html", "S", "http://x.test/", "abcde.html"},
        {"cut-utf8", folder240, "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "S", "http://x.test/", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        changePrefsFolder(row.folder, row.file);
        TrackedSite s = site(row.name, row.url);
        ASSERT_TRUE(saveToDisk(context(), "", s, "<html>page</html>"));
        EXPECT_TRUE(alertDetails().empty());
        std::string folder = row.folder;
        // Only this row has placeholders in its folder, so the expected folder is written out
        // here: the group is lowered and its backslash replaced, and the date becomes a subfolder
        // of its own.
        if (row.label == std::string("folder-values"))
            folder = base + "e/news_local/20251206";
        const std::string full = folder + (folder.back() == '/' ? "" : "/") + row.expected;
        EXPECT_EQ(hwtest::readFile(full), "<html>page</html>") << full;
        EXPECT_LE(full.size(), 255u);
        // The file was just read under the expected name, so testing that text also tests the name
        // on disk, above all in the row that cuts between two-byte letters.
        EXPECT_TRUE(validUtf8(row.expected));
    }
}

TEST_F(CheckNotificationsTest, NamesThatTryToLeaveTheFolderStayInIt)
{
    const std::string folder = dir.file("safe");
    changePrefsFolder(folder, "%name%-%url%-%group%");
    // Name, URL and group each carry parent-folder steps, with both kinds of slash, and all three
    // go into the file name.
    TrackedSite s = site("../../x", "http://x.test/../../y");
    s.site_group = "..\\..\\g";
    ASSERT_TRUE(saveToDisk(context(), "", s, "page"));
    std::vector<fs::path> files;
    // The search covers the whole test folder and not just "safe". A file that landed beside it
    // would be found with the wrong parent, and one that left the test folder would make the count
    // zero.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && entry.path().extension() == ".html")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path(), fs::path(folder));
    EXPECT_EQ(files[0].filename().string().find('/'), std::string::npos);
}

TEST_F(CheckNotificationsTest, RefusedFilesPostTheirAlert)
{
    const std::string base = dir.path() + "/";
    // Folder and slash alone take 260 characters, so no cut of the file name could bring the path
    // within 255. The save has to refuse before it creates any folder, which the check for a
    // missing folder confirms.
    const std::string folder260 = folderOf(260);
    changePrefsFolder(folder260, "name");
    EXPECT_FALSE(saveToDisk(context(), "", site("S"), "page"));
    std::vector<std::string> details = alertDetails();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], "Generated filename is too long: " + folder260 + "/name"
                              + "\n\nThe total name must not exceed 255 characters.");
    EXPECT_FALSE(fs::exists(folder260));

    // A folder already has the name the file would get, so creating the file fails with system
    // error 21. The alert has to pass on both the number and its text.
    fs::create_directories(base + "dirs/page.html");
    changePrefsFolder(base + "dirs", "page");
    EXPECT_FALSE(saveToDisk(context(), "", site("S"), "page"));
    details = alertDetails();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], "Error 21: \"Is a directory\"\r\nwhen creating file " + base + "dirs/page.html");

    // A regular file stands where a parent folder is needed, so the failure comes from creating
    // the folder, before any file is opened.
    hwtest::writeFile(base + "plainfile", "x");
    changePrefsFolder(base + "plainfile/sub", "page");
    EXPECT_FALSE(saveToDisk(context(), "", site("S"), "page"));
    details = alertDetails();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], "Could not create folder " + base + "plainfile/sub/");

    // Missing templates: false without an alert.
    changePrefsFolder("", "page");
    EXPECT_FALSE(saveToDisk(context(), "", site("S"), "page"));
    changePrefsFolder(base + "x", "");
    EXPECT_FALSE(saveToDisk(context(), "", site("S"), "page"));
    EXPECT_TRUE(alertDetails().empty());
}

TEST_F(CheckNotificationsTest, ErrorFileHoldsTheErrorTextAndMarksRead)
{
    TrackedSite s = site("S");
    // The name for changes is set to something else on purpose: the file must still be called
    // "err-42.html", which shows that an error save uses the template for errors.
    changePrefsFolder(dir.file("errors"), "changes");
    struct Row {
        bool marks;
        bool expected;
    };
    // Both passes write to the same path and differ only in the preference, so the changed flag
    // can come from nothing else.
    for (const Row& row : {Row{false, false}, Row{true, true}}) {
        config.Pref.save_mark_site_as_read_after_save = row.marks;
        config.publishPreferences();
        bool markRead = false;
        EXPECT_TRUE(saveErrorPage(context(), "Site down", s, markRead));
        EXPECT_EQ(markRead, row.expected);
        EXPECT_EQ(hwtest::readFile(dir.file("errors") + "/err-42.html"), "Site down");
    }
    // The site's own switch wins over the preference.
    s.save_custom_options = true;
    s.save_folder = dir.file("own");
    s.save_errors_filename = "own";
    s.save_mark_site_as_read_after_save = false;
    // The last pass of the loop left the preference on, so a flag that stays false here can only
    // come from the site's own setting.
    bool markRead = false;
    saveErrorPage(context(), "Own error", s, markRead);
    EXPECT_FALSE(markRead);
    EXPECT_EQ(hwtest::readFile(dir.file("own") + "/own.html"), "Own error");
}

TEST_F(CheckNotificationsTest, ChangeMailHasThePageWithItsStyleAndTheSubjectFilledIn)
{
    // The attachment of the plain new version is not switched on here, which is why its column is
    // expected to be empty while the other two are filled.
    config.Pref.email_attach_old_version = true;
    config.Pref.email_attach_new_version_with_changes = true;
    config.publishPreferences();
    // The name looks like a placeholder to show that the subject is filled in one pass: "%url%"
    // has to arrive in the mail as plain text.
    TrackedSite s = site("Daily %url%");
    const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<HTML>\r\n"
                             "<HEAD><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
                             "<BASE HREF=\"http://x.test/\">\r\n</HEAD>\r\n<BODY>\r\n<HRWICK_CSS_PLACEHOLDER>\r\n"
                             "%name% <HRWICK>new</HRWICK></BODY></HTML>";
    ASSERT_TRUE(sendEmail(context(), "", s, "old text", "new text", page, "utf-8"));
    EXPECT_EQ(stored("subject"), "Daily %url% (News\\Local) at 2025-12-06 05:46:40");
    const std::string body = stored("body");
    EXPECT_EQ(body.find("<HRWICK_CSS_PLACEHOLDER>"), std::string::npos);
    EXPECT_NE(body.find("%name% <HRWICK>new</HRWICK>"), std::string::npos); // no placeholder replacement
    EXPECT_EQ(stored("attach_old_version"), "old text");
    EXPECT_EQ(stored("attach_new_version"), "");
    // The version with changes is the page after its style placeholder was filled, so it must
    // equal the body exactly and not the page handed in.
    EXPECT_EQ(stored("attach_new_version_with_changes"), body);
    EXPECT_EQ(stored("content_type"), "0");
}

// Only the style placeholder that the feed or XML writer put at the top of a page is filled; the
// same text that a page carries itself stays as it is, in the body and in every attachment.
TEST_F(CheckNotificationsTest, MailFillsOnlyTheWrittenStylePlaceholder)
{
    config.Pref.email_attach_old_version = true;
    config.Pref.email_attach_new_version = true;
    config.Pref.email_attach_new_version_with_changes = true;
    config.Pref.blog_css_id = 2;
    config.Pref.blog_css = "{page style}";
    config.publishPreferences();
    const std::string top = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><HTML><HEAD>"
                            "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
                            "<BASE HREF=\"http://x.test/\"></HEAD><BODY>";
    // Both placeholder spellings appear in the page's own text, one of them inside a script
    // string, where inserted style text would change what the script does.
    const std::string own = "<p><HRWICK_CSS_PLACEHOLDER><script>x='<HRWICK_XML_CSS_PLACEHOLDER>'</script></p>";
    const std::string feed = top + "<HRWICK_CSS_PLACEHOLDER>" + own;
    const std::string html = "<html><head></head><body>" + own + "</body></html>";
    TrackedSite s = site("S");
    // The old and new versions hold the placeholder text too but not at the written position, so
    // they must be stored unchanged. Only the feed page, used for the body and the version with
    // changes, gets the style, and only at its first placeholder.
    ASSERT_TRUE(sendEmail(context(), "", s, html, html, feed, "utf-8"));
    EXPECT_EQ(stored("body"), top + "{page style}" + own);
    EXPECT_EQ(stored("attach_new_version_with_changes"), top + "{page style}" + own);
    EXPECT_EQ(stored("attach_old_version"), html);
    EXPECT_EQ(stored("attach_new_version"), html);
}

TEST_F(CheckNotificationsTest, ErrorMailEscapesTheUrlAndTheError)
{
    // The URL and the error text both hold characters with a meaning in HTML. Without escaping,
    // "<2>" and "<Not Found>" would be read as tags and vanish from the mail shown.
    TrackedSite s = site("S", "http://x.test/?a=1&b=<2>");
    bool markRead = false;
    config.Pref.mark_site_as_read_after_email_sent = true;
    config.publishPreferences();
    ASSERT_TRUE(sendErrorEmail(context(), "404 <Not Found>", s, markRead, "utf-8"));
    EXPECT_TRUE(markRead);
    EXPECT_EQ(stored("body"), "<html><body>Error checking http://x.test/?a=1&amp;b=&lt;2&gt;<br>Checked at "
                              "2025-12-06 05:46:40<br><br>Error: 404 &lt;Not Found&gt;</body></html>");
    EXPECT_EQ(stored("attach_old_version"), "");
}

// A mail the data file cannot take yet (here its table is away) is kept by the queue and goes
// out later, so it counts as sent for "mark read after the mail"; a mail the queue refuses is
// lost and leaves the site unread.
TEST_F(CheckNotificationsTest, AMailKeptUntilItCanBeStoredMarksTheSiteReadALostOneDoesNot)
{
    struct Case {
        const char* name;
        bool tableAway;
        int queueLimit;
        bool markRead;
    } cases[] = {
        {"kept", true, 50, true},
        {"refused by a full queue", false, 0, false},
    };
    config.Pref.mark_site_as_read_after_email_sent = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.Pref.max_emails_in_queue = c.queueLimit;
        config.publishPreferences();
        if (c.tableAway) {
            // The lock lasts only for this block. It is released before the mail is sent, so that
            // the queue can try to store the mail and meet the missing table.
            DbLockGuard db(config, __FILE__, __LINE__);
            config.db->execDML("ALTER TABLE email_queue RENAME TO email_queue_away;");
        }
        TrackedSite s = site(c.name);
        bool markRead = false;
        // The call returns true in both cases, so its result does not tell a kept mail from a lost
        // one; only the flag does.
        ASSERT_TRUE(sendErrorEmail(context(), "Site down", s, markRead, "utf-8"));
        EXPECT_EQ(markRead, c.markRead);
        if (c.tableAway) {
            {
                // The inner block gives the lock back before the wait below, because stored()
                // takes it again on each turn and the queue needs the database to store the mail.
                DbLockGuard db(config, __FILE__, __LINE__);
                config.db->execDML("ALTER TABLE email_queue_away RENAME TO email_queue;");
            }
            // The queue's next pass stores it.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The subject template contains the site's name, so finding the case name there
            // identifies this mail. The time limit turns a mail that never arrives into a failed
            // check instead of an endless loop.
            while (stored("subject").find(c.name) == std::string::npos && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_NE(stored("subject").find(c.name), std::string::npos) << stored("subject");
        }
    }
}

TEST_F(CheckNotificationsTest, CustomBodyAndOneLineSubjects)
{
    config.Pref.email_content_type = 1;
    // Each placeholder is set apart by a bar so that a wrong value shows at its place. %sdate% is
    // known to file names but not to mail bodies, so here it stays as written.
    config.Pref.email_custom_body = "%url%|%name%|%notes%|%group%|%error%|%time%|%stime%|%sdate%";
    config.Pref.email_subject = "%name%: %url%";
    config.publishPreferences();
    struct Row {
        const char* name;
        const char* error;
        const char* subject;
        const char* body;
    };
    // An empty error is written as "No error". In the last row the subject gets one space each for
    // the carriage return and the line feed, because a subject is a single header line and a break
    // would end it; the body keeps the break.
    const Row rows[] = {
        {"Plain", "", "Plain: http://example.test/page",
         "http://example.test/page|Plain|my notes|News\\Local|No error|2025-12-06 05:46:40|20251206 054640|%sdate%"},
        {"%notes%", "Timed out", "%notes%: http://example.test/page",
         "http://example.test/page|%notes%|my notes|News\\Local|Timed out|2025-12-06 05:46:40|20251206 054640|%sdate%"},
        {"Two\r\nLines", "", "Two  Lines: http://example.test/page",
         "http://example.test/page|Two\r\nLines|my notes|News\\Local|No error|2025-12-06 05:46:40|20251206 054640|%sdate%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(sendEmail(context(), row.error, site(row.name), "", "", "", "utf-8"));
        EXPECT_EQ(stored("subject"), row.subject);
        EXPECT_EQ(stored("body"), row.body);
        EXPECT_EQ(stored("content_type"), "1");
    }
    // A site that does not mail gets no mail.
    TrackedSite quiet = site("Quiet");
    quiet.notify_by_email = false;
    EXPECT_FALSE(sendEmail(context(), "", quiet, "", "", "", "utf-8"));
}

} // namespace

namespace {

// A change mail has no error to report: a template line that carries only the error is left out,
// so the mail does not end with "Error: No error"; an error mail keeps it.
TEST_F(CheckNotificationsTest, PlainChangeMailLeavesOutTheErrorOnlyLine)
{
    config.Pref.email_content_type = 1;
    struct Row {
        const char* name;
        const char* body;
        const char* error;
        const char* expected;
    };
    // A dropped line goes together with its own line break, so "A" and "B" end up on neighbouring
    // lines with CRLF intact. Without a break at the end, the line before keeps its own. A label
    // such as "Error: " does not save the line, but a second placeholder does: "%name%: %error%"
    // becomes "N: No error".
    const Row rows[] = {
        {"default body, change", DEFAULT_EMAIL_BODY, "",
         "http://example.test/page (N in group News\\Local).\nChanged at 2025-12-06 05:46:40.\n\nDescription: my notes\n"},
        {"default body, error", DEFAULT_EMAIL_BODY, "Timed out",
         "http://example.test/page (N in group News\\Local).\nChanged at 2025-12-06 05:46:40.\n\n"
         "Description: my notes\nError: Timed out\n"},
        {"CRLF lines, error line in the middle", "A %name%\r\nError: %error%\r\nB\r\n", "", "A N\r\nB\r\n"},
        {"error line last, no line break", "A\nError: %error%", "", "A\n"},
        {"error beside another placeholder", "%name%: %error%\n", "", "N: No error\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        config.Pref.email_custom_body = row.body;
        config.publishPreferences();
        ASSERT_TRUE(sendEmail(context(), row.error, site("N"), "", "", "", "utf-8"));
        EXPECT_EQ(stored("body"), row.expected);
    }
}

} // namespace
