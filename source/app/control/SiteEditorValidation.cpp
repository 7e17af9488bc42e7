// The site editor's checks before OK (validateSiteForm), kept apart from the binding.

#include "app/control/SiteEditorState.h"

#include <cstdint>

#include "app/control/GroupTreeLayout.h"
#include "app/control/LeadingNumber.h"
#include "app/control/ScheduleFields.h"
#include "app/store/Preferences.h"
#include "app/store/SiteFieldRanges.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace siteeditor {

namespace {

const char* const kWordsMessage = "Please enter a number of words between 1 and 999";

Refusal refuse(std::string message, std::vector<std::string> pages, std::string focus)
{
    Refusal r;
    r.ok = false;
    r.message = std::move(message);
    r.pages = std::move(pages);
    r.focus = std::move(focus);
    return r;
}

bool inRange(const std::string& text, const SiteFieldRange& range)
{
    return !text.empty() && range.contains(readLeadingNumber(text));
}

// The text shown for another site's name or group in the duplicate warning.
std::string shortText(const std::string& text)
{
    std::string shown = text;
    cutUtf8(shown, 200);
    return shown;
}

const TrackedSite* findDuplicate(const std::string& url, const Configuration& config, const TrackedSite* editedSite)
{
    const std::string skipId = editedSite ? editedSite->id : std::string();
    return config.findSiteInList(url, editedSite, skipId);
}

Refusal checkSchedule(const SiteEditorState& state)
{
    // ScheduleRadio runs Shared, Minutes … Monthly: Minutes is stored type 0.
    const int kind = static_cast<int>(state.radio) - static_cast<int>(ScheduleRadio::Minutes);
    return schedulefields::checkField(kind, schedulefields::textsOf(state), {"TabScheduling"});
}

Refusal checkEmail(SiteEditorState& state, const Preferences& pref)
{
    if (!state.sendEmail)
        return {};
    const std::vector<std::string> page = {"TabAlerts"};
    const char* prefMessage = nullptr;
    if (pref.smtp_server.empty())
        prefMessage = "You have selected to receive update notifications by email, but have not configured an email "
                      "(SMTP) server in Setup yet. Please do this first by going to Setup and selecting the Email tab.";
    else if (pref.smtp_port <= 0)
        prefMessage = "You have selected to receive update notifications by email, but have not configured an email "
                      "(SMTP) server port in Setup yet. Please do this first by going to Setup and selecting the "
                      "Email tab.";
    if (!prefMessage && state.emailCustomOptions) {
        const size_t to = state.emailToAddress.size();
        const size_t from = state.emailFromAddress.size();
        const size_t subject = state.emailSubject.size();
        if (to < 6 || to > 256)
            return refuse("Please enter one or more valid To email addresses separated by semi-colon (6 to 256 "
                          "characters total)",
                          page, "EditEmailToAddress");
        if (from < 6 || from > 64)
            return refuse("Please enter a valid From email address (6 to 64 characters)", page, "EditEmailFromAddress");
        if (subject < 2 || subject > 256)
            return refuse("Please enter an email subject line (maximum 256 characters)", page, "EditEmailSubject");
        return {};
    }
    if (!prefMessage && pref.email_to_address.empty())
        prefMessage = "You have selected to receive update notifications by email, but have not configured an To "
                      "email address in Setup yet. Please do this first by going to Setup and selecting the Email "
                      "tab.";
    else if (!prefMessage && pref.email_from_address.empty())
        prefMessage = "You have selected to receive update notifications by email, but have not configured a From "
                      "email address in Setup yet. Please do this first by going to Setup and selecting the Email "
                      "tab.";
    else if (!prefMessage && pref.email_subject.empty())
        prefMessage = "You have selected to receive update notifications by email, but have not configured an email "
                      "Subject in Setup yet. Please do this first by going to Setup and selecting the Email tab.";
    if (!prefMessage)
        return {};
    state.sendEmail = false;
    return refuse(prefMessage, page, "CheckSendEmail");
}

} // namespace

std::string nonWebAddressMessage(const std::string& scheme)
{
    std::string shown = scheme;
    if (shown.size() > 40)
        shown = shown.substr(0, 40) + "...";
    return "Only http:// and https:// pages can be watched.\n\nThis address begins with \"" + shown + "\".";
}

Refusal validateSiteForm(SiteEditorState& state, const Configuration& config, const TrackedSite* editedSite)
{
    // A URL of blanks only would be stored as a bare "http://".
    const std::string url(trimWhite(state.url));
    if (url.empty())
        return refuse("Please enter a URL (website address)", {"TabSiteInfo"}, "EditURL");
    // Only web pages are watched: another scheme is refused as typed, not taken for a host name.
    const std::string scheme = nonWebScheme(url);
    if (!scheme.empty())
        return refuse(nonWebAddressMessage(scheme), {"TabSiteInfo"}, "EditURL");
    // An address that begins with no scheme (a host, with its port or a login in front of it)
    // takes "http://", as an imported one does.
    std::string withScheme = url;
    ensureHttpScheme(withScheme);
    if (withScheme != url)
        state.url = withScheme;

    if (const TrackedSite* other = findDuplicate(storedUrl(state.url), config, editedSite))
        return refuse("You are already tracking this url.\n\nSite: " + shortText(other->name) +
                          "\nGroup: " + shortText(other->site_group),
                      {"TabSiteInfo"}, "EditURL");

    // A site that is outside every group may stay there; a new one, or one in a group, needs one.
    const bool staysOutsideGroups = editedSite && trimWhite(editedSite->site_group).empty();
    // Backslashes alone name no group: the stored group loses its empty names. A group left as it
    // was stored stays, whatever it holds.
    if (!staysOutsideGroups && !groupUntouched(state)) {
        std::string warning;
        if (requiredGroup(state.group, &warning).empty())
            return refuse(warning, {"TabSiteInfo"}, "ComboGroup");
    }

    Refusal r = checkSchedule(state);
    if (!r.ok)
        return r;

    if (!inRange(state.individualWordcount, siteranges::WORD_COUNT))
        return refuse(kWordsMessage, {"TabMatching", "TabMatchingIgnore"}, "EditIgnoreIndividualChangesWordcount");
    if (!inRange(state.entireWordcount, siteranges::WORD_COUNT))
        return refuse(kWordsMessage, {"TabMatching", "TabMatchingIgnore"}, "EditIgnoreEntireChangesWordcount");

    r = checkEmail(state, config.Pref);
    if (!r.ok)
        return r;

    const bool followLinksEnabled = !editedSite || editedSite->parent_id == 0;
    if (followLinksEnabled && state.followLinks) {
        int depth = 0;
        const std::string& text = state.followLinksDepth;
        if (text.empty() || text.size() > 2 || !readWholeInteger(text, &depth) ||
            !siteranges::FOLLOW_LINKS_DEPTH.contains(depth))
            return refuse("Invalid Follow-Links depth specified. Please enter a number between 1 and 99.",
                          {"TabAdvanced", "TabAdvancedFollowLinks"}, "EditFollowLinksDepth");
    }
    return {};
}

} // namespace siteeditor
