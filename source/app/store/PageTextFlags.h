#pragma once
// The four stored page texts of a site (table `site_pages`) as flags, so that a write can name
// only the texts a check changed.

#include <cstddef>

struct PageTextFlags {
    enum : unsigned {
        LastDownloaded = 1,
        LastDiff = 2,
        LastViewed = 4,
        PreviousViewed = 8,
        All = 15,
    };
};

// The bytes of the texts named in `texts` of a record that holds the four (a site, a kept result).
template <typename Record>
size_t namedPageTextBytes(const Record& record, unsigned texts)
{
    size_t bytes = 0;
    if (texts & PageTextFlags::LastDownloaded)
        bytes += record.last_downloaded.size();
    if (texts & PageTextFlags::LastDiff)
        bytes += record.last_diff.size();
    if (texts & PageTextFlags::LastViewed)
        bytes += record.last_viewed.size();
    if (texts & PageTextFlags::PreviousViewed)
        bytes += record.previous_viewed.size();
    return bytes;
}
