// The owning application lookup.
#include "process-lookup/owning_application.h"

#include <unicode/ustring.h>

#include <vector>

namespace mervanto {

std::string decodeProcessPath(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.empty()) return {};
  // Through UTF-16 with ICU's substitution, which replaces each maximal invalid
  // subsequence with one U+FFFD.
  constexpr UChar32 kReplacement = 0xFFFD;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  auto size = static_cast<int32_t>(bytes.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), size, kReplacement, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::vector<UChar> utf16(static_cast<size_t>(length) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, bytes.data(),
                       size, kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return {};
  std::string result(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &written, utf16.data(), length,
              &status);
  if (U_FAILURE(status)) return {};
  result.resize(static_cast<size_t>(written));
  return result;
}

std::optional<std::string> owningAppBundleIdentifier(int32_t pid, Workspace& workspace,
                                                     Processes& processes) {
  std::optional<std::string> result;
  if (auto app = workspace.runningApplication(pid)) result = app->bundleIdentifier;
  bool nearest = workspace.processOwnership() == ProcessOwnership::nearestApplication;
  if (nearest && result) return result;

  int32_t current = pid;
  for (int step = 0; step < kOwnerLookupMaxSteps; ++step) {
    auto info = processes.bsdTaskInfo(current);
    if (!info) break;
    uint32_t parent = info->parentPid;
    if (parent == 0 || parent == 1) break;
    auto rawPath = processes.executablePath(current);
    if (!rawPath) break;
    std::string path = decodeProcessPath(*rawPath);
    // A parent pid beyond the signed range names no process.
    if (parent > static_cast<uint32_t>(INT32_MAX)) break;
    auto parentApp = workspace.runningApplication(static_cast<int32_t>(parent));
    if (nearest) {
      // Through the processes that belong to no application, up to the first that
      // does.
      if (parentApp && parentApp->bundleIdentifier) return parentApp->bundleIdentifier;
      current = static_cast<int32_t>(parent);
      continue;
    }
    if (!parentApp || !parentApp->bundlePath) break;
    // A plain prefix test with the slash, so "Foo.app" does not claim "Foo.app.backup/".
    std::string bundleDirectory = *parentApp->bundlePath + "/";
    if (path.compare(0, bundleDirectory.size(), bundleDirectory) != 0) break;
    if (parentApp->bundleIdentifier) result = parentApp->bundleIdentifier;
    current = static_cast<int32_t>(parent);
  }
  return result;
}

}  // namespace mervanto
