#include "app/import/ExportFileImporter.h"

#include <cstdlib>

#include "app/store/Configuration.h"
#include "app/store/Schedule.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"

void ExportMerge::sharedSchedule(std::unique_ptr<Schedule> schedule)
{
    const int fileId = schedule->id;
    // A deleted schedule stays in the list until the program ends; sites mapped onto it would
    // never be due, so it takes no part. An id is mapped even onto an equal local id, so that an
    // id missing from the map always means a schedule the file does not hold.
    for (const Schedule* s = m_run.config().scheduleList; s; s = s->next) {
        if (!s->deleted && s->name == schedule->name) {
            m_scheduleIdMap.emplace(fileId, s->id);
            return;
        }
    }
    if (const Schedule* inserted = m_run.insertSchedule(std::move(schedule)))
        m_scheduleIdMap.emplace(fileId, inserted->id);
}

void ExportMerge::site(ExportSiteRecord record)
{
    m_run.beginEntry();
    if (!m_run.ok())
        return; // after a failed write nothing more is looked up, counted or written
    TrackedSite& read = *record.site;
    // A site naming a schedule that the file's list does not hold (one deleted before the export,
    // or one whose insert failed) keeps the schedule fields the file carries for it: its id as
    // read would name another schedule of this data file, or none, and the site would never be due.
    auto mapped = record.fileScheduleId != 0 ? m_scheduleIdMap.find(record.fileScheduleId) : m_scheduleIdMap.end();
    if (mapped != m_scheduleIdMap.end()) {
        read.default_schedule_id = mapped->second;
    } else {
        read.default_schedule_id = 0;
        if (read.schedule_type != 0 && (read.schedule_minutes < 0 || read.schedule_minutes > 59))
            read.schedule_minutes = 0;
    }

    if (TrackedSite* tracked = m_run.findDuplicate(read.url)) {
        m_run.countDuplicate();
        const ImportUpdateOptions options = m_options;
        m_run.updateDuplicate(tracked, [&options, &read](TrackedSite& site) {
            return applyUpdateOptions(options, read, site);
        });
        // A followed page that a stopped run brought in before its parent has none yet: it takes
        // the one the file names, as one whole run would have given it. A parent it has stays.
        if (record.parentUrl && tracked->parent_id == 0)
            linkToParent(*tracked, *record.parentUrl);
        linkWaitingPages(tracked->url); // the pages waiting for it, and a parent the window added
        return;
    }

    bool parentPending = false;
    if (record.parentUrl) {
        if (const TrackedSite* parent = m_run.findParent(*record.parentUrl))
            read.parent_id = std::atoi(parent->id.c_str());
        else
            parentPending = true;
    }
    TrackedSite* inserted = m_run.insertSite(std::move(record.site));
    if (!inserted)
        return;
    if (parentPending)
        m_pendingParentLinks.emplace(*record.parentUrl, PendingLink{inserted, inserted->id});
    // In the step that brings the parent, so that a stop after it keeps the links.
    linkWaitingPages(inserted->url);
}

void ExportMerge::linkToParent(TrackedSite& page, const std::string& url)
{
    if (!m_run.ok())
        return;
    if (const TrackedSite* parent = m_run.findParent(url)) {
        m_run.setParentLink(*parent, page); // not when the link would close a loop
    } else {
        m_pendingParentLinks.emplace(url, PendingLink{&page, page.id});
    }
}

void ExportMerge::linkWaitingPages(const std::string& url)
{
    auto [first, last] = m_pendingParentLinks.equal_range(url);
    if (first == last || !m_run.ok())
        return;
    const TrackedSite* parent = m_run.findParent(url);
    if (!parent)
        return;
    for (auto it = first; it != last && m_run.ok(); ++it) {
        TrackedSite* page = m_run.liveSite(it->second.pageId, it->second.page);
        // A page deleted meanwhile and one the window linked elsewhere stay as they are; so does
        // a page that would close a loop (one naming itself, or a page followed from it).
        if (page && page->parent_id == 0)
            m_run.setParentLink(*parent, *page);
    }
    m_pendingParentLinks.erase(first, last);
}

void ExportMerge::resolvePendingParentLinks()
{
    while (!m_pendingParentLinks.empty()) {
        m_run.beginEntry();
        if (!m_run.ok())
            break;
        // The parent URL of the first waiting page: all pages waiting for it in one entry.
        const std::string url = m_pendingParentLinks.begin()->first;
        linkWaitingPages(url);
        m_pendingParentLinks.erase(url); // those whose parent is still not found
    }
    m_pendingParentLinks.clear();
}

