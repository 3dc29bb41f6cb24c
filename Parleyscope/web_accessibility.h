// WebAccessibility: turns on the accessibility tree of browsers' and Teams' web
// content before they are read, switches it off again when they are no longer
// watched or the monitor ends, and keeps a state file so that the next run can
// undo what a run that was killed left behind.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/meeting_app.h"
#include "Parleyscope/meeting_window_reader.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"

namespace mervanto {

class WebAccessibility : public WebAccessibilityPreparer {
 public:
  // One application whose switch this monitor turned on.
  struct Change {
    int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    // Seconds since 1970.
    std::optional<double> launchedAt;
    MeetingApp app = MeetingApp::meet;
    bool manual = false;
    bool enhanced = false;
    bool operator==(const Change&) const = default;
  };

  static constexpr char kStateFileName[] = "mervanto-parleyscope-state.json";
  // The largest state file read; a record takes about 130 bytes.
  static constexpr size_t kMaxStateFileSize = 1 << 20;

  // `stateDirectory` is the user's temporary directory, private to the user (see
  // userTemporaryDirectory); without one nothing is persisted. A state file is
  // trusted only when it belongs to `stateOwner` (see readTrustedStateFile).
  WebAccessibility(Accessibility& accessibility, Workspace& workspace,
                   std::optional<std::string> stateDirectory, uid_t stateOwner = ::geteuid());

  // Turns the application's web accessibility on, once per process identifier.
  void prepare(const RunningApplication& application, MeetingApp app) override;
  // Undoes the changes of the applications prepared for `apps`; once no application
  // remains prepared, also the session setting the service turned on with them
  // (Accessibility::restoreSessionSetting).
  void restore(const MeetingAppSet& apps);
  // Undoes every outstanding change and the session setting; afterwards prepare does
  // nothing.
  void restoreAll();
  // Undoes the changes an earlier run recorded in the state file, and the session
  // setting an earlier run left on (Accessibility::recoverSessionSetting).
  void recover();
  // Whether the state file is read and written (the tree dump turns this off).
  void setPersists(bool persists);

  // The state file's path, empty without a temporary directory.
  const std::string& statePath() const { return statePath_; }

 private:
  void persist();
  bool undo(const Change& change, bool recovering);

  Accessibility& accessibility_;
  Workspace& workspace_;
  std::mutex lock_;
  bool persists_ = true;
  std::map<int32_t, MeetingApp> prepared_;
  std::map<int32_t, Change> changes_;
  bool closed_ = false;
  const std::string statePath_;
  const uid_t stateOwner_;
};

// The text of the state file at `path` when it can be trusted: a regular file, opened
// without following a symbolic link, that by the opened file's own status belongs to
// `owner` and that neither its group nor others may write. Anything else (missing, a
// link, a directory or pipe, another owner, a group- or other-writable mode, a read
// error) reads as absent. A file longer than kMaxStateFileSize reads as empty text,
// which does not decode.
std::optional<std::string> readTrustedStateFile(const std::string& path, uid_t owner);

// The state file's JSON form: an array of change objects.
std::string serializeChanges(const std::vector<WebAccessibility::Change>& changes);
// Nothing unless `text` is an array of valid change objects.
std::optional<std::vector<WebAccessibility::Change>> parseChanges(std::string_view text);

}  // namespace mervanto
