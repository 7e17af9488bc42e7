// Which file of the help folder an address of the help scheme names, and its MIME type.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include "app/forms/HelpScheme.h"
#include "common/TestEnv.h"

namespace {

TEST(HelpSchemeTest, AnAddressNamesAFileInsideTheHelpFolderOnly)
{
    hwtest::TempDir top;
    const std::string help = top.file("help");
    ASSERT_EQ(::mkdir(help.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((help + "/img").c_str(), 0700), 0);
    ASSERT_TRUE(hwtest::writeFile(help + "/index.html", "<h1>Contents</h1>"));
    ASSERT_TRUE(hwtest::writeFile(help + "/faq.html", "<h1>FAQ</h1>"));
    ASSERT_TRUE(hwtest::writeFile(help + "/img/a b.png", "png"));
    ASSERT_TRUE(hwtest::writeFile(top.file("secret.txt"), "password=hunter2"));
    ASSERT_EQ(::symlink(top.file("secret.txt").c_str(), (help + "/out.html").c_str()), 0);
    ASSERT_EQ(::symlink((help + "/faq.html").c_str(), (help + "/same.html").c_str()), 0);

    const QString folder = QString::fromStdString(help);
    struct Row {
        const char* url;
        const char* file; // inside the folder; "" for none
    } rows[] = {
        {"hrwick://help/faq.html", "/faq.html"},
        {"hrwick://help/faq.html?x=1#top", "/faq.html"},
        {"hrwick://help/", "/index.html"},
        {"hrwick://help", "/index.html"},
        {"hrwick://help/img/a%20b.png", "/img/a b.png"},
        {"hrwick://help/same.html", "/faq.html"}, // a link that stays inside
        {"hrwick://help/out.html", ""},          // a link that leads out
        {"hrwick://help/../secret.txt", ""},
        {"hrwick://help/%2e%2e/secret.txt", ""},
        {"hrwick://help/img/..%2f..%2fsecret.txt", ""},
        {"hrwick://help/img", ""},
        {"hrwick://help/img/", ""},
        {"hrwick://help/missing.html", ""},
        {"hrwick://other/faq.html", ""},
        {"hrwick://help:81/faq.html", ""},
        {"hrwick://user@help/faq.html", ""},
        {"file:///faq.html", ""},
        {"http://help/faq.html", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const QString want = *row.file ? folder + row.file : QString();
        EXPECT_EQ(HelpSchemeHandler::fileFor(folder, QUrl(row.url)).toStdString(), want.toStdString());
    }
    // Without the folder nothing is served.
    EXPECT_TRUE(HelpSchemeHandler::fileFor(QString::fromStdString(top.file("none")), QUrl("hrwick://help/faq.html")).isEmpty());
}

TEST(HelpSchemeTest, FilesAreServedWithTheirTypes)
{
    struct Row {
        const char* file;
        const char* type;
    } rows[] = {
        {"/h/index.html", "text/html"}, {"/h/style.css", "text/css"},  {"/h/a.PNG", "image/png"},
        {"/h/b.jpg", "image/jpeg"},     {"/h/c.gif", "image/gif"},     {"/h/d.svg", "image/svg+xml"},
        {"/h/e.bin", "application/octet-stream"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HelpSchemeHandler::mimeTypeOf(row.file).toStdString(), row.type) << row.file;
}

// Any page may give way to a help page; only a help page loads help files into itself.
TEST(HelpSchemeTest, OnlyAHelpPageLoadsHelpFilesIntoItself)
{
    struct Row {
        const char* url;
        const char* initiator;
        bool mainFrame;
        bool allowed;
    } rows[] = {
        {"hrwick://help/style.css", "hrwick://help", false, true},
        {"hrwick://help/faq.html", "hrwick://help", true, true},
        {"hrwick://help/quick-start.html", "file://", true, true}, // the welcome page's link
        {"hrwick://help/quick-start.html", "", true, true},        // the Help menu
        {"hrwick://help/style.css", "file://", false, false},      // a site's page file
        {"hrwick://help/faq.html", "http://127.0.0.1:8080", false, false},
        {"hrwick://help/style.css", "", false, false},
        {"hrwick://help/style.css", "hrwick://other", false, false},
        {"http://127.0.0.1/a.css", "file://", false, true}, // other schemes are not judged here
        {"file:///tmp/a.css", "hrwick://help", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.url) + " from " + row.initiator);
        EXPECT_EQ(helpRequestAllowed(QUrl(row.url), QUrl(row.initiator), row.mainFrame), row.allowed);
    }
}

} // namespace
