/*
 * Copies e-mail records deeply, so that no two share a settings object.
 */
#include "app/store/Email.h"

#include <utility>

Email::Email(const QueuedEmail& entry)
    : id(entry.id), is_test(entry.is_test), prefs(clonePreferences(entry.prefs.get()))
{
}

// Each member is copied by name, so a field added to the class is missing from copies until it is
// listed here.
Email::Email(const Email& other)
    : id(other.id),
      is_test(other.is_test),
      to_email(other.to_email),
      to_name(other.to_name),
      from_email(other.from_email),
      from_name(other.from_name),
      subject(other.subject),
      body(other.body),
      charset(other.charset),
      content_type(other.content_type),
      attach_old_version(other.attach_old_version),
      attach_new_version(other.attach_new_version),
      attach_new_version_with_changes(other.attach_new_version_with_changes),
      prefs(clonePreferences(other.prefs.get()))
{
}

Email& Email::operator=(const Email& other)
{
    if (this != &other) {
        // If this copy throws, the target is still unchanged; the move that follows cannot throw.
        Email copy(other);
        *this = std::move(copy);
    }
    return *this;
}
