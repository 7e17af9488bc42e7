#pragma once
// The one table of the `preferences` columns. The load, the save, the schema upgrade, the
// start-up values and the template data file are all derived from it, so the column positions,
// the save order (which swaps smtp_ehlo and smtp_timeout) and the upgrade groups cannot drift
// apart. The table is constant and may be read from any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "app/store/Preferences.h"

enum class PrefKind {
    Integer,           // 32-bit signed, stored as an SQL integer
    Flag,              // stored as 1 or 0; only the text "1" loads as on
    Text,              // stored as it stands
    EncodedText,       // stored percent-encoded
    PosMainForm,       // "top,left,width,height,maximized,groups width,list height"
    PosDropTargetForm, // "top,left,width,height,0"
    SiteListColumns,   // ten widths
    SiteListOrder,     // ten column ids
};

enum class PrefRule {
    None,
    InitDebugLog,     // debug_log: the log starts right after this column
    Range,            // a value outside [rangeLow, rangeHigh] takes the fallback
    Discard,          // site_list_layout: read and dropped
    Keywords,         // ignore_javascript_keywords: older or reset lists become the default
    DefaultWhenEmpty, // the mail templates: an empty text takes the start-up text
    PageTypes,        // follow_links_page_types: lower-cased and trimmed, default when empty
    UserAgent,        // downloader_user_agent: the old built-in agent, and one that is not
                      // readable text, becomes today's default
};

struct PreferenceColumn {
    const char* name;
    PrefKind kind;
    int saveParameter; // 1-based parameter of the save's UPDATE
    int Preferences::*intMember;
    bool Preferences::*flagMember;
    std::string Preferences::*textMember;
    int startInt;          // Integer and Flag start-up value
    const char* startText; // Text start-up value
    bool keepOnFailure;    // a failed load step leaves the member as it was
    int fallbackInt;       // Integer and Flag load fallback
    const char* fallbackText;
    PrefRule rule;
    int rangeLow;
    int rangeHigh;
    int upgradeGroup;        // 0: a column of the base table
    const char* upgradeType; // type text of the upgrade's ALTER TABLE; null for base columns
};

// A column that only the upgrade and the template know: no member, never read or written.
struct SchemaOnlyPreferenceColumn {
    const char* name;
    int upgradeGroup;
    int afterLoadPosition; // added right after this column of its group; -1: at the group's end
    const char* upgradeType;
};

constexpr int PREFERENCE_COLUMN_COUNT = 113;
constexpr int PREFERENCE_UPGRADE_GROUPS = 29;

// The 113 columns in load order: index = position in the load's SELECT.
extern const PreferenceColumn PREFERENCE_COLUMNS[PREFERENCE_COLUMN_COUNT];
extern const SchemaOnlyPreferenceColumn SCHEMA_ONLY_PREFERENCE_COLUMNS[6];

// Fixed texts of the start-up values.
extern const char DEFAULT_EMAIL_SUBJECT[];
extern const char DEFAULT_EMAIL_BODY[];
extern const char DEFAULT_USER_AGENT[];
extern const char OLD_DEFAULT_USER_AGENT[];
extern const char DEFAULT_REFERRER[];
extern const char DEFAULT_JAVASCRIPT_KEYWORDS[];
extern const char OLD_DEFAULT_JAVASCRIPT_KEYWORDS[];
extern const char DEFAULT_FOLLOW_LINKS_PAGE_TYPES[];

// "SELECT debug_log,...,minimize_to_tray FROM preferences WHERE id=1"
std::string preferencesSelectSql();
// "UPDATE preferences SET debug_log=?,...,minimize_to_tray=? WHERE id=1;" in save order.
std::string preferencesUpdateSql();
// The columns in save order: element n-1 is parameter n.
const PreferenceColumn* const* preferenceColumnsInSaveOrder();
// One upgrade step: a column name and its type text.
struct PreferenceUpgradeColumn {
    std::string name;
    std::string type;
};
// The columns of one upgrade group (1 to 29) in the order the upgrade adds them; the first is
// the group's probe.
std::vector<PreferenceUpgradeColumn> preferenceUpgradeGroup(int group);
// The CREATE TABLE statement of a current `preferences` table (template).
std::string preferencesCreateSql();
