/*
 * Builds the bytes shown for a site, steps through the changes on the loaded page and records that
 * the page was read. choosePageContent() picks one case and lets the placeholder, redirect and
 * error helpers produce its text; when it finds nothing, nothingToShow() tells whether to queue a
 * check. ChangeNavigation holds positions and an index that are updated separately, so a rebuild
 * can leave the index beyond the list, and next() and prev() allow for that. markSiteRead() is the
 * one function here that writes to the site and the database.
 */
#include "app/control/PageView.h"

#include <algorithm>
#include <cctype>

#include "app/messages/MainWindowLocks.h"
#include "app/page/PageMarkup.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace pageview {

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The casts matter: tolower() is undefined for negative values, which a plain char can hold
    // for bytes from 0x80 up.
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

std::string fillStylePlaceholders(const std::string& text, const std::string& pageCss, const std::string& highlightCss)
{
    // Only the placeholder the feed or XML writer put at the top gets the style text; a page
    // may carry the same text itself (in a script, or as a tag of its own).
    std::string out = text;
    // At most one placeholder is filled. The XML one is looked for only when the feed one was not
    // found at the top.
    if (const size_t at = pagemarkup::writtenPlaceholderAt(out, pagemarkup::kCssPlaceholder);
        at != std::string::npos)
        out.replace(at, pagemarkup::kCssPlaceholder.size(), pageCss);
    else if (const size_t xmlAt = pagemarkup::writtenPlaceholderAt(out, pagemarkup::kXmlCssPlaceholder);
             xmlAt != std::string::npos)
        out.replace(xmlAt, pagemarkup::kXmlCssPlaceholder.size(), highlightCss);
    return out;
}

std::string errorPage(const std::string& message)
{
    return "<HTML><BODY>\n<H1>Error</H1>\n<P>" + pagemarkup::escapePlainText(message) + "</P>\n</BODY></HTML>\n";
}

bool isRedirectableUrl(const std::string& url)
{
    size_t hostStart = 0;
    if (startsWithNoCase(url, "http://"))
        hostStart = 7;
    else if (startsWithNoCase(url, "https://"))
        hostStart = 8;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == '/' || url[hostStart] == '\\')
        return false;
    // Read as unsigned char, so that UTF-8 bytes from 0x80 up do not count as control characters.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F || c == ' ')
            return false;
    }
    return true;
}

std::optional<std::string> redirectPage(const std::string& url)
{
    if (!isRedirectableUrl(url))
        return std::nullopt;
    return "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=" + pagemarkup::escapeAttribute(url) + "\">\n</HTML>\n";
}

PageContent choosePageContent(const TrackedSite& site, bool previous, bool online, const std::string& pageCss,
                              const std::string& highlightCss)
{
    PageContent content;
    // The previous revision is settled first, so a failed check does not hide it. The failed check
    // in turn wins over the online view and over an older difference page.
    if (previous && site.previous_viewed.empty()) {
        content.kind = ContentKind::NoPrevious;
        content.bytes = "<HTML><BODY>\n<H1>View previous revision</H1>\n"
                        "<P>Harrowick does not have a previous revision of this site.</P>\n</BODY></HTML>\n";
    } else if (previous) {
        content.kind = ContentKind::Previous;
        content.bytes = fillStylePlaceholders(site.previous_viewed.str(), pageCss, highlightCss);
    } else if (lastCheckFailed(site.error_status)) {
        content.kind = ContentKind::Error;
        content.clearsAwaitingView = true;
        content.bytes = errorPage(site.error_message);
    } else if (online) {
        content.kind = ContentKind::Online;
        if (auto page = redirectPage(site.url))
            content.bytes = *page;
        else
            content.bytes = errorPage("Only http and https addresses can be shown online: " + site.url);
    } else if (!site.last_diff.empty()) {
        content.kind = ContentKind::Difference;
        content.clearsAwaitingView = true;
        content.bytes = fillStylePlaceholders(site.last_diff.str(), pageCss, highlightCss);
    } else {
        content.kind = ContentKind::Nothing;
    }
    // The error and online pages count here as well; how much an error page may clear is decided
    // later, by pageShown in markSiteRead().
    content.startsMarkAsRead = !previous && content.kind != ContentKind::Nothing;
    return content;
}

