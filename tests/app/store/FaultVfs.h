#pragma once
// A file-system layer for SQLite that makes the faults of a real machine happen at a chosen
// moment. It wraps the default VFS, becomes the default while installed (so every connection
// opened meanwhile goes through it) and counts the operations that change files: writes, syncs,
// truncations and deletions, journals included. At the chosen operation it either kills the
// process before the operation runs (a crash or a shut-down at that moment), or makes that write
// and every later one that needs new space fail with SQLITE_FULL (a disk that has run full). It
// can also give the files a few bytes of room only (an almost full disk: a small transaction
// still fits, a big one does not).
// Syncs are counted but never wait for the disk: neither fault depends on them, and a walk
// through every point of a start stays fast. (A power cut, which would, is not modelled.)
//
// One installation at a time; not for use by several threads at once.

#include <string>

namespace faultvfs {

enum class Mode {
    Count,          // count only
    KillAt,         // SIGKILL the process before operation number `at` (1-based)
    FailWritesFrom, // from operation number `at` on, every write that needs new space fails
                    // with SQLITE_FULL
    RoomFor,        // `at` bytes of new space are free: a write that needs more than is left fails
                    // with SQLITE_FULL (and takes none); truncations and deletions give theirs back
};

// Registers the layer as the default VFS; the count starts at 0.
void install(Mode mode, long at = 0);
// Changes the installed layer's mode from the next operation on; the count goes on (`at` counts
// from the install). A disk that runs full and later has space again: FailWritesFrom at
// operations() + 1, then Count. The caller makes sure that no other thread uses a connection
// meanwhile (it holds the store's lock).
void setMode(Mode mode, long at = 0);
// Makes the wrapped VFS the default again. Connections opened through the layer must be closed.
void uninstall();
// The operations counted since install().
long operations();
// Their kinds in order: 'W' write, 'S' sync, 'T' truncation, 'D' deletion.
std::string operationKinds();

// Installs for a scope.
class Scope {
public:
    explicit Scope(Mode mode, long at = 0) { install(mode, at); }
    ~Scope() { uninstall(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace faultvfs
