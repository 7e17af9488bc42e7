/*
 * Checks the start values and copy rules of the plain store records, without a database. Queue
 * entries turn into emails that take over id, test flag and a copy of the settings, and leave the
 * other fields at their start values. Settings hang on an owning pointer, so each copy of a record
 * must clone them. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/store/Email.h"
#include "app/store/Preferences.h"
#include "app/store/Schedule.h"

TEST(EmailTest, NewRecordsHaveTheirStartIds)
{
    Email email;
    QueuedEmail entry;
    EXPECT_EQ(email.id, 0);
    EXPECT_FALSE(email.is_test);
    EXPECT_EQ(email.content_type, 0);
    EXPECT_EQ(email.prefs, nullptr);
    EXPECT_EQ(entry.id, -1);
    EXPECT_FALSE(entry.in_progress);
    EXPECT_FALSE(entry.sent_ok);
    EXPECT_FALSE(entry.is_test);
    EXPECT_EQ(entry.prefs, nullptr);
    EXPECT_EQ(entry.next, nullptr);
}

TEST(EmailTest, BuiltFromEntryTakesIdAndTestFlagOnly)
{
    QueuedEmail entry;
    entry.id = 17;
    entry.is_test = true;
    entry.in_progress = true;
    Email email(entry);
    EXPECT_EQ(email.id, 17);
    EXPECT_TRUE(email.is_test);
    EXPECT_TRUE(email.to_email.empty());
    EXPECT_TRUE(email.body.empty());
    EXPECT_EQ(email.content_type, 0);
    EXPECT_EQ(email.prefs, nullptr);
}

TEST(EmailTest, CopyKeepsEveryText)
{
    Email a;
    a.id = 3;
    a.to_email = "to@example.org";
    a.subject = "Änderung";
    a.body = "<p>x</p>";
    a.content_type = 1;
    a.attach_new_version_with_changes = "new";
    Email b(a);
    b.subject = "other";
    EXPECT_EQ(a.subject, "Änderung");
    EXPECT_EQ(b.to_email, "to@example.org");
    EXPECT_EQ(b.content_type, 1);
    EXPECT_EQ(b.attach_new_version_with_changes, "new");
    Email c;
    c = a;
    EXPECT_EQ(c.body, "<p>x</p>");
}

TEST(ScheduleTest, DefaultsKeepTheLink)
{
    Schedule following;
    Schedule s;
    s.id = 9;
    s.name = "n";
    s.type = 0;
    s.enabled = false;
    s.deleted = true;
    // setScheduleDefaults() resets the fields of the schedule but not this pointer, so a schedule
    // that is part of a list can be reset without losing those behind it.
    s.next = &following;
    setScheduleDefaults(s);
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.hours, 10);
    EXPECT_EQ(s.minutes, 5);
    EXPECT_EQ(s.day_of_week, 1);
    EXPECT_EQ(s.day_of_month, 1);
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.deleted);
    EXPECT_EQ(s.next, &following);
}

TEST(EmailTest, SettingsCopiesAreOwnedByEachRecord)
{
    auto entry = std::make_unique<QueuedEmail>();
    entry->id = 4;
    entry->is_test = true;
    // Cloning a null pointer gives null, so a record without settings needs no check before the
    // call.
    entry->prefs = clonePreferences(nullptr);
    EXPECT_EQ(entry->prefs, nullptr);
    Preferences dialogSettings;
    dialogSettings.smtp_server = "smtp.example.org";
    dialogSettings.smtp_port = 2525;
    entry->prefs = clonePreferences(&dialogSettings);
    Email email(*entry);
    ASSERT_NE(email.prefs, nullptr);
    EXPECT_NE(email.prefs.get(), entry->prefs.get());
    // Destroys the entry along with its settings; the reads below work only because the email made
    // its own copy.
    entry.reset();
    EXPECT_EQ(email.prefs->smtp_server, "smtp.example.org");
    EXPECT_EQ(email.prefs->smtp_port, 2525);
    Email copy(email);
    ASSERT_NE(copy.prefs, nullptr);
    EXPECT_NE(copy.prefs.get(), email.prefs.get());
    email.prefs->smtp_server = "changed";
    EXPECT_EQ(copy.prefs->smtp_server, "smtp.example.org");
}
