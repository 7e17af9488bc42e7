#pragma once
// What the page view and the change buttons decide without a display: the content written into
// the page file for a view, the fixed pages, the viewing combo's items, the queueing of a site
// that has nothing to show yet, the pop-up rule, the change positions with the Next/Prev state,
// the wheel step over the browser and marking the viewed site read. User-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Configuration;
class MainWindowLocks;
struct TrackedSite;

namespace pageview {

// ---- Content of one view ----

enum class ContentKind {
    NoPrevious, // previous read revision asked for, but there is none
    Previous,   // the previous read revision
    Error,      // the last check failed
    Online,     // redirect page to the live site
    Difference, // the highlighted page of the last check
    Nothing,    // nothing to show yet: the site is queued for a check
};

struct PageContent {
    ContentKind kind = ContentKind::Nothing;
    std::string bytes;               // what goes into the page file (empty for Nothing)
    bool clearsAwaitingView = false; // the error and the difference pages end a wait for a first download
    bool startsMarkAsRead = false;   // every page but the previous revisions starts the delay
};

// The first case that applies: previous with an empty previous_viewed, previous, a failed last check,
// online, a non-empty last_diff, else nothing. The style placeholders of the two revision texts
// are filled (the writer's only); the error text is escaped; the online page takes only http
// and https addresses (another address gives an error page that says so).
PageContent choosePageContent(const TrackedSite& site, bool previous, bool online, const std::string& pageCss,
                              const std::string& highlightCss);

// The "<HRWICK_CSS_PLACEHOLDER>" that the feed writers put at the top of the page becomes
// `pageCss`, the "<HRWICK_XML_CSS_PLACEHOLDER>" of the XML writer `highlightCss` (see
// pagemarkup::writtenPlaceholderAt); the same texts elsewhere in the page stay as they are.
std::string fillStylePlaceholders(const std::string& text, const std::string& pageCss, const std::string& highlightCss);

// "<HTML><BODY>\n<H1>Error</H1>\n<P>message</P>\n</BODY></HTML>\n" with the message escaped.
std::string errorPage(const std::string& message);

// True for an address the redirect pages may lead to: "http://" or "https://" (any case) with a
// host, no control characters or blanks.
bool isRedirectableUrl(const std::string& url);

// "<HTML>\n<META http-equiv=\"Refresh\" content=\"0;url=URL\">\n</HTML>\n" with the address
// escaped for the attribute; nullopt for an address isRedirectableUrl refuses.
std::optional<std::string> redirectPage(const std::string& url);

// ---- Viewing combo ----

enum ComboObject { COMBO_CURRENT = 0, COMBO_PREVIOUS = 1, COMBO_ONLINE = 2 };

// name + " (current revision)" (0), name + " (previous read revision)" (1, only while
// previous_viewed is not empty), name + " (online)" (2).
std::vector<std::pair<std::string, int>> comboItems(const TrackedSite& site);

enum class ComboEnter {
    NavigateTo, // a text without a blank: an address to navigate to
    Current,    // "(current revision)"
    Previous,   // "(previous read revision)"
    Invalid,    // any other text with a blank: "Invalid URL entered"
};
ComboEnter comboEnterAction(const std::string& text);

// ---- A site with nothing to show ----

// What a view with nothing to show does: the first attempt queues a check and remembers the
// site; the next attempt for the same site only forgets it, so the site is queued at most once
// per two attempts. `awaitingSiteId` is the remembered site's id (empty for none) and is updated.
// True when the site is to be queued now.
bool nothingToShow(std::string& awaitingSiteId, const std::string& siteId);

// ---- Pop-up windows ----

enum class PopupDecision {
    Default,        // nothing decided: no viewed site, or an unknown stored value
    Allow,          // the window opens
    Block,          // blocked silently
    BlockAndShowBar // blocked, and the information bar is shown
};
PopupDecision decidePopup(const TrackedSite* viewedSite);

// ---- Status text of a hovered link ----

// The text shown in the status bar for a link: the decoded text; nullopt (keep the current text)
// for an empty text or one holding "about:blank".
std::optional<std::string> linkStatusText(const std::string& text);

// ---- Wheel over the browser ----

// The vertical scroll in pixels for a wheel turn of `angleDelta` (eighths of a degree): 80 down
// for a turn towards the user (negative), 80 up otherwise; 0 for no vertical turn.
int wheelScrollPixels(int angleDelta);

// ---- Change positions and the Next/Prev buttons ----

// Sorted ascending, and a position less than 12 px below the one kept before it dropped.
std::vector<int> mergeChangePositions(std::vector<int> positions);

class ChangeNavigation {
public:
    // Start of a view: no positions, currentChange -1, both buttons off.
    void reset();
    // The positions read from the loaded page; clears markersDirty. The index is left alone.
    void rebuild(std::vector<int> markerPositions);
    // The page has loaded and its positions were read: Next goes on when there are changes.
    // With `scrollToFirst` and at least one change, the index becomes 0 and the first position is
    // returned (the caller scrolls there only when the page has not been scrolled yet).
    std::optional<int> pageLoaded(std::vector<int> markerPositions, bool scrollToFirst);

    // The buttons. The caller rebuilds first when markersDirty() is set (needsRebuildForNext /
    // ForPrev tell whether the press will read the positions at all). Each returns the position
    // to scroll to, if any.
    bool needsRebuildForNext() const;
    bool needsRebuildForPrev() const;
    std::optional<int> next();
    std::optional<int> prev();

    // The browser shows the page file again, or went anywhere else.
    void pageFileShown();
    void navigatedAway();

    void setMarkersDirty() { m_markersDirty = true; }
    bool markersDirty() const { return m_markersDirty; }
    bool nextEnabled() const { return m_nextEnabled; }
    bool prevEnabled() const { return m_prevEnabled; }
    int currentChange() const { return m_currentChange; }
    const std::vector<int>& changePositions() const { return m_changePositions; }

private:
    std::vector<int> m_changePositions;
    int m_currentChange = -1;
    bool m_markersDirty = false;
    bool m_nextEnabled = false;
    bool m_prevEnabled = false;
};

// ---- Marking the viewed site read ----

struct MarkReadHooks {
    std::function<void(TrackedSite*)> repaintRow;      // the grid row of the site (icon override cleared)
    std::function<void(bool anyUnread)> setTrayIcon;   // the tray icon's unread look
};

// Under gridViewLock, then sitesLock: clears the unread flag (and the unread set), the removed-text
// flag and the icon override, sets the tray icon, stamps time_last_viewed_local with `now` and
// counts a view; then under dbUpdateLock stores the row and makes last_viewed the last download.
// Runs for a read site too (every run counts a view). Without `pageShown` (the view showed the
// error page of a failed check) only the error's own unread mark goes: a site unread by a change
// or by the user's mark stays unread, and last_viewed stays, whatever the site's mark; the view
// is counted all the same, and the tray icon set.
// Returns the store's result; the in-memory changes stay when it fails. A null site does nothing
// and answers false.
bool markSiteRead(Configuration& config, MainWindowLocks& locks, TrackedSite* site, int64_t now,
                  const MarkReadHooks& hooks, bool pageShown = true);

} // namespace pageview
