#include "app/check/SiteCheck.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "app/check/Downloader.h"
#include "app/check/DownloaderSettings.h"
#include "app/check/HWException.h"
#include "app/check/ThreadInfo.h"
#include "app/messages/MainMessages.h"
#include "app/page/PageComparison.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/Sha1.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"
#include "platform/MessageTarget.h"
#include "platform/OnlineState.h"

namespace {

#define CHECK_LOG(format, ...)                                                                                         \
    debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::CheckSite: [%p (%4d)] " format,                         \
             static_cast<const void*>(&thread), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

const char* const kAuthenticationText =
    "Authentication required. Please edit the site and enter a username and password on the Login tab.";
// The site sent its login and the server answered 401 all the same.
const char* const kLoginRefusedText = "Authentication failed: the server refused the username and password. "
                                      "Please edit the site and correct them on the Login tab.";
const char* const kOffline = "Could not download page, no network connection";
const char* const kComparisonFailed = "Page comparison failed";
// The stored page texts could not be read, so the new page has nothing to be compared with.
const char* const kStoredPageBusy = "Could not read the stored page to compare with: the data file was busy";
const char* const kStoredPageUnreadable =
    "Could not read the stored page to compare with: the data file could not be read";

// A charset as a server may send it (quoted, padded with blanks) in the form the page analysis
// takes: "\"UTF-8\" " -> "utf-8".
std::string normalisedCharset(const std::string& charset)
{
    std::string_view text = trimWhite(charset);
    while (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
        text = trimWhite(text.substr(1, text.size() - 2));
    if (!text.empty() && (text.front() == '"' || text.front() == '\''))
        text = trimWhite(text.substr(1));
    if (!text.empty() && (text.back() == '"' || text.back() == '\''))
        text = trimWhite(text.substr(0, text.size() - 1));
    return toLowerAscii(text);
}

std::string position(const char* file, int line)
{
    return std::string(file) + ":" + std::to_string(line);
}

} // namespace

SiteCheck::SiteCheck(Environment environment) : m_env(std::move(environment)) {}

CheckBody SiteCheck::body()
{
    return [this](TCheckThread& thread, ThreadInfo& info) { run(thread, info); };
}

std::mt19937& SiteCheck::randomFor(int slot)
{
    const size_t index = static_cast<size_t>(slot) % m_random.size();
    if (!m_random[index]) {
        uint32_t seed = 0;
        if (m_env.randomSeed) {
            seed = m_env.randomSeed(slot);
        } else {
            std::random_device device;
            seed = device();
        }
        m_random[index] = std::make_unique<std::mt19937>(seed);
    }
    return *m_random[index];
}

namespace {

// One check of one site, in the steps the flow goes through: download, the unchanged test,
// analyse, decide, notify, publish. Each step works on `work`, the worker's private copy of the
// site; a step that ends the check throws (HWException with the reason) and run() ends it the
// same way for every reason.
class CheckOfOneSite {
public:
    CheckOfOneSite(const SiteCheck::Environment& env, std::function<std::mt19937&()> random, TCheckThread& thread,
                   ThreadInfo& info)
        : m_env(env)
        , m_random(std::move(random))
        , thread(thread)
        , info(info)
        , target(thread.target())
        , checkTime(env.now ? env.now() : static_cast<int64_t>(std::time(nullptr)))
    {
    }

    void run()
    {
        if (!takeSite())
            return;
        try {
            begin();
            download();
            if (!unchanged()) {
                analyse();
                loadStoredTexts();
                if (work.num_checks >= 2 && !work.last_viewed.empty())
                    decideAndNotify();
                else
                    firstRevision();
                publish();
            }
            work.error_status = kSiteNoError;
            finish();
        } catch (const HWException& e) {
            CHECK_LOG("Caught HWException: %s", e.message().c_str());
            action("Caught HWException: " + e.message());
            work.last_downloaded_hash = previousHash;
            finish();
        } catch (...) {
            CHECK_LOG("Caught unknown exception");
            action("Caught unknown exception");
            work.last_downloaded_hash = previousHash;
            finish();
        }
        action("checkSite. Idle");
    }

private:
    // ---- Steps ----

