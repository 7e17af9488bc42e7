// The values the site editor's Add gives a new site, for sites that are made without the editor.

#include "app/control/SiteEditorState.h"

namespace siteeditor {

void applyNewSiteFormValues(TrackedSite* site, const Preferences& pref)
{
    SiteEditorState form;
    clearSiteForm(form, pref);
    TrackedSite written(*site);
    formToSite(form, &written);
    // The maker's own part: the editor's entry points fill these from what the user typed and
    // chose, an import from its source and its settings page.
    written.url = site->url;
    written.name = site->name;
    written.site_group = site->site_group;
    written.notes = site->notes;
    written.default_schedule_id = site->default_schedule_id;
    written.schedule_type = site->schedule_type;
    written.schedule_minutes = site->schedule_minutes;
    written.schedule_hours = site->schedule_hours;
    written.schedule_day_of_week = site->schedule_day_of_week;
    written.schedule_day_of_month = site->schedule_day_of_month;
    *site = written;
}

} // namespace siteeditor