bool ExportMerge::applyUpdateOptions(const ImportUpdateOptions& options, const TrackedSite& read, TrackedSite& t)
{
    bool applied = false;
    if (options.group) {
        t.site_group = read.site_group;
        applied = true;
    }
    if (options.schedule) {
        t.default_schedule_id = read.default_schedule_id;
        t.schedule_type = read.schedule_type;
        t.schedule_minutes = read.schedule_minutes;
        t.schedule_hours = read.schedule_hours;
        t.schedule_day_of_week = read.schedule_day_of_week;
        t.schedule_day_of_month = read.schedule_day_of_month;
        applied = true;
    }
    if (options.notes) {
        t.notes = read.notes;
        applied = true;
    }
    if (options.changeSettings) {
        t.error_alert = read.error_alert;
        t.removed_text_only_alert = read.removed_text_only_alert;
        t.show_removed_text = read.show_removed_text;
        t.enabled = read.enabled;
        applied = true;
    }
    if (options.matchStrings) {
        t.must_match = read.must_match; // in the file's order
        t.must_not_match = read.must_not_match;
        applied = true;
    }
    if (options.advancedSettings) {
        t.auth_url = read.auth_url;
        t.auth_http_username = read.auth_http_username;
        t.auth_http_password = read.auth_http_password;
        t.auth_http_post_data = read.auth_http_post_data;
        t.forced_encoding = read.forced_encoding;
        t.popups_allowed = read.popups_allowed;
        t.remove_javascript_all = read.remove_javascript_all;
        t.remove_javascript_by_keyword = read.remove_javascript_by_keyword;
        t.followup = read.followup;
        t.text_removed_not_tracked = read.text_removed_not_tracked;
        t.notify_by_email = read.notify_by_email;
        t.email_custom_options = read.email_custom_options;
        t.email_to_address = read.email_to_address;
        t.email_to_name = read.email_to_name;
        t.email_from_address = read.email_from_address;
        t.email_from_name = read.email_from_name;
        t.email_subject = read.email_subject;
        t.email_custom_body = read.email_custom_body;
        t.email_content_type = read.email_content_type;
        t.email_attach_old_version = read.email_attach_old_version;
        t.email_attach_new_version = read.email_attach_new_version;
        t.email_attach_new_version_with_changes = read.email_attach_new_version_with_changes;
        t.email_mark_site_as_read_after_email_sent = read.email_mark_site_as_read_after_email_sent;
        t.save_to_disk = read.save_to_disk;
        t.save_folder = read.save_folder;
        t.save_changes_filename = read.save_changes_filename;
        t.save_errors_filename = read.save_errors_filename;
        t.save_custom_options = read.save_custom_options;
        t.save_mark_site_as_read_after_save = read.save_mark_site_as_read_after_save;
        t.follow_links = read.follow_links;
        t.follow_links_max_depth = read.follow_links_max_depth;
        t.follow_links_curr_depth = read.follow_links_curr_depth;
        t.follow_links_blacklist = read.follow_links_blacklist;
        t.follow_links_whitelist = read.follow_links_whitelist;
        t.ignore_individual_changes_wordcount = read.ignore_individual_changes_wordcount;
        t.ignore_entire_changes_wordcount = read.ignore_entire_changes_wordcount;
        applied = true;
    }
    return applied;
}

ImportSummary importExportFile(const ImportServices& services, const std::string& path,
                               const ImportUpdateOptions& options)
{
    ImportSummary summary;
    std::string text;
    // A stop asked for while the file comes in is answered by the run's first turn.
    switch (readImportFile(path, text, [&services] { services.progress.betweenSteps(); })) {
    case ImportFileStatus::NotFound:
        showWarning("Import failed, file '%s' not found", path.c_str());
        return summary;
    case ImportFileStatus::TooLarge:
        showWarning("Import failed, file '%s' is too large", path.c_str());
        return summary;
    case ImportFileStatus::Read:
        break;
    }
    debugLog(DBG_BASIC, "importExportFile: %zu bytes from [%s]", text.size(), path.c_str());

    summary.started = true;
    ImportRun run(services);
    run.run([&](ImportRun& r) {
        ExportMerge merge(r, options);
        TrackedSite newSite;
        setNewImportSiteDefaults(services.config, &newSite);
        Schedule newSchedule;
        services.config.setNewScheduleDefaults(&newSchedule);
        ExportFileReader reader(newSite, newSchedule, merge);
        reader.read(text);
        merge.resolvePendingParentLinks();
        if (!text.empty() && !reader.sawExportElement())
            r.abandon("Import failed, file '%s' is not a Harrowick export file", path);
    });
    summary.outcome = run.outcome();
    summary.newSites = run.newSiteCount();
    summary.duplicates = run.duplicateCount();
    return summary;
}
