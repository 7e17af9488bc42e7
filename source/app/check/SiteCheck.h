#pragma once
// SiteCheck: the check of one tracked site, from the download to the decision whether the page
// changed, with its e-mail and file notifications and the site's state icon.
//
// The download queue runs it on a check worker for each site it hands out. The main window
// registers it where it creates the queue: it keeps a SiteCheck that outlives the queue and
// hands the queue its body, one line each, e.g. in TFormMain::createQueues:
//
//     m_siteCheck = std::make_unique<SiteCheck>(SiteCheck::Environment{
//         m_config, [this] { return mailQueue.get(); }, m_online, [this] { return countSitesLocked(); }});
//     CheckBody body = m_siteCheck->body();
//
// (the mail queue is asked for at each notification, so it may be created after the queue;
// `countSitesLocked` stands for the window's site count taken under its sites lock). The check works on a private copy of the worker's
// `sitecopy` and publishes that copy into `sitecopy`, under the record's lock, before each
// UPDATE_STATUS and before it returns; the worker then posts CHECK_DONE. A copy flagged deleted
// is not checked at all (no request). What the main window takes in after CHECK_DONE:
//   - `sitecopy`: the site after the check (time stamps, counters, error state, unread, name,
//     url after a permanent redirect, page texts, state icon, own schedule of a service page),
//     of which only what differs from the record's `handedOut` goes back into the shared site;
//   - `updateLastDownloaded`: store the page texts named in `pageTexts` (those that differ from
//     the stored ones) and last_downloaded_hash;
//   - `viewedAfterNotify`: store the site's revision as read (a mail or file was made while the
//     mark-read setting was on);
//   - `redirectedURL`: a permanent redirect moved the site there;
//   - `savePreferences` with `installationId`: put the number into `extra3` and save;
//   - `newLinks`: links to add as child sites.
//
// A page whose body has the site's digest (last_downloaded_hash) and whose difference page is
// stored ends the check before the analysis. The digest therefore stands for the page as analysed
// under the settings of its check: whoever changes what the analysis reads (see
// app/store/AnalysisSettings.h) empties the digest, and the take-in does not bring back a digest
// whose settings changed during the check. The settings read from outside the site's record (the
// preferences' script keywords and page types, the link settings of a followed page's root) are
// known to have changed by Configuration::analysisGeneration, which the record takes at hand-out.
//
// Threads: run() runs on the worker thread. It takes the record's lock for its publications,
// dbUpdateLock around the load of the stored page texts, and never two locks at once. It never
// holds dbUpdateLock while it queues a mail. The preferences are read once per check, from the
// configuration's snapshot.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/check/TCheckThread.h"

class Configuration;
class MailQueue;
class Preferences;
class ThreadInfo;
class TrackedSite;
namespace platform {
class OnlineState;
}

class SiteCheck {
public:
    struct Environment {
        Configuration& config;
        // Where notification mails go, asked at each mail; none or null: no mail is ever queued
        // (sendEmail answers false).
        std::function<MailQueue*()> mailQueue{};
        // Whether the machine is online (asked after a failed connection); null counts as online.
        const platform::OnlineState* online = nullptr;
        // The number of tracked sites, counted under the main window's sites lock (service
        // pages only); none gives 0.
        std::function<int()> siteCount{};
        // The check time; none reads the system clock.
        std::function<int64_t()> now{};
        // Seeds of the workers' random generators; none seeds each from std::random_device.
        std::function<uint32_t(int slot)> randomSeed{};
        // The pause between two looks at the online state after a failed connection (20 looks).
        int offlineWaitMilliseconds = 100;
    };

    explicit SiteCheck(Environment environment);
    SiteCheck(const SiteCheck&) = delete;
    SiteCheck& operator=(const SiteCheck&) = delete;

    // The body the download queue's workers run; it calls run() on this object.
    CheckBody body();

    // The whole check of the site in `info.sitecopy`; all failures are handled inside.
    void run(TCheckThread& thread, ThreadInfo& info);

    const Environment& environment() const { return m_env; }

private:
    std::mt19937& randomFor(int slot);

    Environment m_env;
    // One generator per worker slot; each is used only by that slot's worker.
    std::array<std::unique_ptr<std::mt19937>, 10> m_random;
};

// ---- Notifications (the check's e-mail and file, usable on their own) ----

// What a notification needs of the check: the check time and the settings in force.
struct NotificationContext {
    Configuration& config;
    MailQueue* mailQueue = nullptr;
    platform::MessageTarget* target = nullptr; // where the file alerts go; null drops them
    std::shared_ptr<const Preferences> prefs;
    int64_t checkTime = 0;
    const void* logObject = nullptr; // the worker, for the log lines
};

// Builds the notification mail for a change (empty `error`) or an error and queues it. True when
// the mail was queued.
bool sendEmail(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
               const std::string& oldText, const std::string& newText, const std::string& newWithChanges,
               const std::string& charset);
// Writes `page` (a change) or `error` to the file the site's templates name. True when written;
// a failure posts a DOWNLOAD_THREAD_POPUP alert and answers false.
bool saveToDisk(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                const std::string& page);
// The error notifications; each sets `markRead` when its notification was made while the
// corresponding mark-read setting is on. Always true.
bool sendErrorEmail(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                    bool& markRead, const std::string& charset);
bool saveErrorPage(const NotificationContext& ctx, const std::string& error, const TrackedSite& site, bool& markRead);
bool handleErrorNotification(const NotificationContext& ctx, const std::string& error, const TrackedSite& site,
                             bool& markRead, const std::string& charset);
// Puts the configured page style for the "<HRWICK_CSS_PLACEHOLDER>" and the highlight style for
// the "<HRWICK_XML_CSS_PLACEHOLDER>" that the feed and XML writers put at the top of a page into
// `text` (see pagemarkup::writtenPlaceholderAt); the same texts elsewhere stay as they are.
void fillCssPlaceholders(std::string& text, const Preferences& prefs);
// Whether the mark-read setting in force for mails or for saved files is on.
bool markReadAfterEmail(const TrackedSite& site, const Preferences& prefs);
bool markReadAfterSave(const TrackedSite& site, const Preferences& prefs);

// The state icon of a site: 0 while its check runs; when done, 5 for an unread site in error with
// error alerts, 7 for any other unread site (in error or not), -1 for a read one.
int stateIconFor(bool checkRunning, const TrackedSite& site);

// ---- Template texts ----

// Expands `text` in one left-to-right pass: at each position the first of `values` whose name
// starts there is replaced by its value, which is inserted literally and never searched again.
// Time is linear in the text and the output.
std::string expandTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values);

// The file-safe form of a value put into a file or folder name: lower case, no scheme, no
// character that could leave the folder or end a line.
std::string fileSafeText(const std::string& text);

// True when `url` is one of the program's service pages: it begins with the home-site prefix,
// followed by its end, "/", "?" or "#". Never true while the build names no home site.
bool isServicePageUrl(const std::string& url);
