#pragma once
// The four stored page texts of a site (table `site_pages`) as flags, so that a write can name
// only the texts a check changed.

struct PageTextFlags {
    enum : unsigned {
        LastDownloaded = 1,
        LastDiff = 2,
        LastViewed = 4,
        PreviousViewed = 8,
        All = 15,
    };
};
