// Start-up values of the settings, the default site-list layout, the default script keywords
// and the schedule selector.

#include "app/store/Configuration.h"

#include <cstdlib>

#include "app/store/PreferenceColumns.h"
#include "app/store/Schedule.h"

// Builds the settings a start begins with: blank preferences, then the values of the column table,
// then fixed values that override both. The site-list layout comes from resetSiteListColumns,
// which can also be run alone and replaces column order, widths and sort column together. Captions
// and widths are looked up by column id, while order and widths are stored by position. The
// schedule selector reads the live schedule list and the default schedule in the preferences.
void Configuration::setStartupPreferences()
{
    Pref = Preferences();
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS) {
        switch (c.kind) {
        case PrefKind::Integer:
            Pref.*c.intMember = c.startInt;
            break;
        case PrefKind::Flag:
            Pref.*c.flagMember = c.startInt != 0;
            break;
        case PrefKind::Text:
        case PrefKind::EncodedText:
            Pref.*c.textMember = c.startText;
            break;
        default:
            break;
        }
    }
    for (int& v : Pref.pos_main_form)
        v = -1;
    Pref.pos_drop_target_form[0] = -1;
    resetSiteListColumns();
    Pref.sort_column = 3;
    Pref.sort_ascending = true;
    Pref.log_to_memory = false;
    Pref.insert_change_markers = true;
    Pref.mail_thread_count = 1;
    const char* caFile = std::getenv("HARROWICK_CA_FILE");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    Pref.ca_file = caFile ? caFile : "";
    // The log files lie in the per-user folder, or under the current folder without one.
    std::string folder = personalDataFolder(m_folders);
    if (folder.empty())
        folder = "./Harrowick";
    Pref.log_file = folder + "/hrwick.txt";
    Pref.log_file_1 = folder + "/hrwick.1.txt";
    Pref.log_file_2 = folder + "/hrwick.2.txt";
}

int Configuration::getDefaultColumnWidth(int id)
{
    if (id >= 0 && id <= 2)
        return 24;
    if (id >= 3 && id <= 5)
        return 140;
    if (id == 6 || id == 7)
        return 110;
    if (id == 8 || id == 9)
        return 80;
    return 10;
}

std::string Configuration::getColumnCaption(int id)
{
    static const char* const captions[] = {"State",   "Follow-up", "Level",    "Name",  "URL",
                                           "Checked", "Updated",   "Schedule", "Group", "Notes"};
    if (id < 0 || id > 9)
        return std::string();
    return captions[id];
}

void Configuration::resetSiteListColumns()
{
    // Index is the position, value the column id: position 5 shows column 8, and columns 5 to 7
    // move one place right. Positions from 9 on show the column of their own number.
    static const int order[9] = {0, 1, 2, 3, 4, 8, 5, 6, 7};
    for (int p = 0; p < SITE_LIST_POSITIONS; ++p)
        Pref.site_list_order[p] = p < 9 ? order[p] : p;
    Pref.sort_column = 3;
    // Needs the finished order, since the width follows the column and not the position: position
    // 5 holds column 8 and so gets 80, not 140.
    for (int p = 0; p < SITE_LIST_POSITIONS; ++p)
        Pref.site_list_columns[p] = getDefaultColumnWidth(Pref.site_list_order[p]);
}

std::string Configuration::getDefaultJavascriptKeywords()
{
    return DEFAULT_JAVASCRIPT_KEYWORDS;
}

std::vector<Configuration::ScheduleChoice> Configuration::fillScheduleCombo(int* selected) const
{
    std::vector<ScheduleChoice> items;
    if (selected)
        *selected = -1;
    for (const Schedule* s = scheduleList; s; s = s->next) {
        if (s->deleted)
            continue;
        items.push_back({s->name, s->id});
        // The index counts the items returned, not the list nodes: with the first schedule
        // deleted, the second is item 0. It stays -1 when the default schedule is deleted or
        // absent.
        if (s->id == Pref.default_schedule_id && selected)
            *selected = int(items.size()) - 1;
    }
    return items;
}