    // The worker's copy becomes `work`. False when there is nothing to check: no copy, or a site
    // deleted before the worker got to it (no request then, nothing to take in).
    bool takeSite()
    {
        {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            if (!info.sitecopy)
                return false;
            work = *info.sitecopy;
            info.actionText = "Initializing before checking site";
        }
        if (work.deleted) {
            info.setAction("checkSite. Site deleted, not checked");
            return false;
        }
        CHECK_LOG("BEGIN %s", work.url.c_str());
        prefs = m_env.config.preferencesSnapshot();
        ctx = std::make_unique<NotificationContext>(NotificationContext{
            m_env.config, m_env.mailQueue ? m_env.mailQueue() : nullptr, &target, prefs, checkTime, &thread});
        previousHash = work.last_downloaded_hash;
        return true;
    }

    // The check times and count, and what the page analysis reads of the site and the settings.
    void begin()
    {
        {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            if (work.scheduled_time != 0) {
                work.time_last_checked_schedule = work.scheduled_time;
                work.time_last_checked_local = work.scheduled_time;
            } else {
                work.time_last_checked_local = checkTime;
            }
        }
        cancelTest();
        ++work.num_checks;

        options.showRemovedText = work.show_removed_text;
        options.removeJavascriptAll = work.remove_javascript_all;
        options.removeJavascriptByKeyword = work.remove_javascript_by_keyword;
        options.javascriptKeywords = prefs->ignore_javascript_keywords;
        if (!prefs->follow_links_page_types.empty())
            options.followLinksPageTypes = prefs->follow_links_page_types;
        options.isServicePage = isServicePageUrl;
        for (const TrackedSiteMatch& m : work.must_match)
            options.mustMatch.push_back(m.matchString);
        for (const TrackedSiteMatch& m : work.must_not_match)
            options.mustNotMatch.push_back(m.matchString);
        options.ignoreIndividualChangesWordcount = work.ignore_individual_changes_wordcount;
        const TrackedSite* root = info.parent_sitecopy.get();
        if ((root && root->follow_links != 0) || work.follow_links != 0) {
            const TrackedSite* source = root ? root : &work;
            if (!root || findRootDomain(root->url) == findRootDomain(work.url)) {
                options.followLinks = source->follow_links;
                options.followLinksMaxDepth = source->follow_links_max_depth;
                options.followLinksWhitelist = source->follow_links_whitelist;
                options.followLinksBlacklist = source->follow_links_blacklist;
            }
        }
        options.followLinksCurrDepth = work.follow_links_curr_depth;

        downloadUrl = work.url;
        startUrl = work.url;
        action("checkSite. Parser options set");
        postStatus("Downloading");
        updateIcon();
    }

