// Reading and writing system-extension.json.
#include "platform/simdesk/extension_state.h"

#include <charconv>

#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {
namespace {

using namespace json_fields;

// Converts between the JSON of the extension state and ExtensionState, and loads and saves the
// file that holds it. Loading runs under a size limit and passes each helper a dotted path, such
// as system-extension.active, to name the place of a problem. Absent fields take defaults, so a
// short file written by hand is enough. The result is spelled as a word for 0 and 1 and as a
// number otherwise, and reading accepts both forms.
SystemExtensionProperties parseProperties(const Json& object, const std::string& where) {
  requireObject(object, where);
  SystemExtensionProperties properties;
  properties.bundleIdentifier = string(object, "bundleIdentifier", where).value_or("");
  properties.bundleShortVersion = string(object, "shortVersion", where).value_or("");
  properties.bundleVersion = string(object, "build", where).value_or("");
  // With no fields given, the extension counts as enabled, not uninstalling and not waiting for
  // approval.
  properties.isEnabled = boolean(object, "enabled", where, true);
  properties.isUninstalling = boolean(object, "uninstalling", where, false);
  properties.isAwaitingUserApproval = boolean(object, "awaitingApproval", where, false);
  return properties;
}

int64_t parseResult(const Json& object) {
  const Json* value = member(object, "result");
  // An absent result reads as 0, the same as "completed".
  if (!value) return 0;
  if (value->is_string()) {
    // A string may also hold a number: "7" gives 7, just as a bare 7 does through the integer
    // branch below.
    if (auto result = parseExtensionResultWord(value->get<std::string>())) return *result;
  }
  if (auto result = integer(object, "result", "system-extension")) return *result;
  fail("system-extension.result", "must be \"completed\", \"reboot\" or an integer");
}

}  // namespace

std::string extensionResultWord(int64_t result) {
  if (result == 0) return "completed";
  if (result == 1) return "reboot";
  return std::to_string(result);
}

std::optional<int64_t> parseExtensionResultWord(const std::string& word) {
  if (word == "completed") return 0;
  if (word == "reboot") return 1;
  int64_t value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Both checks are needed: "12abc" parses without an error but stops at the a, while an empty
  // word or one too large for 64 bits sets the error.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<ExtensionState> loadExtensionState(const std::string& directory, std::string* error) {
  auto parse = [](std::string_view text, std::string* problem) {
    return parseWith<ExtensionState>(text, problem, [](const Json& root) {
      const std::string where = "system-extension";
      requireObject(root, where);
      ExtensionState state;
      if (const Json* active = member(root, "active")) {
        state.active = parseProperties(*active, where + ".active");
      }
      state.needsApproval = boolean(root, "needsApproval", where, false);
      state.result = parseResult(root);
      // An error object without fields still counts as an error, with empty texts and code 0;
      // leaving the key out is what means no error.
      if (const Json* fault = member(root, "error")) {
        requireObject(*fault, where + ".error");
        state.error = SystemExtensionError{
            string(*fault, "domain", where + ".error").value_or(""),
            integer(*fault, "code", where + ".error").value_or(0),
            string(*fault, "description", where + ".error").value_or(""),
        };
      }
      state.delay = number(root, "delay", where).value_or(0);
      // Written as a negated range so that a NaN, for which both comparisons are false, is refused
      // as well. 0 and 3600 pass; 3600.5 does not.
      if (!(state.delay >= 0 && state.delay <= 3600)) fail(where + ".delay", "out of range");
      for (const Json& request : array(root, "requests", where)) {
        requireObject(request, where + ".requests");
        state.requests.push_back({string(request, "kind", where + ".requests").value_or(""),
                                  string(request, "identifier", where + ".requests").value_or("")});
      }
      return state;
    });
  };
  return loadFileWith<ExtensionState>(joinPath(directory, kExtensionStateFile), kSettingsFileLimit,
                                      error, parse);
}

std::string serializeExtensionState(const ExtensionState& state) {
  Json root = Json::object();
  // The key is left out when nothing is installed, and loading then leaves the optional empty; the
  // error below works the same way.
  if (state.active) {
    const auto& active = *state.active;
    root["active"] = {{"bundleIdentifier", active.bundleIdentifier},
                      {"shortVersion", active.bundleShortVersion},
                      {"build", active.bundleVersion},
                      {"enabled", active.isEnabled},
                      {"uninstalling", active.isUninstalling},
                      {"awaitingApproval", active.isAwaitingUserApproval}};
  }
  root["needsApproval"] = state.needsApproval;
  // Gives 1 as "reboot" but 5 as the number 5; parseResult reads either back to the same value.
  if (state.result == 0 || state.result == 1) {
    root["result"] = extensionResultWord(state.result);
  } else {
    root["result"] = state.result;
  }
  if (state.error) {
    root["error"] = {{"domain", state.error->domain},
                     {"code", state.error->code},
                     {"description", state.error->localizedDescription}};
  }
  root["delay"] = state.delay;
  // Made an array explicitly, since a default Json is null and an empty list would be written that
  // way instead of as [].
  Json requests = Json::array();
  for (const auto& request : state.requests) {
    requests.push_back({{"kind", request.kind}, {"identifier", request.identifier}});
  }
  root["requests"] = std::move(requests);
  return root.dump(2) + "\n";
}

// The whole file is replaced, so a caller that wants to change one field has to load the state
// first and save it with the rest intact.
bool saveExtensionState(const std::string& directory, const ExtensionState& state) {
  return writeFileAtomically(joinPath(directory, kExtensionStateFile),
                             serializeExtensionState(state), 0644);
}

}  // namespace mervanto::simdesk
