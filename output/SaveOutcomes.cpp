#include "output/SaveOutcomes.h"

#include <algorithm>

#include "output/JsonText.h"
#include "util/MutexLock.h"

namespace qb {

std::string SaveStateName(SaveState state) {
  switch (state) {
    case SaveState::kWaiting:
      return "waiting";
    case SaveState::kSaved:
      return "saved";
    case SaveState::kCancelled:
      return "cancelled";
    case SaveState::kFailed:
      break;
  }
  return "failed";
}

std::string SaveOutcomeJson(const SaveOutcome& outcome) {
  return "{\"id\":" + JsonQuoted(outcome.id) + ",\"state\":" +
         JsonQuoted(SaveStateName(outcome.state)) + ",\"file\":" + JsonQuoted(outcome.file) +
         ",\"message\":" + JsonQuoted(outcome.message) + "}";
}

void SaveOutcomes::Register(const std::string& id) { Set({id, SaveState::kWaiting, {}, {}}); }

void SaveOutcomes::Saved(const std::string& id, const std::string& path) {
  Set({id, SaveState::kSaved, path.substr(path.find_last_of('/') + 1), {}});
}

void SaveOutcomes::Cancelled(const std::string& id) { Set({id, SaveState::kCancelled, {}, {}}); }

void SaveOutcomes::Failed(const std::string& id, const std::string& message) {
  Set({id, SaveState::kFailed, {}, message});
}

std::optional<SaveOutcome> SaveOutcomes::Find(const std::string& id) const {
  MutexLock lock(m_mutex);
  const auto found = std::find_if(m_outcomes.begin(), m_outcomes.end(),
                                  [&](const SaveOutcome& outcome) { return outcome.id == id; });
  if (found == m_outcomes.end()) {
    return std::nullopt;
  }
  return *found;
}

void SaveOutcomes::Set(SaveOutcome outcome) {
  MutexLock lock(m_mutex);
  const auto found = std::find_if(m_outcomes.begin(), m_outcomes.end(),
                                  [&](const SaveOutcome& kept) { return kept.id == outcome.id; });
  if (found != m_outcomes.end()) {
    *found = std::move(outcome);
    return;
  }
  m_outcomes.push_back(std::move(outcome));
  while (m_outcomes.size() > kMaxKept) {
    m_outcomes.pop_front();
  }
}

}  // namespace qb
