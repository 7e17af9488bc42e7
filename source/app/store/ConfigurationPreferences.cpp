// Loading and saving the preferences row, and the start-up step that runs the schema check and
// the load.

#include "app/store/Configuration.h"

#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Exception.h"
#include "app/store/DbTransaction.h"
#include "app/store/LayoutSource.h"
#include "app/store/PreferenceColumns.h"
#include "app/store/PreferenceRow.h"
#include "app/store/PreferenceText.h"
#include "app/store/ScriptErrorSwitch.h"
#include "app/util/Autostart.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace {

const char* const LOAD_FAILED =
    "Error loading preferences from database. Your datafile 'hrwick.dat' is either missing or damaged. Please "
    "download a new copy of Harrowick and restore your backup.";
const char* const SAVE_FAILED =
    "Preferences could not be updated in the database. This most likely means that you have run out of disk space. "
    "Please shut down Harrowick, free up some space, and start Harrowick again.";

// Takes the position stored in the preferences. DB_savePreferences replaces this text with the
// live window layout when a layout source is present.
std::string posMainText(const Preferences& p)
{
    return joinIntegerList(p.pos_main_form, 7);
}

// The fifth number is a constant 0, whatever pos_drop_target_form[4] holds, which keeps the text
// at the five entries that loadColumn scans for. Stored values 10, 20, 300, 40 are written as the
// list 10, 20, 300, 40, 0.
std::string posDropText(const Preferences& p)
{
    int values[5] = {p.pos_drop_target_form[0], p.pos_drop_target_form[1], p.pos_drop_target_form[2],
                     p.pos_drop_target_form[3], 0};
    return joinIntegerList(values, 5);
}

} // namespace

// Parameter numbers start at 1, so parameter n takes order[n - 1]. The placeholders in the
// statement must therefore follow preferenceColumnsInSaveOrder(), not the order of
// PREFERENCE_COLUMNS that loading uses. The two window positions arrive as finished text because
// one caller passes stored positions and the other may pass live ones.
void bindPreferenceRow(CppSQLite3Statement& statement, const Preferences& prefs, const std::string& posMainForm,
                       const std::string& posDropTargetForm)
{
    const PreferenceColumn* const* order = preferenceColumnsInSaveOrder();
    for (int n = 1; n <= PREFERENCE_COLUMN_COUNT; ++n) {
        const PreferenceColumn& c = *order[n - 1];
        switch (c.kind) {
        case PrefKind::Integer:
            statement.bind(n, prefs.*c.intMember);
            break;
        case PrefKind::Flag:
            // Must stay 1 or 0: loadColumn takes exactly "1" as true and all other text as false.
            statement.bind(n, prefs.*c.flagMember ? 1 : 0);
            break;
        case PrefKind::Text:
            statement.bind(n, prefs.*c.textMember);
            break;
        case PrefKind::EncodedText:
            statement.bind(n, urlEncode(prefs.*c.textMember));
            break;
        case PrefKind::PosMainForm:
            statement.bind(n, posMainForm);
            break;
        case PrefKind::PosDropTargetForm:
            statement.bind(n, posDropTargetForm);
            break;
        case PrefKind::SiteListColumns:
            statement.bind(n, joinIntegerList(prefs.site_list_columns, 10));
            break;
        case PrefKind::SiteListOrder:
            statement.bind(n, joinIntegerList(prefs.site_list_order, 10));
            break;
        }
    }
}

// An UPDATE changes nothing when its row is absent, so the row with id 1 is inserted first if
// needed. No transaction is opened here; DB_loadPreferences wraps the call in one so that the
// INSERT and the UPDATE are committed together. Returns the number of rows changed.
int writePreferenceRow(CppSQLite3DB& db, const Preferences& prefs)
{
    if (db.execScalar("SELECT count(*) FROM preferences WHERE id=1;") == 0)
        db.execDML("INSERT INTO preferences(id) VALUES(1);");
    CppSQLite3Statement statement = db.compileStatement(preferencesUpdateSql().c_str());
    bindPreferenceRow(statement, prefs, posMainText(prefs), posDropText(prefs));
    return statement.execDML();
}

// ---- Load ----

