// The installed applications of a Linux desktop: their desktop entries, read from
// the applications directories and reduced to what tells their processes apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mervanto::linuxdesk {

// Where entries and programs are looked up.
struct DesktopEntrySearch {
  // The applications directories, the one that wins a shared id first.
  std::vector<std::string> applicationDirectories;
  // Where a program named without a slash is looked up (PATH), in order; a
  // script in one of these shares its directory with every other program.
  std::vector<std::string> programDirectories;
};

// One visible application entry (Type=Application, neither Hidden nor NoDisplay).
// Paths are absolute and resolved through symlinks.
struct DesktopEntry {
  // The file's path below its applications directory, without ".desktop", each "/"
  // replaced by "-" ("org.mozilla.firefox", "kde-org.kde.foo").
  std::string id;
  // The program its Exec runs, when that is a compiled program run on no script.
  std::optional<std::string> executable;
  // The script its Exec runs: the program itself when it starts with "#!", or the
  // script given to an interpreter ("python3 /usr/share/foo/foo.py").
  std::optional<std::string> script;
  // The script's own directory, when it is none of the program directories.
  std::optional<std::string> scriptDirectory;
  // The directory above the script's ("/usr" for "/usr/bin/chromium").
  std::optional<std::string> scriptPrefix;
  // X-Flatpak: the Flatpak application the entry starts.
  std::optional<std::string> flatpakId;
  // X-SnapInstanceName: the Snap package the entry starts.
  std::optional<std::string> snapName;
  bool operator==(const DesktopEntry&) const = default;
};

// The applications directories: $XDG_DATA_HOME (else $HOME/.local/share), then each
// of $XDG_DATA_DIRS (else /usr/local/share and /usr/share), each with
// "/applications". Null arguments are unset variables.
std::vector<std::string> applicationDirectories(const char* dataHome, const char* dataDirs,
                                                const char* home);

// The directories of a PATH value, then the usual program directories of the system
// that it leaves out.
std::vector<std::string> programDirectories(const char* path);

// The words of an Exec value: quoting and escapes undone, field codes kept.
std::vector<std::string> splitExec(const std::string& exec);

// The visible entries, in search order: directories in order, each one's files by
// id. An entry shadows every later one of its id, also when it is hidden itself.
std::vector<DesktopEntry> loadDesktopEntries(const DesktopEntrySearch& search);

}  // namespace mervanto::linuxdesk
