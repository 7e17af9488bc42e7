#pragma once
// The quick-start guide's address and the welcome page that links to it, shown in the page view on
// a fresh installation.

#include <string>

#include "app/util/ProgramVersion.h"

// With a home site: homePrefix + "/quick-start.html?i=<installation>&n=<sites>&v=320", and
// "&" + affiliate when that text is not empty. Without one (the default build) nothing leaves the
// machine: `bundledGuide`, the page view's address of the bundled guide, without a query.
std::string quickStartURL(const std::string& homePrefix, int installationNumber, int siteCount,
                          const std::string& affiliate, const std::string& bundledGuide);

// Help > Quick Start Guide (online): with a home site, homePrefix + "/quick-start.html", followed
// by "?" + affiliate when that text is not empty; without one the bundled guide, as above.
std::string quickStartOnlineURL(const std::string& homePrefix, const std::string& affiliate,
                                const std::string& bundledGuide);

// The welcome page (HTML, UTF-8) with its link pointing at `quickStartUrl`; the address is
// escaped for an attribute. It says when scheduled checks run with the settings in force: only
// while the window is minimised or hidden in the tray (`onlyWhenMinimized`) or whether or not it
// is shown, and the first ones `delayMinutes` after the start (from the start when 0 or less).
std::string welcomePage(const std::string& quickStartUrl, bool onlyWhenMinimized, int delayMinutes);
