#pragma once
// TrackedSite: the record of one watched page, and TrackedSiteMatch, one entry of its
// must-match or must-not-match list.
//
// Every subsystem works on these records: the store loads them from the `site` table (the four
// page texts from `site_pages`) and writes them back, the site list holds them, each check worker
// gets a private copy. A record has no lock of its own: the records of the site list belong to
// the user-interface thread and the main window's sites lock; a worker touches only its copies.
//
// Texts are UTF-8. Times are seconds since 1970 (0: never). A string list is either absent
// (std::nullopt: stored as an empty text) or an ordered list of lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/SharedText.h"

struct TrackedSiteMatch {
    std::string matchString; // the regular expression matched against changed text
    std::string description; // the user's description
};

bool operator==(const TrackedSiteMatch& a, const TrackedSiteMatch& b);

// An ordered list of match entries; front() is the head of the list.
using TrackedSiteMatchList = std::vector<TrackedSiteMatch>;
// An optional list of lines (absent and empty differ in memory only).
using StringList = std::optional<std::vector<std::string>>;

// `error_status`: whether the last check failed, and whether the unread mark is that failure's.
// An error alert marks a site that was read unread, and only that mark goes when a later check
// downloads the page again: a change the user has not read, or the user's own mark, stays
// through any number of failed checks. Stored, so that a restart between the error and the
// recovery keeps it; any value but 0 is a failed check.
enum SiteErrorStatus : int {
    kSiteNoError = 0,
    kSiteCheckFailed = 1,             // the unread mark, if any, is not the error's
    kSiteCheckFailedMarkedUnread = 2, // the error's alert made the site unread
};

// Whether a stored `error_status` tells of a failed last check (either kind).
inline bool lastCheckFailed(int errorStatus)
{
    return errorStatus != kSiteNoError;
}

// The stored and runtime members of a site, in declaration order, with the values a new record
// gets. Kept apart from TrackedSite so that copying takes every member but the list link.
struct TrackedSiteFields {
    std::string id; // decimal text of the row id; key of the Configuration maps
    std::string name;
    std::string url;
    std::string previous_url; // runtime: the URL before the site editor changed it
    std::string site_group;
    std::string notes;
    int default_schedule_id = 0; // shared schedule id; 0: the own schedule below
    int schedule_type = 2;       // 0 every N minutes, 1 hourly, 2 daily, 3 weekly, 4 monthly
    int schedule_minutes = 0;
    int schedule_hours = 0;
    int schedule_day_of_week = 0;  // 0 is Monday
    int schedule_day_of_month = 0; // 0-based: 0 is the 1st
    int64_t scheduled_time = 0;    // runtime: due time when queued; 0 manual or catch-up
    bool force_parse = false;      // runtime: full check (new site, followed link)
    int64_t time_last_checked_local = 0;
    int64_t time_last_updated_local = 0;
    int64_t time_last_viewed_local = 0;
    int64_t time_created = 0;
    int64_t time_last_checked_schedule = 0;
    std::string auth_url;
    std::string auth_http_username;
    std::string auth_http_password; // stored in clear; never logged
    std::string auth_http_post_data;
    std::string forced_encoding;
    bool remove_javascript_all = false;
    bool remove_javascript_by_keyword = true;
    bool removed_text_only_alert = false;
    bool error_alert = false;
    std::string error_message;
    int error_status = 0; // SiteErrorStatus
    std::string extra1;
    std::string url_post_data;
    std::string last_downloaded_hash;
    int check_icon = -1; // runtime: -1 idle, 0 check not done yet, 5 error, 7 unread
    int grid_icon = -1;  // runtime: state-column override, -1 none
    std::string status_text; // runtime, such as "Download queued"
    bool enabled = true;
    int num_checks = 0;
    int num_views = 0;
    int num_updates = 0;
    bool unread = false;
    int read_marks = 0;   // runtime: how often the user has set the read mark (see setSiteUnreadByUser)
    bool deleted = false; // runtime
    bool followup = false;
    bool show_removed_text = false;
    bool text_removed_not_tracked = false;
    int popups_allowed = 0; // 0 ask, 1 always allow, 2 never allow
    bool popups_allowed_temporarily = false; // runtime
    TrackedSiteMatchList must_match;
    TrackedSiteMatchList must_not_match;
    SharedText last_downloaded; // the four page texts of `site_pages`
    SharedText last_diff;
    SharedText last_viewed;
    SharedText previous_viewed;
    bool notify_by_email = false;
    bool email_custom_options = false;
    std::string email_to_address;
    std::string email_to_name;
    std::string email_from_address;
    std::string email_from_name;
    std::string email_subject;
    std::string email_custom_body;
    int email_content_type = 0; // 0 HTML page with changes, 1 custom plain-text body
    bool email_attach_old_version = false;
    bool email_attach_new_version = false;
    bool email_attach_new_version_with_changes = false;
    bool email_mark_site_as_read_after_email_sent = true;
    bool save_to_disk = false;
    std::string save_folder;
    std::string save_changes_filename;
    std::string save_errors_filename;
    bool save_custom_options = false;
    bool save_mark_site_as_read_after_save = false;
    int follow_links = 0; // 0 off, 1 same folder, 2 and sub-folders, 3 same domain, 4 all
    int follow_links_max_depth = 0;
    int follow_links_curr_depth = 0;
    StringList follow_links_blacklist;
    StringList follow_links_whitelist;
    bool follow_links_use_parent_settings = false;
    StringList links;
    bool notify_on_new_link = false;
    bool notify_on_removed_link = false;
    int parent_id = 0;
    int ignore_individual_changes_wordcount = 1;
    int ignore_entire_changes_wordcount = 1;
};

class TrackedSite : public TrackedSiteFields {
public:
    TrackedSite() = default;
    // A deep copy of every member; the new record's `next` is null.
    TrackedSite(const TrackedSite& other);
    // Copies every member but `next`, so a record in the site list keeps its place.
    // Assigning a record to itself changes nothing.
    TrackedSite& operator=(const TrackedSite& other);
    ~TrackedSite() = default; // never touches the record `next` points to

    // The member-wise copy behind the two operations above. Lists keep their order; page texts
    // are shared until one side changes its text.
    void copyFrom(const TrackedSite& other);

    // Empties the four page texts in memory (the data file keeps its own).
    void clearPageTexts()
    {
        last_downloaded.clear();
        last_diff.clear();
        last_viewed.clear();
        previous_viewed.clear();
    }
    // The bytes the four page texts hold.
    size_t pageTextBytes() const
    {
        return last_downloaded.size() + last_diff.size() + last_viewed.size() + previous_viewed.size();
    }

    // The following record of the Configuration's site list; not owned.
    TrackedSite* next = nullptr;
};

// Copies each of `members` from `after` into `into` where `after` differs from `before`: what
// one party changed on its own copy goes onto a record another party may have changed too,
// without undoing the other party's changes to the members the first one left alone.
template <typename... Member>
void copyChangedMembers(const TrackedSite& before, const TrackedSite& after, TrackedSite& into,
                        Member TrackedSiteFields::*... members)
{
    (((after.*members == before.*members) ? void() : void(into.*members = after.*members)), ...);
}
