/*
 * Compares match entries and copies site records through their base part.
 */
#include "app/store/TrackedSite.h"

bool operator==(const TrackedSiteMatch& a, const TrackedSiteMatch& b)
{
    return a.matchString == b.matchString && a.description == b.description;
}

// `next` is not named here, so its member initialiser makes it null.
TrackedSite::TrackedSite(const TrackedSite& other) : TrackedSiteFields(other) {}

TrackedSite& TrackedSite::operator=(const TrackedSite& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

void TrackedSite::copyFrom(const TrackedSite& other)
{
    TrackedSiteFields::operator=(other);
}