// Callers must go by the number, not the position: without a previous revision the online item
// stands at position 1 but still carries 2.
std::vector<std::pair<std::string, int>> comboItems(const TrackedSite& site)
{
    std::vector<std::pair<std::string, int>> items;
    items.emplace_back(site.name + " (current revision)", COMBO_CURRENT);
    if (!site.previous_viewed.empty())
        items.emplace_back(site.name + " (previous read revision)", COMBO_PREVIOUS);
    items.emplace_back(site.name + " (online)", COMBO_ONLINE);
    return items;
}

ComboEnter comboEnterAction(const std::string& text)
{
    if (text.find(' ') == std::string::npos)
        return ComboEnter::NavigateTo;
    if (text.find("(current revision)") != std::string::npos)
        return ComboEnter::Current;
    if (text.find("(previous read revision)") != std::string::npos)
        return ComboEnter::Previous;
    return ComboEnter::Invalid;
}

bool nothingToShow(std::string& awaitingSiteId, const std::string& siteId)
{
    // For one site the answers alternate true, false, true. Another site's id replaces the
    // remembered one and answers true at once, so only the latest site is waited for.
    if (awaitingSiteId != siteId) {
        awaitingSiteId = siteId;
        return true;
    }
    awaitingSiteId.clear();
    return false;
}

PopupDecision decidePopup(const TrackedSite* viewedSite)
{
    if (!viewedSite)
        return PopupDecision::Default;
    // The temporary permission is tested before the stored rule, so it also overrides a silent
    // block (2).
    if (viewedSite->popups_allowed_temporarily)
        return PopupDecision::Allow;
    switch (viewedSite->popups_allowed) {
    case 0:
        return PopupDecision::BlockAndShowBar;
    case 1:
        return PopupDecision::Allow;
    case 2:
        return PopupDecision::Block;
    default:
        return PopupDecision::Default;
    }
}

std::optional<std::string> linkStatusText(const std::string& text)
{
    const std::string trimmed(trimWhite(text));
    if (trimmed.empty() || trimmed.find("about:blank") != std::string::npos)
        return std::nullopt;
    // Trimming serves only the test above; the text is decoded with its outer blanks.
    return urlDecode(text);
}

int wheelScrollPixels(int angleDelta)
{
    if (angleDelta == 0)
        return 0;
    // Only the sign counts, so a turn of 120 and one of 240 both scroll 80 pixels.
    return angleDelta < 0 ? 80 : -80;
}

std::vector<int> mergeChangePositions(std::vector<int> positions)
{
    // The distance is measured from the last position kept, which needs ascending order: 0, 10, 20
    // gives 0, 20, because 10 is dropped and 20 is then compared with 0. The subtraction is done
    // in 64 bits, as two distant ints could overflow.
    std::sort(positions.begin(), positions.end());
    std::vector<int> merged;
    for (int position : positions) {
        if (!merged.empty() && static_cast<int64_t>(position) - merged.back() < 12)
            continue;
        merged.push_back(position);
    }
    return merged;
}

// The dirty mark survives a reset; only rebuild() clears it.
void ChangeNavigation::reset()
{
    m_changePositions.clear();
    m_currentChange = -1;
    m_nextEnabled = false;
    m_prevEnabled = false;
}

void ChangeNavigation::rebuild(std::vector<int> markerPositions)
{
    m_changePositions = mergeChangePositions(std::move(markerPositions));
    m_markersDirty = false;
}

std::optional<int> ChangeNavigation::pageLoaded(std::vector<int> markerPositions, bool scrollToFirst)
{
    rebuild(std::move(markerPositions));
    if (m_changePositions.empty())
        return std::nullopt;
    m_nextEnabled = true;
    if (!scrollToFirst)
        return std::nullopt;
    // Prev stays off at the first change, and Next stays on even if it is the only one; the next
    // press corrects both.
    m_currentChange = 0;
    return m_changePositions.front();
}

