#pragma once
// The import's sites lock as the main window holds it: ImportLocks on MainWindowLocks.

#include "app/messages/MainWindowLocks.h"
#include "app/import/ImportInterfaces.h"

class MainWindowImportLocks : public ImportLocks {
public:
    explicit MainWindowImportLocks(MainWindowLocks& locks) : m_locks(locks) {}
    void lockSites(const char* file, int line) override { m_locks.LockSites(file, line); }
    void unlockSites(const char* file, int line) override { m_locks.UnlockSites(file, line); }

private:
    MainWindowLocks& m_locks;
};
