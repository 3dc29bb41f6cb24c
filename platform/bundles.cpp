// Bundle lookup from a bundle directory or from an executable inside one.
#include "platform/bundles.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"

namespace mervanto {
namespace {

std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A name that stays inside Contents/MacOS/ when appended to it.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<BundleInfo> readBundle(const std::string& bundlePath) {
  auto text = readRegularFile(joinPath(bundlePath, kBundleInfoFile), kSettingsFileLimit);
  if (!text) return std::nullopt;
  auto json = parseJsonWithin<nlohmann::json>(*text);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  BundleInfo info;
  info.bundlePath = bundlePath;
  info.bundleIdentifier = stringMember(json, "CFBundleIdentifier");
  info.shortVersion = stringMember(json, "CFBundleShortVersionString");
  info.build = stringMember(json, "CFBundleVersion");
  info.executableName = stringMember(json, "CFBundleExecutable");
  if (info.executableName && !plainFileName(*info.executableName)) info.executableName.reset();
  return info;
}

std::optional<std::string> bundleExecutablePath(const BundleInfo& bundle) {
  if (!bundle.executableName) return std::nullopt;
  return joinPath(bundle.bundlePath, "Contents/MacOS/" + *bundle.executableName);
}

std::optional<BundleInfo> bundleOfExecutable(const std::string& executablePath) {
  std::string macOS = directoryOf(executablePath);
  if (baseName(macOS) != "MacOS") return std::nullopt;
  std::string contents = directoryOf(macOS);
  if (baseName(contents) != "Contents") return std::nullopt;
  std::string bundle = directoryOf(contents);
  if (bundle == contents || bundle == "/" || bundle == ".") return std::nullopt;
  return readBundle(bundle);
}

std::optional<BundleInfo> ExecutableBundles::mainBundle() const {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<size_t>(length));
  return bundleOfExecutable(path);
}

}  // namespace mervanto
