#pragma once
// The settings the page analysis of a check reads: of a site, and of the preferences. A check
// whose download has the digest of the last one (`last_downloaded_hash`) ends before the
// analysis, so whoever changes one of these settings clears the digest of every site it affects:
// the next check then analyses the page in full under the new settings. These two functions are
// the one list of those settings.
//
// Pure functions; any thread.

#include <string>

struct TrackedSiteFields;
class Preferences;

// True when `a` and `b` differ in a setting the analysis of the site's page reads: the match
// expressions (in order; their descriptions are not read), the minimum changed words per change
// and for the entire change, show-removed-text, the script options, the forced encoding and the
// settings of link following.
bool analysisSettingsDiffer(const TrackedSiteFields& a, const TrackedSiteFields& b);

// For a change of a site from `before` to `after` (an edit, an import update): when it changes
// what the analysis reads, `after` keeps no digest, so its next check analyses the page anew
// although the page did not change.
void dropDigestWhenAnalysisChanged(const TrackedSiteFields& before, TrackedSiteFields& after);

// True when `a` and `b`, as the root of a followed-link tree, differ in what the analysis of its
// followed pages reads of it: the mode of link following, its depth, the white and black list and
// the root domain of its address (a page on another one follows no links).
bool followedLinkSettingsDiffer(const TrackedSiteFields& a, const TrackedSiteFields& b);

// True when the address `to` is on another root domain than `from`: the pages followed from a
// root moved so read its link settings differently.
bool movedToAnotherDomain(const std::string& from, const std::string& to);

// True when `a` and `b` differ in a setting the analysis of every page reads, as it reads it: the
// script keywords (a set: letter case, line ends, empty lines and order do not count) and the
// page types of followed links (empty is the default list).
bool analysisSettingsDiffer(const Preferences& a, const Preferences& b);
