#pragma once
// A Configuration on a fresh data file in a temporary folder, with the site, site_pages,
// schedule and email_queue tables, for the storage tests. Boxes go to a recording sink; the
// busy-retry pause and the clock are test hooks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"
#include "common/TestEnv.h"
#include "platform/MessageSink.h"

namespace sitestoretest {

// The CREATE statements of the four tables as the data file holds them.
std::string schemaSql();

class StoreTest : public testing::Test {
protected:
    StoreTest();
    ~StoreTest() override;

    // Folders whose per-user data file is `path`.
    StoreFolders folders() const;
    // The reconnect hook: closes the configuration's connection and opens it again on `path`
    // with busy time-out 0.
    void reconnect();
    // A connection of our own on the same file (busy time-out 0).
    std::unique_ptr<CppSQLite3DB> openSecond() const;
    // A new site with the new-site defaults and the given address and group.
    std::unique_ptr<TrackedSite> newSite(const std::string& url, const std::string& group = "G");
    // Inserts a site in its own batch and links it into siteList; returns the record.
    TrackedSite* addSite(const std::string& url, const std::string& group = "G");
    // A single value of the data file, as text ("" for NULL or no row).
    std::string scalar(const std::string& sql) const;
    // A second Configuration on the same file, for a fresh load.
    std::unique_ptr<Configuration> reopen() const;

    hwtest::TempDir dir;
    std::string path;
    platform::RecordingMessageSink sink;
    platform::ScopedMessageSink scopedSink{&sink};
    std::unique_ptr<Configuration> config;
    int64_t now = 1700000000;
    int sleeps = 0;
};

} // namespace sitestoretest
