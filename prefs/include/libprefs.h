#pragma once
// libprefs: sets of typed values, addressed by an application signature and a
// set name, kept in one SQLite database shared by every process of the user.
//
// The database is the file named by the environment variable LIBPREFS_DB or,
// when that is unset or empty, $XDG_CONFIG_HOME/libprefs/prefs.sqlite
// ($HOME/.config/libprefs/prefs.sqlite when XDG_CONFIG_HOME is unset or not an
// absolute path). A missing file is not created by opening or reading: it
// reads as an empty store, and the first PREFSaveSet creates the missing
// folders (mode 0700) and the file. The tables are laid out only in a file
// that is new or empty. A file
// that is anything else than a preferences database (damaged, truncated, not a
// database, another program's database, unreadable) is refused with a
// non-zero status and left exactly as it is. Damage deeper in the file, in
// pages that loading a set does not read, is found before the first write to
// the file in a process (SQLite's quick check): that save and every later one
// are refused with B_BAD_DATA and the file is left as it is. Opening, loading
// and listing only ever read: a file that another program put into
// write-ahead-log mode stays in that mode.
//
// Ownership:
// - PREFInit hands out a handle; the caller releases it with PREFShutdown.
// - PREFLoadSet hands out a set; the caller releases it with PREFDisposeSet,
//   normally before shutting the handle down. Shutting a handle down with
//   sets still open is safe: those sets are cut off from the store, every
//   call on them but PREFDisposeSet answers B_NO_INIT, and the caller still
//   disposes them.
// - Pointers handed out by PREFGetData and PREFGetKeyInfo point into the
//   set's memory. They stay valid until the next PREFSetData, PREFRemoveKey or
//   PREFSaveSet on that set, or its PREFDisposeSet; the caller never frees
//   them.
//
// Threads: a handle and the sets loaded through it belong to one thread at a
// time; calls on them are not locked. Separate handles are independent, so
// one handle per thread is the way to use the store from several threads.
// Several processes may use one database at once: an opening, a load or a
// save that finds the file held by another process waits for it, backing off
// with random jitter so that dozens of processes saving at once all get their
// turn, and gives up with B_BUSY after 30 seconds.
//
// Environment, for tests only: LIBPREFS_BUSY_TIMEOUT_MS (a number of
// milliseconds, at most 30000) shortens that wait; LIBPREFS_MAX_LENGTH (a
// number of bytes) lowers the store's length limit below SQLite's, so that the
// largest value can be tried without a gigabyte of memory. Both are read when
// a handle is made and are ignored when not a plain decimal number.
//
// Status results: B_OK on success; B_BAD_VALUE for a null or invalid
// argument; B_NAME_NOT_FOUND for a missing key or, with create false, a set
// never stored; B_BAD_INDEX for a key index out of range; B_BAD_TYPE for a
// file that is not a preferences database; B_BAD_DATA for a database whose
// structure is damaged; B_PERMISSION_DENIED for a file or folder that may not
// be read or written; B_BUSY when another process held the database too long; B_IO_ERROR for a damaged file, a full disk or a failed
// read or write; B_NO_MEMORY; B_NO_INIT for a set whose handle is shut down.
// On failure no out-value is written. PREFLastError describes the failure.

#include <support/SupportDefs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PrefHandleImpl* PrefHandle;  // opaque
typedef struct PrefSetImpl* PrefSet;        // opaque

// Opens the database for the application `signature` and stores a new handle
// in *handle.
B_EXPORT status_t PREFInit(const char* signature, PrefHandle* handle);

// Reads the committed values of the set `name` into a new set, stored in
// *set. With `create` true a set never stored gives an empty set (nothing is
// written until PREFSaveSet); with `create` false it gives B_NAME_NOT_FOUND.
B_EXPORT status_t PREFLoadSet(PrefHandle handle, const char* name, bool create, PrefSet* set);

// Hands out the value under `key`: a pointer to its bytes, their count and
// their type code. The bytes are followed by at least 8 zero bytes that the
// size does not count, so a stored string is always terminated.
B_EXPORT status_t PREFGetData(PrefSet set, const char* key, const void** data, int32* size,
                              type_code* type);

// Copies `size` bytes from `data` into the set under `key`, replacing any
// earlier value. `data` may be null only when `size` is 0. The change reaches
// the database with the next PREFSaveSet. A stored row holds the value, its
// key, the set's name and the signature, and must fit in the store's length
// limit (1,000,000,000 bytes): the largest value is that limit less the
// lengths of the three names and 64 bytes. A larger value (or a key too long
// for any value) is refused here with B_BAD_VALUE and leaves the set as it
// was, so that no change is ever pending that a save could not store.
B_EXPORT status_t PREFSetData(PrefSet set, const char* key, const void* data, int32 size,
                              type_code type);

// Writes, in one transaction, the keys set or removed through this set since
// it was loaded or last saved; keys that other processes saved meanwhile are
// kept. The set then counts as stored, and holds the committed values of the
// whole set, other processes' keys included. A stored set with no changes is
// not written at all. On failure the stored set and this set's pending
// changes stay as they were, so the save can be tried again.
B_EXPORT status_t PREFSaveSet(PrefSet set);

// Releases *set, dropping changes not saved, and sets *set to null.
B_EXPORT status_t PREFDisposeSet(PrefSet* set);

// Releases the handle and closes the database.
B_EXPORT status_t PREFShutdown(PrefHandle handle);

// What a host needs to show and edit a set. Keys are numbered from 0 in
// byte-wise ascending order; the numbering changes when the set changes.
B_EXPORT status_t PREFCountKeys(PrefSet set, int32* count);
B_EXPORT status_t PREFGetKeyInfo(PrefSet set, int32 index, const char** key, int32* size,
                                 type_code* type);

// Removes `key` from the set; the removal reaches the database with the next
// PREFSaveSet. A key the set does not hold gives B_NAME_NOT_FOUND.
B_EXPORT status_t PREFRemoveKey(PrefSet set, const char* key);

// The path of the database file that `handle` uses, valid until its
// shutdown. With a null handle: the file PREFInit would open now, valid until
// the next call of this function in the calling thread.
B_EXPORT status_t PREFGetDatabasePath(PrefHandle handle, const char** path);

// A one-line description of the last failure in the calling thread, naming
// the file or value at fault ("" when nothing has failed yet). Valid until the
// next libprefs call in the same thread.
B_EXPORT const char* PREFLastError(void);

#ifdef __cplusplus
}
#endif
