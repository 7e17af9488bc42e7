/*
 * Converts the text of single export file elements and stores it in a schedule, match string or
 * site record. Each apply function looks the name up among its own elements, sets the matching
 * field and returns whether it knew the name, so that a caller can try another record. The two
 * site functions ask a shared table of range-limited numbers first, then their own chain of names.
 * Numbers are read by one digit loop that saturates instead of overflowing. Values that need other
 * elements or other records to be resolved wait in SiteExtras.
 */
#include "app/import/ExportElements.h"

#include <climits>
#include <vector>

#include "app/page/EntityConversion.h"
#include "app/store/Schedule.h"
#include "app/store/SiteFieldRanges.h"
#include "app/store/TrackedSite.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace exportfile {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign and digits from text[i]; saturates at the bounds. *digits tells whether any were read.
int64_t readDigits(std::string_view text, size_t i, int64_t low, int64_t high, size_t* end, bool* digits)
{
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A negative number is built downwards from 0, because the lowest value of a signed type has
    // no positive counterpart to negate.
    int64_t value = 0;
    *digits = false;
    // Digits are consumed even after saturation, so `end` passes the whole run and wholeValue
    // accepts an overlong number. A sign alone leaves `digits` false.
    for (; i < text.size() && isDigit(text[i]); ++i) {
        *digits = true;
        const int d = text[i] - '0';
        if (!negative) {
            // The test comes before the multiplication, which could overflow with 64-bit bounds.
            // With high 2147483647 and value 214748364, a 7 passes the limit (2147483640 / 10 =
            // 214748364), while an 8 lowers it to 214748363 and gives high.
            value = value > (high - d) / 10 ? high : value * 10 + d;
        } else {
            // The mirror case: with low -2147483648 and value -214748364, an 8 still fits and
            // gives exactly low; a 9 moves the limit to -214748363 and saturates.
            value = value < (low + d) / 10 ? low : value * 10 - d;
        }
    }
    *end = i;
    return value;
}

// Leading blanks, an optional sign and the leading digits; nothing when there are no digits.
std::optional<int64_t> lenientValue(std::string_view text, int64_t low, int64_t high)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t end = 0;
    bool digits = false;
    // `end` is ignored here, so text after the digits does no harm: "12abc" gives 12.
    const int64_t value = readDigits(text, i, low, high, &end, &digits);
    return digits ? std::optional<int64_t>(value) : std::nullopt;
}

// Text without digits and a written 0 both come out as 0. applyRangedElement needs to tell them
// apart and calls lenientValue itself.
int64_t readLenient(std::string_view text, int64_t low, int64_t high)
{
    return lenientValue(text, low, high).value_or(0);
}

// The whole text as a number; nothing when it is anything else.
std::optional<int> wholeValue(std::string_view text)
{
    size_t end = 0;
    bool digits = false;
    // Starts at the first character without skipping blanks: "+5" gives 5, while " 5", "5x" and an
    // empty text give nothing. "99999999999" gives INT_MAX, so the cast below loses nothing.
    const int64_t value = readDigits(text, 0, INT_MIN, INT_MAX, &end, &digits);
    return digits && end == text.size() ? std::optional<int>(int(value)) : std::nullopt;
}

// The numeric site elements whose values the site editor limits. A value read from a file (a
// damaged file, or one edited by hand) is brought into the editor's range, so the checks, the
// mail and the page view never meet a setting the editor could not have stored.
enum class NumberForm { Lenient, Whole }; // the "number" and the "integer" kind
enum class SiteGroup { First, Second };   // which of the two site tables reads the element

// One row of the table below. The member pointer lets a single loop write any of the int fields.
struct RangedSiteElement {
    std::string_view name;
    int TrackedSite::*field;
    NumberForm form;
    SiteFieldRange range;
    SiteGroup group;
};

