// What became of each uploaded document, for the "save/status" route: it
// waits (the dialog is queued or open), was saved (under which file name),
// was cancelled by the user, or failed (and why). The last kMaxKept
// documents are kept; older ones are forgotten.
//
// Thread contract: every operation may be called from any thread at once
// (the dispatcher registers on connection threads, the save runs on the UI
// thread); a mutex guards the table.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "util/Mutex.h"
#include "util/ThreadSafety.h"

namespace qb {

enum class SaveState { kWaiting, kSaved, kCancelled, kFailed };

struct SaveOutcome {
  std::string id;
  SaveState state = SaveState::kWaiting;
  std::string file;     // the saved file's name (no folder), when saved
  std::string message;  // why it failed, when it failed
};

// "waiting", "saved", "cancelled" or "failed".
std::string SaveStateName(SaveState state);
// The outcome as the route answers it:
// {"id":"3","state":"saved","file":"label.qx3","message":""}.
std::string SaveOutcomeJson(const SaveOutcome& outcome);

class SaveOutcomes {
 public:
  static constexpr size_t kMaxKept = 256;

  // Starts the outcome of document `id` as waiting.
  void Register(const std::string& id);
  // Ends it: saved into `path` (kept as its file name), cancelled, or failed
  // with `message`. An id not registered (or forgotten) is added.
  void Saved(const std::string& id, const std::string& path);
  void Cancelled(const std::string& id);
  void Failed(const std::string& id, const std::string& message);
  // The outcome of `id`; nullopt when it is not known.
  std::optional<SaveOutcome> Find(const std::string& id) const;

 private:
  void Set(SaveOutcome outcome);

  mutable Mutex m_mutex;
  std::deque<SaveOutcome> m_outcomes GUARDED_BY(m_mutex);  // oldest first
};

}  // namespace qb
