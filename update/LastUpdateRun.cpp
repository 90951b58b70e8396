#include "update/LastUpdateRun.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string_view>

#include "util/FileHelpers.h"
#include "util/Log.h"
#include "util/UserFolders.h"

namespace qb {

std::string LastUpdateRunPath() { return GetStateFolder() + "/Tavrim/Quillbox/last-update-run"; }

void RecordLastUpdateRun(const std::string& summary) {
  const std::string path = LastUpdateRunPath();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[64] = {};
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %Z", &local) == 0) {
    stamp[0] = '\0';
  }
  const std::string partial = path + ".partial";
  const std::string folder = DirectoryPart(path);
  if (!DirectoryExists(folder) && !CreateDirectories(folder)) {
    LogDebug("cannot create the folder of " + path);
    return;
  }
  std::ofstream out(partial, std::ios::trunc);
  out << stamp << " " << summary << "\n";
  out.close();
  if (!out || std::rename(partial.c_str(), path.c_str()) != 0) {
    LogDebug("cannot write " + path);
    std::remove(partial.c_str());
  }
}

std::optional<std::string> ReadLastUpdateRun() {
  std::ifstream in(LastUpdateRunPath());
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) {
    return std::nullopt;
  }
  return line;
}

namespace {

constexpr std::string_view kFailedMark = " (failed: ";
constexpr std::string_view kNoAnswer = " answered none of the ";

}  // namespace

std::string FailedRunSuffix(const std::string& reason) {
  return std::string(kFailedMark) + reason + ")";
}

bool LastUpdateRunFailed(const std::string& line) {
  return line.find(kFailedMark) != std::string::npos ||
         line.find(", 0 failures,") == std::string::npos;
}

std::string LastUpdateRunFailure(const std::string& line) {
  const size_t mark = line.find(kFailedMark);
  if (mark != std::string::npos) {
    const size_t from = mark + kFailedMark.size();
    const size_t end = line.rfind(')');
    return line.substr(from, end == std::string::npos || end < from ? std::string::npos
                                                                     : end - from);
  }
  if (!LastUpdateRunFailed(line)) {
    return {};
  }
  const size_t failures = line.find(" failures,");
  const size_t count = line.rfind(", ", failures);
  if (failures == std::string::npos || count == std::string::npos) {
    return "see the log";
  }
  return line.substr(count + 2, failures - count - 2) + " requests or downloads failed";
}

std::optional<bool> CatalogueServerAnswered(const std::string& line) {
  if (line.find(kNoAnswer) != std::string::npos) {
    return false;
  }
  if (line.find(" tables, ") == std::string::npos) {
    return std::nullopt;  // not run
  }
  return true;
}

std::string NoAnswerReason(const std::string& url, size_t tables) {
  return "the catalogue server " + url + std::string(kNoAnswer) + std::to_string(tables) +
         " table requests; see the log for each";
}

}  // namespace qb
