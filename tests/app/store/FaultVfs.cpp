/*
 * Puts a layer between SQLite and its default VFS that counts writes, syncs, truncations and
 * deletes, and can kill the process at a chosen one or refuse writes as a full disk does.
 * install() makes the layer the default, so it must run before the database is opened; faultOpen()
 * then gives each file the method table that forwards to the real file. Mode, counters and free
 * room are globals, so one count runs across all open files.
 */
#include "FaultVfs.h"

#include <csignal>
#include <cstring>
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faultvfs {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
Mode g_mode = Mode::Count;
long g_at = 0;
long g_operations = 0;
long g_room = 0; // Mode::RoomFor: the bytes of new space still free
std::string g_kinds;

// SQLite handles this as a plain sqlite3_file, so base must stay the first member for the casts to
// work.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real; // the wrapped VFS's file, in the same allocation right after this one
};

sqlite3_file* realOf(sqlite3_file* file)
{
    return reinterpret_cast<FaultFile*>(file)->real;
}

// Counts one operation of the kind 'W', 'S', 'T' or 'D'; true when a write must fail.
bool count(char kind)
{
    const bool isWrite = kind == 'W';
    // Numbers start at 1 and cover all kinds, not only writes. With g_at 2 and the operations W,
    // S, W, the third is the first write to fail.
    const long n = ++g_operations;
    g_kinds += kind;
    // Callers count before they forward, so the process dies with this operation not yet done.
    if (g_mode == Mode::KillAt && n == g_at)
        kill(getpid(), SIGKILL);
    return g_mode == Mode::FailWritesFrom && isWrite && n >= g_at;
}

int faultClose(sqlite3_file* f)
{
    sqlite3_file* real = realOf(f);
    // A null table means the wrapped open set up no file, so there is nothing to close.
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int faultRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}

int faultWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = realOf(f);
    if (g_mode == Mode::RoomFor) {
        count('W');
        sqlite3_int64 size = 0;
        if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
            return SQLITE_FULL;
        // Only growth past the present end uses room. In a file of 4096 bytes, writing 4096 at
        // offset 0 needs nothing and at offset 4096 needs 4096. A write that doesn't fit is
        // refused whole and leaves the room as it was.
        const sqlite3_int64 needed = offset + amount > size ? offset + amount - size : 0;
        if (needed > g_room)
            return SQLITE_FULL;
        g_room -= long(needed);
    } else if (count('W')) {
        // A full disk refuses new space only: bytes that overwrite a file's present content
        // still land, as they do on a real file system.
        sqlite3_int64 size = 0;
        if (real->pMethods->xFileSize(real, &size) != SQLITE_OK || offset + amount > size)
            return SQLITE_FULL;
    }
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

int faultTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    count('T');
    sqlite3_int64 before = 0;
    // Shrinking gives room back: cutting 12288 bytes to 4096 frees 8192. The old size must be read
    // before the real truncation.
    if (g_mode == Mode::RoomFor && realOf(f)->pMethods->xFileSize(realOf(f), &before) == SQLITE_OK && before > size)
        g_room += long(before - size);
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}

// Counted, but the disk is not waited for: what a killed process or a full disk leaves behind
// does not depend on it, and the tests that walk through every point stay fast.
int faultSync(sqlite3_file*, int)
{
    count('S');
    return SQLITE_OK;
}

int faultFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}

int faultLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}

int faultUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}

int faultCheckReservedLock(sqlite3_file* f, int* result)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), result);
}

int faultFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}

int faultSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}

int faultDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

int faultShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}

int faultShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}

void faultShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}

int faultShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}

int faultFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}

int faultUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

// The entries are matched by position, so their order must follow sqlite3_io_methods. Version 3
// lets SQLite call the shared-memory and fetch entries, which need the same ones in the wrapped
// file's table.
const sqlite3_io_methods g_methods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

int faultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* f = reinterpret_cast<FaultFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    // Cleared so that pMethods is null unless the wrapped open sets it.
    std::memset(f->real, 0, size_t(g_real->szOsFile));
    int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    // SQLite calls xClose even after a failed open when pMethods is set, so the outer file must
    // mirror the real one.
    f->base.pMethods = f->real->pMethods ? &g_methods : nullptr;
    return rc;
}

int faultDelete(sqlite3_vfs*, const char* name, int)
{
    count('D');
    struct stat file {};
    // The size is taken before the delete, since afterwards there is no file to ask.
    if (g_mode == Mode::RoomFor && name && ::stat(name, &file) == 0)
        g_room += long(file.st_size);
    return g_real->xDelete(g_real, name, 0);
}

int faultAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return g_real->xAccess(g_real, name, flags, result);
}

int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

} // namespace

void install(Mode mode, long at)
{
    if (!g_real) {
        g_real = sqlite3_vfs_find(nullptr);
        // Copied once, on the first install; what isn't replaced below keeps pointing at the
        // wrapped VFS's functions.
        g_vfs = *g_real;
        g_vfs.iVersion = 1; // the calls of later versions stay with the wrapped VFS's own defaults
        g_vfs.zName = "hw_fault";
        // SQLite allocates this many bytes per file, which leaves space for the real file right
        // behind FaultFile.
        g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
        g_vfs.xOpen = faultOpen;
        g_vfs.xDelete = faultDelete;
        g_vfs.xAccess = faultAccess;
        g_vfs.xFullPathname = faultFullPathname;
    }
    g_mode = mode;
    g_at = at;
    // The same argument is an operation number for KillAt and FailWritesFrom but a number of bytes
    // for RoomFor.
    g_room = at;
    g_operations = 0;
    g_kinds.clear();
    sqlite3_vfs_register(&g_vfs, 1);
}

// Changes the mode while files stay open. The count runs on, so an operation number still refers
// to the last install(), not to this call.
void setMode(Mode mode, long at)
{
    g_mode = mode;
    g_at = at;
    g_room = at;
}

void uninstall()
{
    sqlite3_vfs_unregister(&g_vfs);
    // Makes the wrapped VFS the default again. g_real stays set, so a later install() reuses the
    // copy.
    if (g_real)
        sqlite3_vfs_register(g_real, 1);
    g_mode = Mode::Count;
}

long operations()
{
    return g_operations;
}

std::string operationKinds()
{
    return g_kinds;
}

} // namespace faultvfs
