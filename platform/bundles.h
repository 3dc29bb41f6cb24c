// Application bundles: the identity (identifier, version, build) of the bundle a
// program is installed in, read from the bundle's information file.
#pragma once

#include <optional>
#include <string>

namespace mervanto {

// What a bundle's information file says about it.
struct BundleInfo {
  // The bundle directory itself, e.g. ".../Lens.app".
  std::string bundlePath;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> shortVersion;
  std::optional<std::string> build;
  // The name of its executable in <bundle>/Contents/MacOS/ ("CFBundleExecutable").
  std::optional<std::string> executableName;
  bool operator==(const BundleInfo&) const = default;
};

// The information file of a bundle, relative to the bundle directory.
inline constexpr char kBundleInfoFile[] = "Contents/Info.json";

// Reads the bundle at `bundlePath` (a directory holding Contents/Info.json, a JSON
// object whose string members "CFBundleIdentifier", "CFBundleShortVersionString",
// "CFBundleVersion" and "CFBundleExecutable" give the four values; a missing or
// mistyped member is absent, and so is an executable name that is not a plain file
// name: empty, ".", ".." or holding a slash or a NUL). Answers nothing when the file
// is missing, a link or not a JSON object.
std::optional<BundleInfo> readBundle(const std::string& bundlePath);

// The bundle's executable, <bundle>/Contents/MacOS/<executable name>, as the bundle
// names it; nothing when it names none.
std::optional<std::string> bundleExecutablePath(const BundleInfo& bundle);

// The bundle whose executable is `executablePath`: the executable must lie in
// <bundle>/Contents/MacOS/ and the bundle must have an information file. Answers
// nothing for a program that is not inside a bundle.
std::optional<BundleInfo> bundleOfExecutable(const std::string& executablePath);

class Bundles {
 public:
  virtual ~Bundles() = default;

  // The bundle the running program is installed in, if any.
  virtual std::optional<BundleInfo> mainBundle() const = 0;
};

// The real lookup: the bundle of this process's own executable (/proc/self/exe).
class ExecutableBundles : public Bundles {
 public:
  std::optional<BundleInfo> mainBundle() const override;
};

}  // namespace mervanto