// A row here takes precedence over the name chains of the apply functions, which run only when no
// row of their group matches. Names must be lower case, as they are compared exactly.
constexpr RangedSiteElement RANGED_SITE_ELEMENTS[] = {
    {"popupsallowed", &TrackedSite::popups_allowed, NumberForm::Lenient, siteranges::POPUPS_ALLOWED,
     SiteGroup::First},
    {"numchecks", &TrackedSite::num_checks, NumberForm::Lenient, siteranges::COUNTER, SiteGroup::First},
    {"numviews", &TrackedSite::num_views, NumberForm::Lenient, siteranges::COUNTER, SiteGroup::First},
    {"numupdates", &TrackedSite::num_updates, NumberForm::Lenient, siteranges::COUNTER, SiteGroup::First},
    {"emailcontenttype", &TrackedSite::email_content_type, NumberForm::Whole, siteranges::EMAIL_CONTENT_TYPE,
     SiteGroup::Second},
    {"followlinksmaxdepth", &TrackedSite::follow_links_max_depth, NumberForm::Whole,
     siteranges::FOLLOW_LINKS_DEPTH, SiteGroup::Second},
    {"followlinkscurrdepth", &TrackedSite::follow_links_curr_depth, NumberForm::Whole,
     siteranges::FOLLOW_LINKS_CURR_DEPTH, SiteGroup::Second},
    {"ignoreindividualchangeswordcount", &TrackedSite::ignore_individual_changes_wordcount, NumberForm::Whole,
     siteranges::WORD_COUNT, SiteGroup::Second},
    {"ignoreentirechangeswordcount", &TrackedSite::ignore_entire_changes_wordcount, NumberForm::Whole,
     siteranges::WORD_COUNT, SiteGroup::Second},
};

// Applies the ranged element `name` of `group`; false when the table has no such element.
bool applyRangedElement(TrackedSite& s, std::string_view name, std::string_view text, SiteGroup group)
{
    for (const RangedSiteElement& e : RANGED_SITE_ELEMENTS) {
        if (e.group != group || e.name != name)
            continue;
        std::optional<int> value;
        if (e.form == NumberForm::Whole)
            value = wholeValue(text);
        else if (const std::optional<int64_t> lenient = lenientValue(text, INT_MIN, INT_MAX))
            value = int(*lenient);
        // The field is written in either case. For "3x" a Lenient row clamps 3, while a Whole row
        // has no value and takes the fallback.
        s.*e.field = value ? e.range.clamp(*value) : e.range.fallback;
        return true;
    }
    return false;
}

// Splits at CR LF, a lone CR or a lone LF. Empty lines in between are kept, but a line break at
// the end adds no empty line: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Decoding comes first because the line breaks may be percent-encoded. The trim after it keeps
// breaks at either end from becoming empty entries.
StringList readLineList(std::string_view text, ImportEncoding enc)
{
    const std::string decoded = decodeImportText(text, enc);
    return splitLines(std::string(trimWhite(decoded)));
}

} // namespace

// Anything longer than one character is false, "Yes" included, and so is an empty text.
bool readFlag(std::string_view text)
{
    return text.size() == 1 && (text[0] == 'Y' || text[0] == 'y');
}

int readNumber(std::string_view text)
{
    return int(readLenient(text, INT_MIN, INT_MAX));
}

int64_t readTime(std::string_view text)
{
    return readLenient(text, INT64_MIN, INT64_MAX);
}

int readInteger(std::string_view text, int fallback)
{
    return wholeValue(text).value_or(fallback);
}

// A value out of range is replaced, not moved to the nearer end as in the ranged table. An
// overlong number saturates first and is then judged like any other.
int readIntegerInRange(std::string_view text, int fallback, int low, int high)
{
    const int value = readInteger(text, fallback);
    return value < low || value > high ? fallback : value;
}

// The position in the array is the stored value, so the order must not change. "Weekly" with a
// capital matches nothing and gives 2, the same as "daily".
int readScheduleWord(std::string_view text)
{
    static const char* const words[] = {"minutes", "hourly", "daily", "weekly", "monthly"};
    for (int i = 0; i < 5; ++i)
        if (text == words[i])
            return i;
    return 2;
}

// The mode wins even when it is 0 and the flag is set. Asking only after both elements were read
// makes their order in the file irrelevant.
int SiteExtras::followLinks() const
{
    if (followLinksMode)
        return *followLinksMode;
    return followLinksFlag ? 1 : 0;
}