    // The page, after the redirects; a failed download ends the check in its error state.
    void download()
    {
        // The service pages of the home site carry the installation's numbers.
        if (isServicePageUrl(downloadUrl)) {
            const int siteCount = m_env.siteCount ? m_env.siteCount() : 0;
            const std::string parameters =
                "i=" + std::to_string(prefs->extra3) + "&n=" + std::to_string(siteCount) + "&v=320";
            if (downloadUrl.find('?') != std::string::npos) {
                if (downloadUrl.find("i=") == std::string::npos)
                    downloadUrl += "&" + parameters;
            } else {
                if (downloadUrl.find(".html") == std::string::npos && downloadUrl.back() != '/')
                    downloadUrl += "/";
                downloadUrl += "?" + parameters;
            }
            if (downloadUrl.find("aid=") == std::string::npos)
                m_env.config.addAffiliateID(downloadUrl);
        }

        FixURLParameters(downloadUrl);
        action("Downloading " + downloadUrl);
        DownloaderSettings settings = downloaderSettingsFrom(*prefs);
        settings.cancelled = [this] { return thread.downloadCancelled(); };
        settings.forced_encoding = work.forced_encoding;
        Downloader downloader(settings);
        bool temporaryRedirect = false;
        if (!downloader.get(downloadUrl, work.auth_http_username, work.auth_http_password, redirectTarget,
                            temporaryRedirect, downloadError)) {
            action("checkSite. Download failed");
            if (thread.downloadCancelled())
                cancelTest(); // shut-down: no error state, no notification
            if (downloader.statusCode == 401)
                downloadError = work.auth_http_username.empty() ? kAuthenticationText : kLoginRefusedText;
            if (downloader.socketError && prefs->enable_online_check)
                waitForTheNetwork();
            fail(downloadError, downloadError, "Could not download page: " + downloadError);
        }

        if (!redirectTarget.empty()) {
            if (!temporaryRedirect) {
                ThreadInfoLock lock(info, __FILE__, __LINE__);
                info.redirectedURL = redirectTarget;
                work.url = redirectTarget;
            }
            downloadUrl = redirectTarget;
        }
        // The page is back: the error goes, and with it the unread mark it set itself, but no
        // other (a change not yet read, or the user's mark).
        if (lastCheckFailed(work.error_status)) {
            if (work.error_status == kSiteCheckFailedMarkedUnread)
                work.unread = false;
            work.error_message.clear();
            work.error_status = kSiteNoError;
        }
        body = std::move(downloader.body);
        serverCharset = downloader.charset;
        bodyIsUtf8 = downloader.convertedToUtf8;
        zeroCharacters = downloader.zeroCharacters;
    }