namespace {

// One guarded column step; `p` is the record, `value` the column's text (NULL reads as "").
void loadColumn(Configuration& cfg, const PreferenceColumn& c, const std::string& value)
{
    Preferences& p = cfg.Pref;
    switch (c.kind) {
    case PrefKind::Integer: {
        int v = 0;
        bool ok = parsePreferenceInteger(value, &v);
        // A discarded column leaves the member at the value it had before the load, whatever the
        // row contains.
        if (c.rule == PrefRule::Discard)
            return;
        if (!ok) {
            // Keeps the current value only when the text does not parse. A number that parses but
            // lies outside the range still takes fallbackInt below.
            if (c.keepOnFailure)
                return;
            v = c.fallbackInt;
        }
        // Both bounds are allowed values, and a number outside them is replaced rather than
        // clamped. With a range of 1 to 10 and a fallback of 5, a stored 12 loads as 5, not 10.
        if (c.rule == PrefRule::Range && (v < c.rangeLow || v > c.rangeHigh))
            v = c.fallbackInt;
        p.*c.intMember = v;
        return;
    }
    case PrefKind::Flag:
        p.*c.flagMember = value == "1";
        return;
    case PrefKind::Text:
        if (c.rule == PrefRule::Keywords) {
            std::string keywords = value;
            // A requested reset discards the stored list. Otherwise the list is replaced only if
            // it still equals the old default, ignoring case and surrounding blanks, so a list the
            // user has edited survives.
            if (cfg.resetJavascriptKeywords)
                keywords = Configuration::getDefaultJavascriptKeywords();
            if (equalTrimmedIgnoringCase(keywords, OLD_DEFAULT_JAVASCRIPT_KEYWORDS))
                keywords = Configuration::getDefaultJavascriptKeywords();
            p.*c.textMember = keywords;
            return;
        }
        // Only an exact match with the old default is moved to the current one; a custom agent is
        // kept as stored.
        if (c.rule == PrefRule::UserAgent && value == OLD_DEFAULT_USER_AGENT) {
            p.*c.textMember = DEFAULT_USER_AGENT;
            return;
        }
        p.*c.textMember = value;
        return;
    case PrefKind::EncodedText: {
        std::string decoded = urlDecode(value);
        if (c.rule == PrefRule::PageTypes)
            decoded = decoded.empty() ? std::string(DEFAULT_FOLLOW_LINKS_PAGE_TYPES) : std::string(trimWhite(toLowerAscii(decoded)));
        p.*c.textMember = decoded;
        return;
    }
    case PrefKind::PosMainForm:
        scanIntegerList(value, p.pos_main_form, 7);
        return;
    case PrefKind::PosDropTargetForm:
        scanIntegerList(value, p.pos_drop_target_form, 5);
        return;
    case PrefKind::SiteListColumns: {
        cfg.resetSiteListColumns();
        // Anything but ten numbers resets the widths again, so that a short list cannot leave a
        // mix of stored and default entries.
        if (scanIntegerList(value, p.site_list_columns, 10) != 10)
            cfg.resetSiteListColumns();
        return;
    }
    case PrefKind::SiteListOrder:
        if (scanIntegerList(value, p.site_list_order, 10) != 10)
            cfg.resetSiteListColumns();
        return;
    }
}

// What a column step leaves when reading its column failed.
void applyFallback(Configuration& cfg, const PreferenceColumn& c)
{
    Preferences& p = cfg.Pref;
    if (c.keepOnFailure)
        return;
    switch (c.kind) {
    case PrefKind::Integer:
        p.*c.intMember = c.fallbackInt;
        break;
    case PrefKind::Flag:
        // fallbackInt serves flags too: nonzero means true.
        p.*c.flagMember = c.fallbackInt != 0;
        break;
    case PrefKind::Text:
    case PrefKind::EncodedText:
        p.*c.textMember = c.rule == PrefRule::PageTypes ? DEFAULT_FOLLOW_LINKS_PAGE_TYPES : c.fallbackText;
        break;
    case PrefKind::PosMainForm:
        // Only the first element is changed; the other six keep what they held.
        p.pos_main_form[0] = -1;
        break;
    case PrefKind::PosDropTargetForm:
        p.pos_drop_target_form[0] = -1;
        break;
    case PrefKind::SiteListColumns:
    case PrefKind::SiteListOrder:
        cfg.resetSiteListColumns();
        break;
    }
}

} // namespace

