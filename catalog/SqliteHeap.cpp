#include "catalog/SqliteHeap.h"

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "util/Log.h"

namespace qb {
namespace {

std::atomic<int64_t> g_used{0};
int64_t g_limit = 0;  // set once, before SQLite can call in

int64_t SizeOf(void* block) { return static_cast<int64_t>(malloc_usable_size(block)); }

// Counts `bytes` more; false (nothing counted) when that would pass the limit.
bool Reserve(int64_t bytes) {
  if (g_used.fetch_add(bytes, std::memory_order_relaxed) + bytes > g_limit) {
    g_used.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void* Allocate(int bytes) {
  void* block = std::malloc(static_cast<size_t>(bytes));
  if (block != nullptr && !Reserve(SizeOf(block))) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void Free(void* block) {
  g_used.fetch_sub(SizeOf(block), std::memory_order_relaxed);
  std::free(block);
}

// SQLite passes a block it allocated and a size above zero.
void* Reallocate(void* block, int bytes) {
  const int64_t before = SizeOf(block);
  // The growth is counted first, so that the limit holds while the old and
  // the new block both exist.
  const int64_t growth = bytes > before ? bytes - before : 0;
  if (!Reserve(growth)) {
    return nullptr;
  }
  void* moved = std::realloc(block, static_cast<size_t>(bytes));
  if (moved == nullptr) {
    g_used.fetch_sub(growth, std::memory_order_relaxed);
    return nullptr;
  }
  g_used.fetch_add(SizeOf(moved) - before - growth, std::memory_order_relaxed);
  return moved;
}

int Size(void* block) { return static_cast<int>(SizeOf(block)); }

int RoundUp(int bytes) { return (bytes + 7) & ~7; }

int Start(void*) { return SQLITE_OK; }

void Stop(void*) {}

bool g_counted = false;  // this allocator is SQLite's

}  // namespace

void LimitSqliteHeap(int64_t limit) {
  static std::once_flag once;
  std::call_once(once, [limit] {
    g_limit = limit;
    static const sqlite3_mem_methods kMethods = {Allocate, Free,  Reallocate, Size,
                                                  RoundUp,  Start, Stop,       nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods) == SQLITE_OK &&
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK) {
      g_counted = true;
      return;
    }
    LogDebug("SQLite was in use before its memory limit was set: it keeps the limit itself");
    sqlite3_hard_heap_limit64(limit);
  });
}

int64_t SqliteHeapUsed() { return g_counted ? g_used.load(std::memory_order_relaxed) : 0; }

}  // namespace qb
