/*
 * Finds the settings that differ between two records by walking PREFERENCE_COLUMNS and comparing
 * the member or array that each entry's kind selects. The names come out in table order.
 */
#include "app/store/PreferencesCompare.h"

#include <algorithm>

#include "app/store/PreferenceColumns.h"

namespace {

// Taking the arrays by reference fixes N from their type, so two arrays of different length do not
// compile.
template <size_t N>
bool sameArray(const int (&a)[N], const int (&b)[N])
{
    return std::equal(a, a + N, b);
}

bool sameColumn(const PreferenceColumn& c, const Preferences& a, const Preferences& b)
{
    switch (c.kind) {
    case PrefKind::Integer:
        return a.*c.intMember == b.*c.intMember;
    case PrefKind::Flag:
        return a.*c.flagMember == b.*c.flagMember;
    case PrefKind::Text:
    case PrefKind::EncodedText:
        return a.*c.textMember == b.*c.textMember;
    case PrefKind::PosMainForm:
        return sameArray(a.pos_main_form, b.pos_main_form);
    case PrefKind::PosDropTargetForm:
        return sameArray(a.pos_drop_target_form, b.pos_drop_target_form);
    case PrefKind::SiteListColumns:
        return sameArray(a.site_list_columns, b.site_list_columns);
    case PrefKind::SiteListOrder:
        return sameArray(a.site_list_order, b.site_list_order);
    }
    // Reached only by a kind without a case above; such a column is reported as differing rather
    // than silently passed over.
    return false;
}

} // namespace

std::vector<std::string> differingPreferenceColumns(const Preferences& a, const Preferences& b)
{
    std::vector<std::string> names;
    for (const PreferenceColumn& c : PREFERENCE_COLUMNS)
        if (!sameColumn(c, a, b))
            names.push_back(c.name);
    return names;
}
