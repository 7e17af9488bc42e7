#pragma once
// Puts a home-site prefix of the test's own in place of the build setting for one scope, so that
// the home-site paths run whatever the build names. The end of a scope brings back the build
// setting, not an outer scope's prefix: an inner scope is meant to end its test.

#include <optional>
#include <string>

#include "app/store/HomeSite.h"

namespace homesitetest {

// An address no test server listens on, so nothing can ever be fetched from it.
inline const char* const TEST_PREFIX = "http://127.0.0.1:1";

class ScopedHomeSitePrefix {
public:
    explicit ScopedHomeSitePrefix(std::optional<std::string> prefix) { setHomeSitePrefixForTesting(std::move(prefix)); }
    ~ScopedHomeSitePrefix() { setHomeSitePrefixForTesting(std::nullopt); }
    ScopedHomeSitePrefix(const ScopedHomeSitePrefix&) = delete;
    ScopedHomeSitePrefix& operator=(const ScopedHomeSitePrefix&) = delete;
};

} // namespace homesitetest
