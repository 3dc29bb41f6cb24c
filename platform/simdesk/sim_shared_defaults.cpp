// The simulated desktop's shared defaults: reads see the last atomic replacement,
// writes are read-modify-write under the suite's lock so no process loses another's.
#include "platform/simdesk/sim_shared_defaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/plist_json.h"

namespace mervanto::simdesk {
namespace {

bool validSuiteName(const std::string& name) {
  return !name.empty() && name.size() <= 200 && name.front() != '.' &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Makes `path` a directory of ours if it is missing; answers whether it is one.
bool ensureDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class SimSharedDefaults : public SharedDefaults {
 public:
  SimSharedDefaults(std::string file, std::string lock)
      : file_(std::move(file)), lock_(std::move(lock)) {}

  std::optional<PlistValue> object(const std::string& key) override {
    auto suite = read();
    if (!suite) return std::nullopt;
    auto found = suite->find(key);
    if (found == suite->end()) return std::nullopt;
    return plistFromJson(*found);
  }

  bool set(const std::string& key, const PlistValue& value) override {
    auto json = plistToJson(value);
    if (!json) return false;
    return update([&](nlohmann::json& suite) { suite[key] = std::move(*json); });
  }

  bool remove(const std::string& key) override {
    return update([&](nlohmann::json& suite) { suite.erase(key); });
  }

 private:
  // The suite as last replaced: an empty one when there is no file (or a link, a
  // directory, a pipe, which are never read); nothing when there is a file that
  // cannot be used: unreadable, over the size limit, not JSON, not an object,
  // nested too deep.
  std::optional<nlohmann::json> read() const {
    ReadFailure failure = ReadFailure::kNone;
    auto text = readRegularFile(file_, kSettingsFileLimit, &failure);
    if (!text) {
      if (failure == ReadFailure::kAbsent || failure == ReadFailure::kNotRegular) {
        return nlohmann::json::object();
      }
      return std::nullopt;
    }
    auto json = parseJsonWithin<nlohmann::json>(*text);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
  }

  template <typename Change>
  bool update(Change change) {
    auto lock = FileLock::acquire(lock_);
    if (!lock) return false;
    // A suite that is there but cannot be used is never written over: it may hold
    // what others stored (a file this process may not read, a value it cannot
    // parse), so the write fails and the file stays as it is.
    auto suite = read();
    if (!suite) return false;
    change(*suite);
    // Written without indentation, so the file grows with the values and never
    // with the square of their depth; a suite too large to be read again is not
    // written.
    std::string text;
    try {
      text = suite->dump() + "\n";
    } catch (const nlohmann::json::exception&) {
      return false;  // a string that is not UTF-8
    }
    if (text.size() > kSettingsFileLimit) return false;
    return writeFileAtomically(file_, text);
  }

  const std::string file_;
  const std::string lock_;
};

}  // namespace

SimSharedDefaultsSuites::SimSharedDefaultsSuites(std::string desktopDirectory)
    : desktopDirectory_(std::move(desktopDirectory)) {}

std::unique_ptr<SharedDefaults> SimSharedDefaultsSuites::open(const std::string& suiteName) {
  if (!validSuiteName(suiteName)) return nullptr;
  if (!ensureDirectory(desktopDirectory_)) return nullptr;
  std::string directory = joinPath(desktopDirectory_, kDefaultsDirectory);
  if (!ensureDirectory(directory)) return nullptr;
  return std::make_unique<SimSharedDefaults>(joinPath(directory, suiteName + ".json"),
                                             joinPath(directory, suiteName + ".lock"));
}

}  // namespace mervanto::simdesk
