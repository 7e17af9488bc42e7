/*
 * Copies and deletes Preferences where its full definition is included, which the header's forward
 * declaration cannot do.
 */
#include "app/store/PreferencesCopy.h"

#include "app/store/Preferences.h"

void PreferencesDeleter::operator()(Preferences* prefs) const
{
    delete prefs;
}

PreferencesPtr clonePreferences(const Preferences* prefs)
{
    return PreferencesPtr(prefs ? new Preferences(*prefs) : nullptr);
}
