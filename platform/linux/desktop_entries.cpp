// Reading desktop entries and resolving the programs they run.
#include "platform/linux/desktop_entries.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/files.h"

namespace mervanto::linuxdesk {

namespace fs = std::filesystem;

namespace {

// Scripts given to an interpreter without a "#!" line are still known by these.
constexpr std::array<const char*, 8> kScriptExtensions = {".py", ".pl",  ".rb",  ".sh",
                                                          ".js", ".tcl", ".lua", ".php"};

// Empty fields are dropped, so "/a::/b:" gives "/a" and "/b". Null and "" both give an empty list,
// which callers take as "use the defaults" or "add the usual ones".
std::vector<std::string> splitList(const char* value) {
  std::vector<std::string> parts;
  std::string text = value != nullptr ? value : "";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    // After the last field, end is the text's size, so start becomes size + 1 and the loop stops.
    start = end + 1;
  }
  return parts;
}

// The value's string escapes undone (\s, \n, \t, \r, \\).
std::string unescapeValue(const std::string& value) {
  std::string text;
  for (size_t k = 0; k < value.size(); ++k) {
    // A backslash that ends the value has nothing to escape and is kept as it is.
    if (value[k] != '\\' || k + 1 == value.size()) {
      text += value[k];
      continue;
    }
    char next = value[++k];
    switch (next) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      // An unknown escape keeps its backslash, because Exec has a second layer of quoting: \" and
      // \$ must reach splitExec unchanged.
      default:
        text += '\\';
        text += next;
    }
  }
  return text;
}

// The keys of the [Desktop Entry] group; none when the file cannot be read.
std::map<std::string, std::string> readMainGroup(const fs::path& file) {
  std::map<std::string, std::string> keys;
  // Far more than any entry holds; entries are often links into other packages.
  constexpr size_t kEntryLimit = size_t{1} << 20;
  auto text = readRegularFile(file.string(), kEntryLimit, nullptr, Links::kFollow);
  if (!text) return keys;
  std::istringstream in(*text);
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    // Files with CRLF line ends leave a '\r' here, and with it the group header would not compare
    // equal below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The next header ends the main group. Later groups, such as those of desktop actions, can
      // have an Exec of their own that must not stand in for the entry's.
      if (inMain) break;
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    // Spaces on both sides of '=' are dropped, so "Exec = foo" gives "Exec" and "foo"; spaces at
    // the end of the value stay.
    while (!key.empty() && key.back() == ' ')
      key.pop_back();
    size_t start = line.find_first_not_of(' ', equals + 1);
    // try_emplace keeps the first value when a key is repeated.
    keys.try_emplace(key, start == std::string::npos ? "" : unescapeValue(line.substr(start)));
  }
  return keys;
}

// Just the exact word "true" counts; a missing key, "True" or "1" is false.
bool isTrue(const std::map<std::string, std::string>& keys, const char* key) {
  auto it = keys.find(key);
  return it != keys.end() && it->second == "true";
}

// canonical fails for a path that does not exist, so a result names a regular file that was there,
// with its symlinks resolved.
std::optional<std::string> resolved(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error)) return std::nullopt;
  return real.string();
}

bool startsWithShebang(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[2] = {};
  // A file that cannot be opened or holds fewer than two bytes fails the read and gives false.
  return in.read(head, 2) && head[0] == '#' && head[1] == '!';
}

bool hasScriptExtension(const std::string& path) {
  return std::any_of(kScriptExtensions.begin(), kScriptExtensions.end(),
                     [&](const char* extension) { return path.ends_with(extension); });
}

// The program a word of Exec names: a path, or a name looked up in `directories`.
std::optional<std::string> resolveProgram(const std::string& word,
                                          const std::vector<std::string>& directories) {
  if (word.find('/') != std::string::npos) return resolved(word);
  for (const std::string& directory : directories) {
    std::string candidate = directory + "/" + word;
    // access also succeeds on a directory that may be entered; resolved then rejects it and the
    // search goes on to the next directory.
    if (::access(candidate.c_str(), X_OK) == 0) {
      if (auto path = resolved(candidate)) return path;
    }
  }
  return std::nullopt;
}

// What of an entry's Exec tells its processes: its program or its script.
void describeProgram(const std::vector<std::string>& words, const DesktopEntrySearch& search,
                     const std::set<std::string>& sharedDirectories, DesktopEntry* entry) {
  size_t first = 0;
  // "env VAR=value … program": the program comes after the assignments.
  if (!words.empty() && fs::path(words[0]).filename() == "env") {
    // In "env -u LANG FOO=1 /usr/bin/app", first goes from 1 to 3 past the valued option, then to
    // 4 past the assignment, which is the program.
    first = 1;
    while (first < words.size() &&
           (words[first].find('=') != std::string::npos || words[first].starts_with("-"))) {
      // The options that take the next word as their value.
      bool valued = words[first] == "-u" || words[first] == "--unset" || words[first] == "-C" ||
                    words[first] == "--chdir";
      first += valued ? 2 : 1;
    }
  }
  // Skipping two words can step beyond the end ("env -u"), hence >=. On this return and the next
  // the entry has neither program nor script, and loadDesktopEntries drops it.
  if (first >= words.size()) return;
  auto program = resolveProgram(words[first], search.programDirectories);
  if (!program) return;
  std::optional<std::string> script;
  if (startsWithShebang(*program)) {
    script = program;
  } else {
    for (size_t k = first + 1; k < words.size(); ++k) {
      const std::string& word = words[k];
      // Options and field codes are passed over. The first other word decides, script or not,
      // since the words after it are its own arguments: "python3 -u /opt/foo/main.py /opt/b.py"
      // takes main.py.
      if (word.starts_with("-") || word.starts_with("%")) continue;
      if (word.starts_with("/") && (startsWithShebang(word) || hasScriptExtension(word))) {
        script = resolved(word);
      }
      break;
    }
  }
  if (!script) {
    entry->executable = program;
    return;
  }
  entry->script = script;
  fs::path directory = fs::path(*script).parent_path();
  // Both sides are resolved paths, so comparing them as strings is enough.
  if (!sharedDirectories.contains(directory.string())) entry->scriptDirectory = directory.string();
  // A script directly in "/" gets no prefix, as nothing lies above the root; "/opt/foo/run.sh"
  // gets "/opt".
  if (directory.has_parent_path() && directory != directory.root_path()) {
    entry->scriptPrefix = directory.parent_path().string();
  }
}

}  // namespace

