// The e-mail queue table through Configuration.

#include <gtest/gtest.h>

#include <vector>

#include "StoreFixture.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/Email.h"

using sitestoretest::StoreTest;

class ConfigurationEmailTest : public StoreTest {};

TEST_F(ConfigurationEmailTest, InsertLoadDeleteAndIdReuse)
{
    Email mail;
    mail.to_email = "to@example.org";
    mail.to_name = "Tö";
    mail.subject = "Changed";
    // The length is needed because a plain literal would end at the zero byte: 11 characters of
    // markup, the zero and 4 of "tail" make 16.
    mail.body = std::string("<p>page</p>\0tail", 16);
    mail.charset = "utf-8";
    mail.content_type = 1;
    mail.attach_new_version_with_changes = "changes";
    ASSERT_TRUE(config->DB_insertEmail(&mail));
    EXPECT_EQ(mail.id, 1);
    Email empty;
    ASSERT_TRUE(config->DB_insertEmail(&empty));
    Email third;
    ASSERT_TRUE(config->DB_insertEmail(&third));
    EXPECT_EQ(third.id, 3);
    // Empty fields are stored as empty text and not as NULL.
    EXPECT_EQ(scalar("SELECT typeof(to_email) FROM email_queue WHERE id=2;"), "text");

    // An Email made from a queue entry brings only the id that the load looks up; the checks below
    // cover what the load fills in.
    QueuedEmail entry;
    entry.id = 1;
    Email loaded(entry);
    ASSERT_TRUE(config->DB_loadEmail(&loaded));
    EXPECT_EQ(loaded.to_email, "to@example.org");
    EXPECT_EQ(loaded.to_name, "Tö");
    EXPECT_EQ(loaded.body, "<p>page</p>"); // stored up to the zero byte
    EXPECT_EQ(loaded.content_type, 1);
    EXPECT_EQ(loaded.attach_new_version_with_changes, "changes");
    EXPECT_EQ(loaded.attach_old_version, "");

    ASSERT_TRUE(config->deleteEmail(3));
    // Deleting an id that is no longer there still counts as success.
    EXPECT_TRUE(config->deleteEmail(3));
    Email again;
    ASSERT_TRUE(config->DB_insertEmail(&again));
    // Ids follow from the rows present: with 1 and 2 left the next is 3 again, and an emptied
    // table starts at 1.
    EXPECT_EQ(again.id, 3);
    ASSERT_TRUE(config->deleteAllEmails());
    Email fresh;
    ASSERT_TRUE(config->DB_insertEmail(&fresh));
    EXPECT_EQ(fresh.id, 1);
}

TEST_F(ConfigurationEmailTest, LoadFailures)
{
    Email missing;
    missing.id = 9;
    missing.subject = "kept";
    EXPECT_FALSE(config->DB_loadEmail(&missing));
    // A load that finds no row leaves the object's fields as they were.
    EXPECT_EQ(missing.subject, "kept");
    // The values are SQL fragments, so the quotes belong to them: a NULL, an empty text and a
    // word, none of which is a number. The table is emptied in each pass so that id 5 is free
    // again.
    for (const char* contentType : {"NULL", "''", "'html'"}) {
        SCOPED_TRACE(contentType);
        config->db->execDML((std::string("DELETE FROM email_queue; INSERT INTO email_queue(id,content_type) VALUES(5,") +
                             contentType + ");").c_str());
        Email broken;
        broken.id = 5;
        EXPECT_FALSE(config->DB_loadEmail(&broken));
    }
}

TEST_F(ConfigurationEmailTest, InsertNeverThrows)
{
    // The row goes in before the trigger exists, which would otherwise refuse it too.
    config->db->execDML("INSERT INTO email_queue(id) VALUES(1);"
                        "CREATE TRIGGER no_mail BEFORE INSERT ON email_queue BEGIN SELECT RAISE(ABORT, 'full'); END;");
    Email mail;
    EXPECT_FALSE(config->DB_insertEmail(&mail));
    // A failed insert must not leave an id behind that no row has.
    EXPECT_EQ(mail.id, 0);
    // With the table gone the statements themselves fail, and these calls must turn that into
    // false as well.
    config->db->execDML("DROP TABLE email_queue;");
    EXPECT_FALSE(config->DB_insertEmail(&mail));
    EXPECT_FALSE(config->DB_loadEmail(&mail));
    EXPECT_FALSE(config->deleteAllEmails());
    int id = 0;
    EXPECT_FALSE(config->DB_getNextEmailId(id));
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(ConfigurationEmailTest, StartHandsStoredIdsOver)
{
    std::vector<int> handed;
    ASSERT_TRUE(config->DB_loadAllEmails([&](int id) { handed.push_back(id); }));
    EXPECT_TRUE(handed.empty());
    config->db->execDML("INSERT INTO email_queue(id) VALUES(9); INSERT INTO email_queue(id) VALUES(2);"
                        "INSERT INTO email_queue(id) VALUES(5);");
    ASSERT_TRUE(config->DB_loadAllEmails([&](int id) {
        // Recorded before the throw, so that 5 shows up in the list. The ids arrive in ascending
        // order although they were inserted as 9, 2, 5.
        handed.push_back(id);
        if (id == 5)
            throw std::runtime_error("queue full"); // dropped; the others still come
    }));
    EXPECT_EQ(handed, (std::vector<int>{2, 5, 9}));
    config->db->execDML("DROP TABLE email_queue;");
    // Unlike the calls above, this one lets the database error out to its caller.
    EXPECT_THROW(config->DB_loadAllEmails([](int) {}), CppSQLite3Exception);
}