// Numbers that are unreadable or out of range take the second argument: 75 minutes become 0, and
// hour 24 becomes 10. An unknown name changes nothing.
bool applyScheduleElement(Schedule& s, std::string_view name, std::string_view text, ImportEncoding enc)
{
    if (name == "sharedscheduleid")
        s.id = readNumber(text);
    else if (name == "sharedschedulename")
        s.name = decodeImportText(text, enc);
    else if (name == "sharedscheduleincludeinchecks")
        s.enabled = readFlag(text);
    else if (name == "sharedscheduletype")
        s.type = readScheduleWord(text);
    else if (name == "sharedscheduleminutes")
        s.minutes = readIntegerInRange(text, 0, 0, 59);
    else if (name == "sharedschedulehours")
        s.hours = readIntegerInRange(text, 10, 0, 23);
    else if (name == "sharedscheduledayofweek")
        s.day_of_week = readIntegerInRange(text, 0, 0, 6);
    else if (name == "sharedscheduledayofmonth")
        s.day_of_month = readIntegerInRange(text, 0, 0, 30);
    else
        return false;
    return true;
}

// Both kinds of match string fill the same two fields; which list the record joins is not decided
// here.
bool applyMatchElement(TrackedSiteMatch& m, std::string_view name, std::string_view text, ImportEncoding enc)
{
    if (name == "mustmatchstring" || name == "mustignorestring")
        m.matchString = decodeImportText(text, enc);
    else if (name == "mustmatchdescription" || name == "mustignoredescription")
        m.description = decodeImportText(text, enc);
    else
        return false;
    return true;
}

// An element that is absent from the file never gets here, so its field keeps the value the record
// started with. False means that neither the ranged table nor the chain knew the name, and nothing
// was changed.
bool applySiteElementFirst(TrackedSite& s, SiteExtras& extras, std::string_view name, std::string_view text,
                           ImportEncoding enc)
{
    if (applyRangedElement(s, name, text, SiteGroup::First))
        return true;
    auto decoded = [&] { return decodeImportText(text, enc); };
    if (name == "name") {
        s.name = decoded();
    } else if (name == "url") {
        s.url = decoded();
        if (nonWebScheme(s.url).empty()) // another scheme leaves the site out at its end
            ensureHttpScheme(s.url);
    } else if (name == "group") {
        s.site_group = decoded();
    } else if (name == "scheduleid") {
        // This id counts in the file's own schedule list. ExportMerge::site maps it to a local id
        // before default_schedule_id is set.
        extras.fileScheduleId = readNumber(text);
    } else if (name == "schedulename" || name == "timelastupdatedserver") {
        // read for older files; no effect
    } else if (name == "authurl") {
        s.auth_url = decoded();
    } else if (name == "authhttpusername") {
        s.auth_http_username = decoded();
    } else if (name == "authhttppassword") {
        s.auth_http_password = decoded();
    } else if (name == "authhttppost") {
        s.auth_http_post_data = decoded();
    } else if (name == "forcedencoding") {
        s.forced_encoding = decoded();
    } else if (name == "enabled") {
        s.enabled = readFlag(text);
    } else if (name == "erroralert") {
        s.error_alert = readFlag(text);
    } else if (name == "errormessage") {
        s.error_message = decoded();
    } else if (name == "extra1") {
        s.extra1 = decoded();
    } else if (name == "urlpostdata") {
        s.url_post_data = decoded();
    } else if (name == "timelastcheckedlocal") {
        s.time_last_checked_local = readTime(text);
    } else if (name == "timelastupdatedlocal") {
        s.time_last_updated_local = readTime(text);
    } else if (name == "timelastviewedlocal") {
        s.time_last_viewed_local = readTime(text);
    } else if (name == "timelastcheckedschedule") {
        s.time_last_checked_schedule = readTime(text);
    } else if (name == "timecreated") {
        s.time_created = readTime(text);
    } else if (name == "notes") {
        s.notes = decoded();
    } else if (name == "unread") {
        s.unread = readFlag(text);
    } else if (name == "removedtextonlyalert") {
        s.removed_text_only_alert = readFlag(text);
    } else if (name == "removejavascriptall") {
        s.remove_javascript_all = readFlag(text);
    } else if (name == "removejavascriptbykeyword") {
        s.remove_javascript_by_keyword = readFlag(text);
    } else if (name == "scheduletype") {
        s.schedule_type = readScheduleWord(text);
    } else if (name == "scheduleminutes") {
        // No range check yet, because the limit depends on the schedule type, which may be read
        // later. ExportMerge::site keeps 90 for type 0 ("minutes"), but for another type without a
        // mapped schedule it sets 0.
        s.schedule_minutes = readInteger(text, 0); // checked at the site's end
    } else if (name == "schedulehours") {
        s.schedule_hours = readIntegerInRange(text, 10, 0, 23);
    } else if (name == "scheduledayofweek") {
        s.schedule_day_of_week = readIntegerInRange(text, 0, 0, 6);
    } else if (name == "scheduledayofmonth") {
        s.schedule_day_of_month = readIntegerInRange(text, 0, 0, 30);
    } else {
        return false;
    }
    return true;
}

