#pragma once
// The value elements of the site export file: which record and field each one sets and how its
// text is converted. The reader (ExportFileReader) decides which record is open and hands every
// end tag here; the names are compared lower-cased, without the end tag's "/".
//
// The element's text is the last text run before the end tag, trimmed of blanks and control
// characters. Conversions:
//   text     percent-decoded once, then UTF-8 (decodeImportText)
//   flag     true exactly when the text, upper-cased, is "Y"
//   number   lenient: blanks, an optional sign, the leading digits; 0 without digits; saturated
//   time     the same as a 64-bit value
//   integer  the whole text as a number (saturated), else a fallback; then a range check where
//            the element has one
//   ranged   the numeric settings the site editor limits (pop-ups, e-mail content, link depths,
//            ignore word counts, the counters): read as a number or an integer, then moved to
//            the nearer end of the editor's range (SiteFieldRanges.h), or that range's fallback
//            when the text holds no number
//   word     "minutes" 0, "hourly" 1, "daily" 2, "weekly" 3, "monthly" 4 (exact case), else 2
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/import/ImportText.h"

class TrackedSite;
struct TrackedSiteMatch;
struct Schedule;

namespace exportfile {

bool readFlag(std::string_view text);
int readNumber(std::string_view text);
int64_t readTime(std::string_view text);
int readInteger(std::string_view text, int fallback);
// readInteger, then `fallback` again when the value lies outside [low, high].
int readIntegerInRange(std::string_view text, int fallback, int low, int high);
int readScheduleWord(std::string_view text);

// The values of the site being read that are resolved only at its end.
struct SiteExtras {
    int fileScheduleId = 0;            // `scheduleId`; 0 when absent
    std::optional<std::string> parentUrl; // `parentURL`, its entity references decoded
    bool followLinksFlag = false;      // `followLinks`
    std::optional<int> followLinksMode; // `followLinksMode` when it held 0 to 4
    // follow_links as the two elements give it: the mode when valid, else the flag.
    int followLinks() const;
};

// Each applies the element `name` (lower-cased, no "/") with `text` and returns whether the
// name belongs to its table.
bool applyScheduleElement(Schedule& schedule, std::string_view name, std::string_view text, ImportEncoding enc);
bool applyMatchElement(TrackedSiteMatch& match, std::string_view name, std::string_view text, ImportEncoding enc);
// The elements read only while no match string is open.
bool applySiteElementFirst(TrackedSite& site, SiteExtras& extras, std::string_view name, std::string_view text,
                           ImportEncoding enc);
// The elements read also while a match string is open.
bool applySiteElementSecond(TrackedSite& site, SiteExtras& extras, std::string_view name, std::string_view text,
                            ImportEncoding enc);

} // namespace exportfile