bool ChangeNavigation::needsRebuildForNext() const
{
    // The second half mirrors the early return of next(): a press that will do nothing needs no
    // fresh positions.
    const int count = static_cast<int>(m_changePositions.size());
    return m_markersDirty && !(m_currentChange != -1 && m_currentChange > count - 1);
}

bool ChangeNavigation::needsRebuildForPrev() const
{
    return m_markersDirty && m_currentChange != -1;
}

// With three changes and index -1, three presses go to 0, 1 and 2; the first turns Prev on and the
// last turns Next off. With an empty list the index stays -1 and Next goes off, since 0 equals -1
// + 1. An index past the end changes nothing until prev() brings it back.
std::optional<int> ChangeNavigation::next()
{
    int count = static_cast<int>(m_changePositions.size());
    if (m_currentChange != -1 && m_currentChange > count - 1)
        return std::nullopt;
    std::optional<int> target;
    if (m_currentChange < count - 1) {
        ++m_currentChange;
        target = m_changePositions[static_cast<size_t>(m_currentChange)];
    }
    if (m_currentChange != -1)
        m_prevEnabled = true;
    if (count == m_currentChange + 1)
        m_nextEnabled = false;
    return target;
}

std::optional<int> ChangeNavigation::prev()
{
    if (m_currentChange == -1)
        return std::nullopt;
    const int count = static_cast<int>(m_changePositions.size());
    std::optional<int> target;
    if (count == 0) {
        // A rebuild found no change any more: back to the state before the first press.
        m_currentChange = -1;
    } else if (m_currentChange > count - 1) {
        // A rebuild left the index past the end of a shorter list: go to the last change.
        m_currentChange = count - 1;
        target = m_changePositions[static_cast<size_t>(m_currentChange)];
    } else if (m_currentChange != 0) {
        // At index 0 there is no step and no target; the press only updates the buttons.
        --m_currentChange;
        target = m_changePositions[static_cast<size_t>(m_currentChange)];
    }
    if (m_currentChange <= 0)
        m_prevEnabled = false;
    m_nextEnabled = true;
    return target;
}

void ChangeNavigation::pageFileShown()
{
    m_nextEnabled = !m_changePositions.empty();
    m_prevEnabled = m_currentChange != -1;
}

// Positions and index are kept, so that pageFileShown() can work out the buttons again on return.
void ChangeNavigation::navigatedAway()
{
    m_nextEnabled = false;
    m_prevEnabled = false;
}

bool markSiteRead(Configuration& config, MainWindowLocks& locks, TrackedSite* site, int64_t now,
                  const MarkReadHooks& hooks, bool pageShown)
{
    if (!site)
        return false;
    GridLockGuard grid(locks);
    SitesLockGuard sites(locks);
    // The error page shows none of the page: it reads only the mark the error's alert set (the
    // site was read before the error), never a change the user has not seen or the user's own
    // mark, and the revision the next check compares with stays the one the user last read, also
    // on a site the user marked read without opening it.
    const bool readsThePage = pageShown || !site->unread || site->error_status == kSiteCheckFailedMarkedUnread;
    if (readsThePage) {
        config.setSiteUnreadByUser(site, false);
        site->text_removed_not_tracked = false;
        site->grid_icon = -1;
        if (hooks.repaintRow)
            hooks.repaintRow(site);
    }
    // Comes after the unread mark is cleared, so the set no longer holds a site just read. The
    // hooks run with both locks held.
    if (hooks.setTrayIcon)
        hooks.setTrayIcon(!config.unreadSiteIds.empty());
    site->time_last_viewed_local = now;
    site->num_views += 1;
    bool stored = false;
    config.DB_LockDB(__FILE__, __LINE__);
    // The database lock is released by hand, so an exception from the store must be caught here;
    // otherwise the unlock below would be skipped.
    try {
        stored = config.DB_markSiteAsRead(site, pageShown);
    } catch (...) {
        debugLog(0x1, "TFormMain::markViewedSiteRead: CAUGHT EXCEPTION storing the read state");
    }
    config.DB_UnlockDB(__FILE__, __LINE__);
    return stored;
}

} // namespace pageview