    // After a failed connection: an offline machine ends the check without an error state.
    void waitForTheNetwork()
    {
        auto offline = [this] { return m_env.online && !m_env.online->isOnline(); };
        if (offline())
            throw HWException(kOffline);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_env.offlineWaitMilliseconds));
            cancelTest();
            if (offline())
                throw HWException(kOffline);
        }
    }

    // True when the page is the one last downloaded (same digest) and its difference page is
    // there: nothing to analyse, load or compare. A new digest is kept in `work`.
    bool unchanged()
    {
        bool digestMatches = false;
        if (!body.empty() && !work.force_parse) {
            action("checkSite. Calculate SHA1");
            const std::string digest = CSHA1::hashHex(body.data(), body.size());
            if (digest == work.last_downloaded_hash)
                digestMatches = true;
            else
                work.last_downloaded_hash = digest;
        }
        return digestMatches && differencePageStored();
    }

    // The site's copy holds no page texts unless the site was opened since its last check: the
    // data file answers whether a difference page is stored. Without one (a first revision that
    // produced none) the check goes the full way and stores one. A failed read goes the full way
    // too: the text load reads the file again, and fails the check when it cannot.
    bool differencePageStored()
    {
        if (!work.last_diff.empty())
            return true;
        action("checkSite. Lock DB. " + position(__FILE__, __LINE__));
        bool readFailed = false;
        m_env.config.DB_LockDB(__FILE__, __LINE__);
        const bool stored = m_env.config.DB_siteHasLastDiff(work.id, &readFailed);
        m_env.config.DB_UnlockDB(__FILE__, __LINE__);
        action("checkSite. DB unlocked. " + position(__FILE__, __LINE__));
        if (readFailed)
            CHECK_LOG("Could not read whether a difference page is stored");
        return stored;
    }

    // The new revision parsed on its own: its charset, title and links; a service page's numbers.
    void analyse()
    {
        if (body.empty()) {
            const std::string error = downloadError.empty() ? std::string("No or incompatible content") : downloadError;
            fail(error, error, "NO content. " + downloadError);
        }
        normalizeLineBreaks(body);
        postStatus("Parsing");

        // A page the downloader converted (UTF-16, a wrong label, a zero byte) is UTF-8 already:
        // no charset may decode it a second time.
        std::string parseCharset = bodyIsUtf8 ? std::string("utf-8") : work.forced_encoding;
        if (parseCharset.empty())
            parseCharset = serverCharset;
        parseCharset = normalisedCharset(parseCharset);
        action("checkSite. Parse downloaded page");
        newRevision = PageRevision{std::move(body), parseCharset, zeroCharacters};
        std::string analysisError;
        if (!comparePageRevisions(downloadUrl, newRevision, nullptr, options, parsed, &analysisError)) {
            CHECK_LOG("Parse failed: %s", analysisError.c_str());
            fail("Error parsing page", "Error parsing page", "Error parsing page");
        }
        if (!parsed.charset.empty())
            charset = parsed.charset;

        if (isServicePageUrl(downloadUrl)) {
            if (prefs->extra3 < 1) {
                ThreadInfoLock lock(info, __FILE__, __LINE__);
                info.installationId = parsed.lintwellId;
                info.savePreferences = true;
            }
            const int sched = parsed.lintwellSched;
            if (sched >= 1 && sched <= 3) {
                std::mt19937& random = m_random();
                work.default_schedule_id = 0;
                work.schedule_type = sched + 1;
                work.schedule_hours = static_cast<int>(random() % 24);
                work.schedule_minutes = static_cast<int>(random() % 60);
                if (sched == 2)
                    work.schedule_day_of_week = static_cast<int>(random() % 7);
                else if (sched == 3)
                    work.schedule_day_of_month = static_cast<int>(random() % 28);
            }
        }
    }

    // The stored texts, read into a record of their own so that a failed read leaves the copy's
    // texts as they were. Without them the page cannot be compared: the check fails like a failed
    // download, with nothing stored as read or unchanged, and the next check compares again.
    void loadStoredTexts()
    {
        action("checkSite. Lock DB. " + position(__FILE__, __LINE__));
        stored.id = work.id;
        bool readFailed = false;
        int readError = 0;
        m_env.config.DB_LockDB(__FILE__, __LINE__);
        try {
            m_env.config.DB_loadSiteLastDownloaded(&stored, &readFailed, &readError);
        } catch (...) {
            CHECK_LOG("CAUGHT EXCEPTION.");
            readFailed = true;
        }
        action("checkSite. Unlock DB. " + position(__FILE__, __LINE__));
        m_env.config.DB_UnlockDB(__FILE__, __LINE__);
        action("checkSite. DB unlocked. " + position(__FILE__, __LINE__));
        if (readFailed) {
            CHECK_LOG("Could not load stored page texts (error %d)", readError);
            // SQLITE_BUSY, SQLITE_LOCKED: another connection held the file past the busy time.
            const char* const error = readError == 5 || readError == 6 ? kStoredPageBusy : kStoredPageUnreadable;
            fail(error, error, "Could not load stored page texts");
        }
        work.last_downloaded = stored.last_downloaded;
        work.last_diff = stored.last_diff;
        work.last_viewed = stored.last_viewed;
        work.previous_viewed = stored.previous_viewed;

        if (work.last_viewed.empty())
            work.last_viewed = work.last_downloaded;
        if (work.name.empty())
            work.name = parsed.title;
    }

    // The first revision (or nothing read yet to compare with): it is stored as it is.
    void firstRevision()
    {
        action("checkSite. Get new page");
        // Taken over: nothing reads the analysis's texts after this.
        work.last_downloaded = std::move(parsed.newContent);
        work.last_diff = std::move(parsed.page);
    }

    // The new revision against the one last read: whether the change counts, and its mail, file
    // and unread state when it does.
    void decideAndNotify()
    {
        postStatus("Comparing");
        cancelTest();
        try {
            PageComparisonResult compared;
            bool notifyChange = false;
            if (decide(compared, notifyChange) && notifyChange)
                notify(compared);
        } catch (const HWException&) {
            throw;
        } catch (...) {
            fail(kComparisonFailed, kComparisonFailed, "Page comparison failed (2)");
        }
    }

    // Compares and updates the texts and counters; true when the change counts, with
    // `notifyChange` telling whether it is one the site's alerts are for.
    bool decide(PageComparisonResult& compared, bool& notifyChange)
    {
        action("checkSite. Diffing.");
        // Both revisions handed over: the download is not read after this, and the old one
        // is a copy of the shared text.
        std::string analysisError;
        if (!comparePageRevisions(downloadUrl, std::move(newRevision), PageRevision{work.last_viewed.str(), "utf-8"},
                                  options, compared, &analysisError)) {
            CHECK_LOG("Comparison failed: %s", analysisError.c_str());
            fail(kComparisonFailed, kComparisonFailed, kComparisonFailed);
        }
        cancelTest();
        action("checkSite. Update text");
        bool counts = (compared.removedFound != 0 && compared.canShowRemovedText)
            || (compared.changesFound != 0 && compared.page.find("</HRWICK>") != std::string::npos);
        if (counts && work.ignore_entire_changes_wordcount > 1 && compared.changedWords < work.ignore_entire_changes_wordcount) {
            CHECK_LOG("Ignore entire change, too few words changed. Changed: %d, Minimum: %d", compared.changedWords,
                      work.ignore_entire_changes_wordcount);
            counts = false;
        }
        // A site still unread keeps the revision the user last read as its previous one.
        if (counts && !work.unread)
            work.previous_viewed = work.last_diff;
        work.last_diff = compared.page;
        if (!counts) {
            CHECK_LOG("NO changes found");
            return false;
        }
        work.time_last_updated_local = work.time_last_checked_local;
        work.last_downloaded = compared.newContent;
        ++work.num_updates;
        notifyChange = true;
        if (compared.removedFound != 0 && compared.changesFound == 0 && work.removed_text_only_alert) {
            if (compared.canShowRemovedText) {
                work.text_removed_not_tracked = true;
            } else {
                work.text_removed_not_tracked = false;
                notifyChange = false;
            }
        } else {
            work.text_removed_not_tracked = false;
            if (compared.changesFound == 0) {
                CHECK_LOG("Text was only removed, notifications not enabled for that");
                notifyChange = false;
            }
        }
        return true;
    }

    // The change's mail and file; the site ends read when one was made under a mark-read setting,
    // else unread (counted for the round when it was read before).
    void notify(const PageComparisonResult& compared)
    {
        const bool markRead = (work.notify_by_email && markReadAfterEmail(work, *prefs))
            || (work.save_to_disk && markReadAfterSave(work, *prefs));
        bool notified = false;
        if (work.notify_by_email) {
            // A feed's (or other XML's) versions are mailed as the page view shows them: rendered
            // as HTML, without change marks. A page's go as they are.
            const bool rendered = compared.pageType == ptATOM || compared.pageType == ptRSS
                || compared.pageType == ptRDF || compared.pageType == ptXML;
            if (sendEmail(*ctx, "", work, attachedVersion(work.last_viewed.str(), rendered),
                          attachedVersion(work.last_downloaded.str(), rendered), work.last_diff, charset)
                && markRead)
                notified = true;
        }
        if (work.save_to_disk && saveToDisk(*ctx, "", work, work.last_diff) && markRead)
            notified = true;
        if (notified) {
            work.unread = false;
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            info.viewedAfterNotify = true;
        } else if (!work.unread) {
            // Only a site that was read and ends unread counts for the round.
            work.unread = true;
            thread.countUnread();
        }
    }

    // One stored version as the change mail attaches it: a rendered feed or XML page, else as it is.
    std::string attachedVersion(const std::string& content, bool rendered)
    {
        if (!rendered || content.empty())
            return content;
        PageComparisonResult alone;
        std::string renderError;
        if (!comparePageRevisions(downloadUrl, PageRevision{content, "utf-8"}, nullptr, options, alone, &renderError)) {
            CHECK_LOG("Version not rendered for the mail: %s", renderError.c_str());
            return content;
        }
        return alone.page;
    }

    // What the main window takes in besides the copy: links to follow and whether the page
    // texts need a write.
    void publish()
    {
        if (options.followLinks != 0) {
            if (!redirectTarget.empty() && findRootDomain(startUrl) != findRootDomain(redirectTarget)) {
                CHECK_LOG("Not same server, NOT following links");
            } else {
                auto links = std::make_unique<std::vector<std::string>>(parsed.links);
                ThreadInfoLock lock(info, __FILE__, __LINE__);
                info.newLinks = std::move(links);
            }
        }

        action("checkSite. Saving");
        // Only the texts that differ from the stored ones are written: a page checked again
        // unchanged costs the data file its row only, and a text already stored is never sent
        // to the file again.
        unsigned texts = 0;
        if (!(work.last_downloaded == stored.last_downloaded))
            texts |= PageTextFlags::LastDownloaded;
        if (!(work.last_diff == stored.last_diff))
            texts |= PageTextFlags::LastDiff;
        if (!(work.last_viewed == stored.last_viewed))
            texts |= PageTextFlags::LastViewed;
        if (!(work.previous_viewed == stored.previous_viewed))
            texts |= PageTextFlags::PreviousViewed;
        if (texts == 0)
            CHECK_LOG("Page texts unchanged, not stored again");
        {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            info.updateLastDownloaded = texts != 0;
            info.pageTexts = texts;
        }
        postStatus("Saving");
    }

    // The end of every check: the URL as status, done, and the state icon.
    void finish()
    {
        postStatus(work.url);
        info.done = true;
        updateIcon();
    }

    // ---- Helpers ----

    // The copy the main window reads, brought up to date under the record's lock.
    void publishCopy(const std::string* status)
    {
        ThreadInfoLock lock(info, __FILE__, __LINE__);
        if (info.sitecopy)
            *info.sitecopy = work;
        if (status)
            info.statusText = *status;
    }
    void postStatus(const std::string& status)
    {
        publishCopy(&status);
        target.post(UPDATE_STATUS, info.threadNum, 0);
    }
    void updateIcon()
    {
        const int icon = stateIconFor(!info.done.load(), work);
        work.check_icon = icon;
        work.grid_icon = icon;
        publishCopy(nullptr);
        target.post(UPDATE_ICON, std::atoi(work.id.c_str()), icon);
    }
    void action(const std::string& text) { info.setAction(text); }
    void cancelTest()
    {
        if (info.cancel.load() || thread.downloadCancelled()) {
            ThreadInfoLock lock(info, __FILE__, __LINE__);
            info.statusText = "Cancelled";
            throw HWException("Cancelled");
        }
    }
    // The error state of a failed check, its notifications, and the end of the check.
    [[noreturn]] void fail(const std::string& errorText, const std::string& notificationText, const std::string& message)
    {
        // An unread mark that the error did not set (a change, the user's) is not the error's
        // to take: neither its alert nor its e-mail or file under a mark-read setting clears it.
        const bool unreadBefore = work.unread && work.error_status != kSiteCheckFailedMarkedUnread;
        work.error_message = errorText;
        if (work.error_alert) {
            bool markRead = false;
            handleErrorNotification(*ctx, notificationText, work, markRead, charset);
            if (!unreadBefore)
                work.unread = !markRead;
        }
        work.error_status = work.unread && !unreadBefore ? kSiteCheckFailedMarkedUnread : kSiteCheckFailed;
        throw HWException(message);
    }

    const SiteCheck::Environment& m_env;
    std::function<std::mt19937&()> m_random;
    TCheckThread& thread; // the CHECK_LOG lines name it
    ThreadInfo& info;
    platform::MessageTarget& target;
    const int64_t checkTime;

    TrackedSite work;
    std::shared_ptr<const Preferences> prefs;
    std::unique_ptr<NotificationContext> ctx;
    std::string previousHash;
    std::string charset = "utf-8";
    PageAnalysisOptions options;
    std::string downloadUrl, startUrl, redirectTarget, downloadError;
    std::string body, serverCharset;
    bool bodyIsUtf8 = false; // the downloader converted the page to UTF-8
    size_t zeroCharacters = 0; // U+FFFD characters in `body` that stand for zero bytes of a text
    PageRevision newRevision;
    PageComparisonResult parsed;
    TrackedSite stored; // the page texts as stored before this check
};

} // namespace

void SiteCheck::run(TCheckThread& thread, ThreadInfo& info)
{
    const int slot = info.threadNum;
    CheckOfOneSite(m_env, [this, slot]() -> std::mt19937& { return randomFor(slot); }, thread, info).run();
}
