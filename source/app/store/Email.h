#pragma once
// The two records of an outgoing e-mail. Email is the whole message, one row of `email_queue`
// plus the test flag and an optional settings copy; QueuedEmail is the small entry the mail queue
// keeps in memory for each stored message (the texts stay in the table and are read back by id).
// A message whose row could not be stored (a full disk) waits whole in its entry until it can be.
//
// Neither record has a lock: an Email belongs to the thread that built it, a QueuedEmail to the
// mail queue (under its lock) and to the mail sender while it is handed over.

#include <memory>
#include <string>

#include "app/store/PreferencesCopy.h"

class QueuedEmail;

class Email {
public:
    Email() = default;
    // A record for sending a queued entry: the entry's `id` and `is_test`, empty texts and
    // content type 0 until the row is loaded, and its own copy of the entry's settings when the
    // entry has one. Throws std::bad_alloc when that copy cannot be made.
    explicit Email(const QueuedEmail& entry);
    // Copies make their own settings copy.
    Email(const Email& other);
    Email& operator=(const Email& other);
    Email(Email&&) noexcept = default;
    Email& operator=(Email&&) noexcept = default;
    ~Email() = default;

    int id = 0;           // row id; set when the message is stored
    bool is_test = false; // not stored
    std::string to_email;
    std::string to_name;
    std::string from_email;
    std::string from_name;
    std::string subject;
    std::string body;    // HTML page (content type 0) or the custom plain text (1)
    std::string charset; // empty: the mailer uses "utf-8"
    int content_type = 0;
    std::string attach_old_version; // empty: no such attachment
    std::string attach_new_version;
    std::string attach_new_version_with_changes;
    PreferencesPtr prefs; // settings of a test mail; null for every other mail
};

class QueuedEmail {
public:
    QueuedEmail() = default;
    QueuedEmail(const QueuedEmail&) = delete;
    QueuedEmail& operator=(const QueuedEmail&) = delete;
    ~QueuedEmail() = default; // never touches the entry `next` points to

    int id = -1;              // row id in `email_queue`; -1 until the row is stored
    bool in_progress = false; // handed to the sender; cleared when a send fails
    bool sent_ok = false;     // outcome of the last send
    bool is_test = false;
    // Sent or emptied by the user, but its row could not be deleted yet: never sent again, and
    // the queue deletes the row before it sends another mail.
    bool delete_pending = false;
    PreferencesPtr prefs;       // settings of a test mail; null otherwise
    // The whole message while its row could not be stored; null once it is (never sent before).
    std::unique_ptr<Email> unstored;
    QueuedEmail* next = nullptr; // following entry of the mail queue; not owned
};
