#include "app/store/PreferencesCopy.h"

#if __has_include("app/store/Preferences.h")
#include "app/store/Preferences.h"

void PreferencesDeleter::operator()(Preferences* prefs) const
{
    delete prefs;
}

PreferencesPtr clonePreferences(const Preferences* prefs)
{
    return PreferencesPtr(prefs ? new Preferences(*prefs) : nullptr);
}

#else
// The settings record is not in this tree yet, so no copy can have been made.
#include <cstdlib>

void PreferencesDeleter::operator()(Preferences* prefs) const
{
    if (prefs)
        std::abort();
}

PreferencesPtr clonePreferences(const Preferences* prefs)
{
    if (prefs)
        std::abort();
    return PreferencesPtr();
}
#endif