// Works like applySiteElementFirst, but on the rows of the second group and its own names.
bool applySiteElementSecond(TrackedSite& s, SiteExtras& extras, std::string_view name, std::string_view text,
                            ImportEncoding enc)
{
    if (applyRangedElement(s, name, text, SiteGroup::Second))
        return true;
    auto decoded = [&] { return decodeImportText(text, enc); };
    if (name == "followup") {
        s.followup = readFlag(text);
    } else if (name == "showremovedtext") {
        s.show_removed_text = readFlag(text);
    } else if (name == "textremovednottracked") {
        s.text_removed_not_tracked = readFlag(text);
    } else if (name == "notifybyemail") {
        s.notify_by_email = readFlag(text);
    } else if (name == "emailcustomoptions") {
        s.email_custom_options = readFlag(text);
    } else if (name == "emailtoaddress") {
        s.email_to_address = decoded();
    } else if (name == "emailtoname") {
        s.email_to_name = decoded();
    } else if (name == "emailfromaddress") {
        s.email_from_address = decoded();
    } else if (name == "emailfromname") {
        s.email_from_name = decoded();
    } else if (name == "emailsubject") {
        s.email_subject = decoded();
    } else if (name == "emailcustombody") {
        s.email_custom_body = decoded();
    } else if (name == "emailattacholdversion") {
        s.email_attach_old_version = readFlag(text);
    } else if (name == "emailattachnewversion") {
        s.email_attach_new_version = readFlag(text);
    } else if (name == "emailattachnewversionwithchanges") {
        s.email_attach_new_version_with_changes = readFlag(text);
    } else if (name == "emailmarksiteasreadafteremailsent") {
        s.email_mark_site_as_read_after_email_sent = readFlag(text);
    } else if (name == "savetodisk") {
        s.save_to_disk = readFlag(text);
    } else if (name == "savecustomoptions") {
        s.save_custom_options = readFlag(text);
    } else if (name == "savefolder") {
        s.save_folder = decoded();
    } else if (name == "savechangesfilename") {
        s.save_changes_filename = decoded();
    } else if (name == "saveerrorsfilename") {
        s.save_errors_filename = decoded();
    } else if (name == "savemarksiteasreadaftersave") {
        s.save_mark_site_as_read_after_save = readFlag(text);
    } else if (name == "followlinks") {
        extras.followLinksFlag = readFlag(text);
    } else if (name == "followlinksmode") {
        // The fallback -1 lies outside 0 to 4, so unreadable text and an unknown mode both clear
        // the value, even one set by an earlier element. SiteExtras::followLinks then uses the
        // flag.
        const int mode = readInteger(text, -1);
        if (mode >= 0 && mode <= 4)
            extras.followLinksMode = mode;
        else
            extras.followLinksMode.reset();
    } else if (name == "followlinksblacklist") {
        s.follow_links_blacklist = readLineList(text, enc);
    } else if (name == "followlinkswhitelist") {
        s.follow_links_whitelist = readLineList(text, enc);
    } else if (name == "parenturl") {
        // Written without percent-encoding, with "&", "<" and ">" as entity references.
        std::string url(text);
        // decodeImportText would also decode percent sequences that belong to the address, and the
        // search for the parent by URL would then look for a different one. The result waits in
        // extras because the parent may come later in the file.
        translateEntities(url);
        extras.parentUrl = importTextToUtf8(url, enc);
    } else {
        return false;
    }
    return true;
}

} // namespace exportfile