// Each column has its own try block, so one unreadable column costs only that preference and the
// load goes on. False is returned only for failures outside those blocks, such as a query that
// cannot be run. A missing row is not a failure.
bool Configuration::DB_loadPreferences()
{
    bool result = true;
    try {
        bool haveRow = false;
        {
            // The enclosing block destroys the query, and so ends the SELECT, before the missing
            // row is written below.
            CppSQLite3Query query = db->execQuery(preferencesSelectSql().c_str());
            haveRow = !query.eof() && query.numFields() > 0;
            for (int position = 0; haveRow && position < PREFERENCE_COLUMN_COUNT; ++position) {
                // The position indexes both the result and PREFERENCE_COLUMNS, so the SELECT must
                // list its columns in the table's order.
                const PreferenceColumn& c = PREFERENCE_COLUMNS[position];
                try {
                    // Asked before the value is read: reading it converts it to text.
                    const bool isText = query.fieldIsText(position);
                    const char* value = query.fieldValue(position);
                    // The agent goes out with every download: one that cannot be read as text
                    // (NULL, a blob, bytes that are not UTF-8) takes its fallback, today's
                    // default agent, rather than leaving downloads without one.
                    if (c.rule == PrefRule::UserAgent && (!isText || !isValidUtf8(value)))
                        applyFallback(*this, c);
                    else
                        loadColumn(*this, c, value ? value : "");
                } catch (...) {
                    applyFallback(*this, c);
                }
                // These steps come after the try block so that they also act on a fallback value.
                // The log mask takes effect at once, while later columns are still being loaded.
                if (c.rule == PrefRule::InitDebugLog) {
                    setDebugLogMask(uint32_t(Pref.debug_log));
                    initDebugLog();
                } else if (c.rule == PrefRule::DefaultWhenEmpty && (Pref.*c.textMember).empty()) {
                    Pref.*c.textMember = c.startText;
                }
            }
        }
        if (!haveRow) {
            // A data file without the row: store the start-up values so that saves have a row.
            DbTransaction transaction(*db);
            writePreferenceRow(*db, Pref);
            transaction.commit();
        }
    } catch (CppSQLite3Exception& e) {
        showWarning("%s\n\nError: %d - %s", LOAD_FAILED, e.errorCode(), e.errorMessage());
        result = false;
    } catch (...) {
        showWarning("%s", LOAD_FAILED);
        result = false;
    }
    // Placed after the handlers, so the reset applies even when the load failed. It changes only
    // the values in memory; the row keeps its old strings until the next save.
    if (resetIdentificationStrings) {
        Pref.downloader_user_agent = DEFAULT_USER_AGENT;
        Pref.downloader_referrer = DEFAULT_REFERRER;
    }
    return result;
}

// The lock covers only the database work and is released before the system settings are read.
// Preferences are published last, and not at all if an earlier database step fails.
bool Configuration::loadPreferences()
{
    {
        DbLockGuard lock(*this, __FILE__, __LINE__);
        try {
            // Thrown inside the try block so that a closed database is reported through the same
            // warning as other database errors.
            if (!db)
                throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
            // The order matters: the short circuit keeps preferences from being read when the
            // schema step fails.
            if (!DB_loadDatabaseDefinition() || !DB_loadPreferences())
                return false;
        } catch (CppSQLite3Exception& e) {
            showUpgradeProgress(false);
            showWarning("Error accessing database\n\n%d - %s", e.errorCode(), e.errorMessage());
            return false;
        } catch (...) {
            showUpgradeProgress(false);
            showWarning("Error accessing database");
            return false;
        }
    }
    readHomeLink();
    readSystemProxy();
    disableScriptErrors();
    publishPreferences();
    return true;
}

// ---- Save ----

bool Configuration::DB_savePreferences()
{
    // Refuses without a warning until the sites are loaded.
    if (!sitesLoaded)
        return false;
    std::string posMain = posMainText(Pref);
    std::string posDrop = posDropText(Pref);
    // Live window positions go only into the text for the row, leaving Pref's position arrays
    // alone. The column widths are written into Pref, because bindPreferenceRow reads them from
    // there.
    if (m_layoutSource) {
        LayoutSource::MainWindow w = m_layoutSource->mainWindow();
        int main[7] = {w.top, w.left, w.width, w.height, w.maximized ? 1 : 0, w.groupsWidth, w.listHeight};
        posMain = joinIntegerList(main, 7);
        LayoutSource::DropWindow d = m_layoutSource->dropWindow();
        int drop[5] = {d.top, d.left, d.width, d.height, 0};
        posDrop = joinIntegerList(drop, 5);
        std::vector<int> widths = m_layoutSource->gridColumnWidths();
        // Always fills ten entries, since loading rejects a list of any other length. Three widths
        // of 50, 80 and 120 are followed by seven entries of 10; widths past the tenth are
        // ignored.
        for (int i = 0; i < 10; ++i)
            Pref.site_list_columns[i] = i < int(widths.size()) ? widths[i] : 10;
    }

    bool result = false;
    try {
        DbTransaction transaction(*db);
        CppSQLite3Statement statement = db->compileStatement(preferencesUpdateSql().c_str());
        bindPreferenceRow(statement, Pref, posMain, posDrop);
        // Unlike writePreferenceRow, this path does not insert a missing row. Zero changed rows
        // throws, which skips the commit and shows the save warning.
        if (statement.execDML() != 1)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "The preferences row is missing");
        transaction.commit();
        result = true;
    } catch (CppSQLite3Exception& e) {
        showWarning("%s\n\nError: %d - %s", SAVE_FAILED, e.errorCode(), e.errorMessage());
    } catch (...) {
        showWarning("%s", SAVE_FAILED);
    }

    // Published only after the commit, so a failed save does not announce values that are not in
    // the database.
    if (result)
        publishPreferences();
    return result;
}

// Switching on returns the outcome of setAutostart; switching off reports true whatever happens.
bool Configuration::applyAutostartSetting()
{
    if (Pref.autostart)
        return setAutostart(true, "Harrowick", "minimized");
    removeAutostart("Harrowick");
    return true;
}
