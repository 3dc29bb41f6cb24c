// The simulated desktop's shared defaults: reads see the last atomic replacement,
// writes are read-modify-write under the suite's lock so no process loses another's.
#include "platform/simdesk/sim_shared_defaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/files.h"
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
    auto found = suite.find(key);
    if (found == suite.end()) return std::nullopt;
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
  // The suite as last replaced; an unreadable file is an empty suite.
  nlohmann::json read() const {
    auto text = readRegularFile(file_);
    if (!text) return nlohmann::json::object();
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return nlohmann::json::object();
    return json;
  }

  template <typename Change>
  bool update(Change change) {
    auto lock = FileLock::acquire(lock_);
    if (!lock) return false;
    // A file that no longer parses is replaced: its values are lost already, and
    // keeping it would refuse every later write.
    auto suite = read();
    change(suite);
    return writeFileAtomically(file_, suite.dump(2) + "\n");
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
