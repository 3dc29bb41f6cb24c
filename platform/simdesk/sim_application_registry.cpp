// The simulated desktop's application registry, backed by applications.json.
#include "platform/simdesk/sim_application_registry.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {

using namespace json_fields;

// Maps bundle identifiers to bundles by way of applications.json. Parsing accepts the file as a
// whole or not at all, and saving replaces it whole. applicationBundle reloads the registry at
// each call, looks the identifier up, resolves the path and reads the bundle there, giving up at
// the first step that fails. No state is kept between calls but the directory.
std::optional<RegisteredApplications> parseRegisteredApplications(const std::string& text) {
  return parseWith<RegisteredApplications>(text, nullptr, [](const Json& root) {
    requireObject(root, "applications file");
    RegisteredApplications applications;
    const Json* bundles = member(root, "applications");
    // The key may be missing: an empty object is a valid registry with nothing registered.
    if (!bundles) return applications;
    requireObject(*bundles, "applications");
    for (const auto& [identifier, path] : bundles->items()) {
      if (identifier.empty()) fail("applications", "an identifier must not be empty");
      // The order matters: get<std::string>() throws on a value that is no string, and front() is
      // undefined on an empty one. "Applications/B.app" is refused for its missing leading slash.
      if (!path.is_string() || path.get<std::string>().empty() ||
          path.get<std::string>().front() != '/') {
        fail("applications." + identifier, "must be an absolute path");
      }
      applications.bundles[identifier] = path.get<std::string>();
    }
    return applications;
  });
}

std::string serializeRegisteredApplications(const RegisteredApplications& applications) {
  Json bundles = Json::object();
  for (const auto& [identifier, path] : applications.bundles)
    bundles[identifier] = path;
  return Json{{"applications", std::move(bundles)}}.dump(2) + "\n";
}

std::optional<RegisteredApplications> loadRegisteredApplications(const std::string& directory,
                                                                 std::string* error) {
  auto text = readRegularFile(joinPath(directory, kApplicationsFile));
  if (!text) return RegisteredApplications{};
  auto applications = parseRegisteredApplications(*text);
  // The parser is run without an error pointer, so callers get this one message whatever the fault
  // was.
  if (!applications && error) *error = "not an application registry";
  return applications;
}

bool saveRegisteredApplications(const std::string& directory,
                                const RegisteredApplications& applications) {
  return writeFileAtomically(joinPath(directory, kApplicationsFile),
                             serializeRegisteredApplications(applications), 0644);
}

std::optional<BundleInfo> SimApplicationRegistry::applicationBundle(
    const std::string& bundleIdentifier) {
  auto applications = loadRegisteredApplications(directory_, nullptr);
  if (!applications) return std::nullopt;
  auto registered = applications->bundles.find(bundleIdentifier);
  if (registered == applications->bundles.end()) return std::nullopt;
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free and not delete.
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(registered->second.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  auto bundle = readBundle(resolved.get());
  // The registry may be out of date, so the bundle itself has the last word. A bundle without an
  // identifier is refused too, as an empty optional is unequal to any string.
  if (!bundle || bundle->bundleIdentifier != bundleIdentifier) return std::nullopt;
  return bundle;
}

}  // namespace mervanto::simdesk