std::vector<std::string> applicationDirectories(const char* dataHome, const char* dataDirs,
                                                const char* home) {
  std::vector<std::string> directories;
  // An empty variable counts as unset. The user's directory comes first so that its entries shadow
  // the system's in loadDesktopEntries.
  if (dataHome != nullptr && *dataHome != '\0') {
    directories.push_back(std::string(dataHome) + "/applications");
  } else if (home != nullptr && *home != '\0') {
    directories.push_back(std::string(home) + "/.local/share/applications");
  }
  std::vector<std::string> data = splitList(dataDirs);
  if (data.empty()) data = {"/usr/local/share", "/usr/share"};
  for (const std::string& directory : data)
    directories.push_back(directory + "/applications");
  return directories;
}

std::vector<std::string> programDirectories(const char* path) {
  std::vector<std::string> directories = splitList(path);
  for (const char* usual : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin",
                            "/bin", "/usr/local/games", "/usr/games"}) {
    // The PATH order is kept and the usual directories are appended, so they can add programs but
    // not take precedence over PATH.
    if (std::find(directories.begin(), directories.end(), usual) == directories.end()) {
      directories.push_back(usual);
    }
  }
  return directories;
}

// Quotes may open and close within a word: "/opt/My App/run" in quotes, then --x="a b" %U, gives
// the three words /opt/My App/run, --x=a b and %U. A quote left open runs to the end of the value.
std::vector<std::string> splitExec(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t k = 0; k < exec.size(); ++k) {
    char c = exec[k];
    if (quoted) {
      // Inside quotes a backslash escapes just these four characters and otherwise stays; outside
      // quotes it is an ordinary character.
      if (c == '\\' && k + 1 < exec.size() &&
          std::string_view("\"`$\\").find(exec[k + 1]) != std::string_view::npos) {
        word += exec[++k];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // The word may have been moved from, which leaves its content unspecified until it is
      // cleared.
      word.clear();
      inWord = false;
    } else {
      if (c == '"') {
        quoted = true;
      } else {
        word += c;
      }
      // An opening quote alone also starts a word, so "" yields an empty word instead of
      // vanishing.
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Collects files by id for one directory at a time, reads each id's first file, and keeps those
// that are visible and can be tied to a sandbox or a program.
std::vector<DesktopEntry> loadDesktopEntries(const DesktopEntrySearch& search) {
  // Resolved like the script paths they are compared with: where /bin links to /usr/bin, both
  // become /usr/bin. Directories that do not exist are left out.
  std::set<std::string> sharedDirectories;
  for (const std::string& directory : search.programDirectories) {
    std::error_code error;
    fs::path real = fs::canonical(directory, error);
    if (!error) sharedDirectories.insert(real.string());
  }
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  for (const std::string& directory : search.applicationDirectories) {
    // The file system lists files in no set order; the map sorts them by id, so the result is
    // repeatable.
    std::map<std::string, fs::path> files;
    std::error_code error;
    // A directory that is missing sets error and simply contributes no files.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      const fs::path& path = it->path();
      if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
      std::string id = fs::relative(path, directory, error).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      files.emplace(id, path);
    }
    for (const auto& [id, path] : files) {
      // The id is recorded before the file is read. Doing it after the checks below would bring
      // back a system entry that the user hid with a copy of their own.
      if (!seen.insert(id).second) continue;
      auto keys = readMainGroup(path);
      // A missing Type reads as "" here, so a file that could not be read, with no keys at all, is
      // dropped too.
      if (keys["Type"] != "Application" || isTrue(keys, "Hidden") || isTrue(keys, "NoDisplay")) {
        continue;
      }
      DesktopEntry entry;
      entry.id = id;
      // A sandbox's entry runs a launcher shared by every sandboxed app (flatpak,
      // /usr/bin/snap): it claims only the processes of its sandbox.
      if (auto flatpak = keys.find("X-Flatpak");
          flatpak != keys.end() && !flatpak->second.empty()) {
        entry.flatpakId = flatpak->second;
      } else if (auto snap = keys.find("X-SnapInstanceName");
                 snap != keys.end() && !snap->second.empty()) {
        entry.snapName = snap->second;
      } else {
        describeProgram(splitExec(keys["Exec"]), search, sharedDirectories, &entry);
        // A missing Exec gives no words, and so ends here like a program that is not installed.
        if (!entry.executable && !entry.script) continue;
      }
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace mervanto::linuxdesk
