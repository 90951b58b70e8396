// SQLite's memory for the whole process: every block SQLite allocates is
// counted, and an allocation that would take the total past a limit fails
// (SQLite then fails the statement that needed it with SQLITE_NOMEM). The
// count is an atomic, so connections on different threads never wait for one
// another to allocate, as they do with SQLite's own accounting (one lock for
// the process, taken on every allocation).
//
// Thread contract: LimitSqliteHeap must run before SQLite is first used in
// the process, or it falls back to SQLite's own limit (and says so); it may
// be called again, from any thread, and then does nothing. SqliteHeapUsed may
// be called from any thread.
#pragma once

#include <cstdint>

namespace qb {

// Keeps SQLite's memory under `limit` bytes. The first call decides; later
// calls do nothing.
void LimitSqliteHeap(int64_t limit);

// The bytes SQLite holds now, as counted by this allocator; 0 when SQLite
// counts them itself.
int64_t SqliteHeapUsed();

}  // namespace qb
