#pragma once
// The small data file that the dialog pictures show: a fresh data file written from the template
// in a folder of its own, filled through the store's own calls with three shared schedules and a
// handful of named sites in a few groups, then opened and loaded as the program does at start.
// Also the other files the pictures need (a text file to import, a crash report).

#include <memory>
#include <string>

class Configuration;

class ShotFixture {
public:
    // Builds everything under `folder` (which must exist). On failure `configuration()` is null
    // and `error()` says why.
    explicit ShotFixture(const std::string& folder);
    ~ShotFixture();
    ShotFixture(const ShotFixture&) = delete;
    ShotFixture& operator=(const ShotFixture&) = delete;

    // The loaded configuration (sites, schedules, preferences); null when the build failed.
    Configuration* configuration() const { return m_config.get(); }
    const std::string& error() const { return m_error; }

    // The site the site editor shows: every tab has something to show for it.
    static const char* showcaseUrl() { return "https://news.harbour.example/local/"; }
    // A semicolon-separated list of sites with a header line, for the import wizard.
    std::string textFile() const { return m_folder + "/club-links.csv"; }
    // A crash report as the program's fatal-signal handler writes it.
    std::string crashFile() const { return m_folder + "/hrwick.elf"; }

private:
    bool writeDataFile(const std::string& path);
    bool writeSideFiles();

    std::string m_folder;
    std::string m_error;
    std::unique_ptr<Configuration> m_config;
};
