#pragma once
// The stored form of one tracked site: the 72 columns of a `site` row, in the one order that the
// site load, the site update and the site insert share, and the conversions between a row and a
// TrackedSite. Pure code: the store binds what encodeColumns() gives and feeds decodeRow() from a
// query, so the codec is tested without a database.
//
// Stored forms: texts as they stand (never NULL), flags 1/0 (only "1" reads as true), numbers as
// integers, the three save texts and the three line lists percent-encoded, and the two match
// lists in a form that keeps their order and any text (the older "a||b||" form still loads).
// Every function here is reentrant.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/store/TrackedSite.h"

namespace siterow {

constexpr int COLUMN_COUNT = 72;

// Column names in row order; column 0 is `id`.
const std::array<const char*, COLUMN_COUNT>& columnNames();

// "SELECT id,...,ignore_entire_changes_wordcount FROM site ORDER BY id;"
const std::string& selectSql();
// "UPDATE site SET name=?,...,ignore_entire_changes_wordcount=? WHERE id=?;" (72 parameters)
const std::string& updateSql();
// updateSql() for a row written without its page texts. Its digest (`last_downloaded_hash`)
// stands for the stored texts, so such a write may empty the digest (the next check then
// analyses the page in full) but never gives it another value: the stored one stays unless the
// parameter is empty. Same parameters as updateSql().
const std::string& updateKeepingDigestSql();
// "INSERT INTO site(id,...) VALUES(?,...);" (72 parameters, the new id first)
const std::string& insertSql();

// One value to bind: a text or an integer.
using SqlValue = std::variant<std::string, int64_t>;

// The values of columns 1 to 71 for `site`, in row order (the update's parameters 1 to 71, the
// insert's parameters 2 to 72). A schedule type outside 0 to 4 is written as 1.
std::vector<SqlValue> encodeColumns(const TrackedSite& site);

// Reads one column of the current row: its text, or null for SQL NULL. May throw; a throw from
// an unguarded column leaves decodeRow.
using FieldReader = std::function<const char*(int column)>;

struct DecodeResult {
    bool complete = false;  // every column was read: file the site
    bool groupRead = false; // column 3 was read: its group belongs in the group list
};

// Reads columns 0 to 71 over `site`, which holds the new-site defaults. Guarded columns fall
// back as the row rules say; an empty or broken time stamp is read as 0 with a debug line; a
// broken unguarded number makes the row incomplete (the caller drops it).
DecodeResult decodeRow(const FieldReader& field, TrackedSite& site);

// The match-list column text for `list`, and back. parseMatchList also reads the older form.
std::string joinMatchList(const TrackedSiteMatchList& list);
TrackedSiteMatchList parseMatchList(const std::string& text);

// A line list column: every line followed by CR LF, through urlEncode; absent gives "".
std::string encodeLineList(const StringList& list);
// Replaces the lines of `list` (creating it) from a non-empty column; an empty one leaves it.
void decodeLineList(const std::string& text, StringList& list);

// Strict decimal conversions: optional sign and digits only, within range.
bool parseInt32(const char* text, int& value);
bool parseInt64(const char* text, int64_t& value);

} // namespace siterow
