#pragma once
// The database-upgrade notice: "Upgrading database" shown while the schema check changes the data
// file at start-up. The store only shows and closes it; the program supplies a window, tests a
// recorder. An implementation sets `shown` when it shows itself; nothing clears it, so the notice
// opens at most once per start. Called on the thread that runs the start-up only.

class UpgradeNotice {
public:
    virtual ~UpgradeNotice() = default;
    // Shows the notice and lets it paint before the caller's statement runs. Sets `shown`.
    virtual void show() = 0;
    virtual void close() = 0;

    bool shown = false;
};
