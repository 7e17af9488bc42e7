#pragma once
// The program's home site: the address prefix of its pages, and the address of the older
// product's home site, whose built-in sites the start-up removes from a taken-over data file.
//
// The prefix is a build setting (HW_HOME_SITE_PREFIX), empty by default: the program then has
// no home site, adds no built-in site, gives no URL an affiliate text, and no URL is one of the
// two home-site pages. Tests put a prefix of their own in its place.

#include <optional>
#include <string>

// "http://" and the home site's host: lower case, no trailing slash; empty when the build names
// no home site. Any thread.
std::string homeSitePrefix();

// Replaces the build setting until called again; std::nullopt restores it. The text is brought
// into the form above. For tests: call it while no other thread reads the prefix.
void setHomeSitePrefixForTesting(std::optional<std::string> prefix);

// The older product's home-site address: "http://" and a host that cannot exist (the reserved
// ".invalid" top-level domain), lower case, no trailing slash.
extern const char* const OLDER_PRODUCT_HOME_SITE;
