// Tests of how a process is named by an installed application on the Linux desktop:
// desktop entries in a temporary directory, a table of processes, and the owning
// application lookup's walk over them.
#include "platform/linux/desktop_applications.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include "process-lookup/owning_application.h"
#include "test-support/fake_processes.h"
#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

namespace fs = std::filesystem;

// The installed applications of every case, below a temporary root. Paths in the
// cases are relative to that root ("bin/notes"); absolute ones are kept.
class InstalledApplications {
 public:
  InstalledApplications() : root_(fs::canonical(directory_.path()).string()) {
    program("bin/notes");
    program("bin/editor-real");
    fs::create_symlink(root_ + "/bin/editor-real", root_ + "/bin/editor");
    // Debian's way with a browser: a wrapper script on PATH, the program elsewhere.
    script("bin/browser", "exec " + root_ + "/lib/browser/browser \"$@\"");
    program("lib/browser/browser");
    // A call app whose launcher script lives in the app's own directory.
    script("opt/call/call-launcher", "exec ./call");
    program("opt/call/call");
    program("opt/call/helper");
    script("apps/recorder/launch", "pw-record -");
    program("bin/python3.11");
    // A wrapper that runs a script named like itself.
    script("bin/printer", "exec " + root_ + "/share/printer/printer.py \"$@\"");
    script("share/printer/printer.py", "print('printer')");
    file("share/tool/tool.py", "print('tool')\n");
    program("bin/flatpak");
    program("bin/gone");
    program("bin/sub");
    program("bin/envapp");
    program("bin/other");
    // Every Snap app's entry runs the one snap launcher.
    program("bin/snap");
    fs::create_symlink(root_ + "/bin/snap", root_ + "/bin/snap-firefox");

    entry("data/applications/org.example.Notes.desktop", "Exec=notes %U");
    entry("data/applications/org.example.Editor.desktop", "Exec=editor");
    entry("share/applications/chromium.desktop", "Exec=" + root_ + "/bin/browser %U");
    entry("share/applications/org.example.Call.desktop",
          "Exec=\"" + root_ + "/opt/call/call-launcher\" --start");
    entry("share/applications/org.example.Recorder.desktop",
          "Exec=" + root_ + "/apps/recorder/launch");
    entry("share/applications/org.example.Printer.desktop", "Exec=printer");
    entry("share/applications/python3.11.desktop",
          "Exec=" + root_ + "/bin/python3.11\nNoDisplay=true");
    entry("share/applications/org.example.Tool.desktop",
          "Exec=python3.11 -u " + root_ + "/share/tool/tool.py %f");
    entry("share/applications/org.example.Flat.desktop",
          "Exec=" + root_ +
              "/bin/flatpak run --branch=stable org.example.Flat\n"
              "X-Flatpak=org.example.Flat");
    // Removed by the user: the entry in their own directory hides the system's.
    entry("data/applications/org.example.Gone.desktop", "Exec=gone\nHidden=true");
    entry("share/applications/org.example.Gone.desktop", "Exec=gone");
    entry("share/applications/vendor/org.example.Sub.desktop", "Exec=sub");
    entry("share/applications/org.example.Env.desktop", "Exec=env GDK_BACKEND=x11 -u X envapp");
    entry("share/applications/org.example.Link.desktop", "Exec=other", "Link");
    entry("share/applications/org.example.Missing.desktop", "Exec=not-installed");
    entry("snap/applications/firefox_firefox.desktop",
          "Exec=env BAMF_DESKTOP_FILE_HINT=/x/firefox_firefox.desktop " + root_ +
              "/bin/snap-firefox %u\nX-SnapInstanceName=firefox");
    entry("snap/applications/office_office.desktop",
          "Exec=" + root_ + "/bin/snap office\nX-SnapInstanceName=office");
    entry("snap/applications/office_writer.desktop",
          "Exec=" + root_ + "/bin/snap office.writer\nX-SnapInstanceName=office");
  }

  DesktopEntrySearch search() const {
    return {
        {root_ + "/data/applications", root_ + "/share/applications", root_ + "/snap/applications"},
        {root_ + "/bin"}};
  }
  std::string path(const std::string& relative) const {
    return relative.starts_with("/") ? relative : root_ + "/" + relative;
  }

 private:
  void file(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(path(relative)).parent_path());
    std::ofstream(path(relative)) << text;
    ::chmod(path(relative).c_str(), 0755);
  }
  void program(const std::string& relative) {
    file(relative, std::string("\x7f"
                               "ELF",
                               4));
  }
  void script(const std::string& relative, const std::string& body) {
    file(relative, "#!/bin/sh\n" + body + "\n");
  }
  void entry(const std::string& relative, const std::string& keys,
             const std::string& type = "Application") {
    file(relative, "[Desktop Entry]\nType=" + type + "\nName=Some app\n" + keys +
                       "\n\n[Desktop Action new]\nExec=other\n");
  }

  TestDirectory directory_;
  std::string root_;
};

struct Process {
  int32_t pid;
  uint32_t parentPid;
  // Nothing: the executable cannot be read.
  std::optional<std::string> executable;
  std::optional<std::string> script = {};
  std::optional<std::string> flatpakApp = {};
  std::optional<std::string> snapUnit = {};
};

class FakeProcessFacts : public ProcessFactsSource {
 public:
  std::map<int32_t, ProcessFacts> table;
  std::vector<int32_t> processIds() override {
    std::vector<int32_t> pids;
    for (const auto& [pid, facts] : table)
      pids.push_back(pid);
    return pids;
  }
  std::optional<ProcessFacts> facts(int32_t pid) override {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

struct OwnerCase {
  const char* name;
  std::vector<Process> processes;
  int32_t pid;
  std::optional<std::string> expected;
};

void PrintTo(const OwnerCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr char kShell[] = "/usr/bin/dash";
constexpr char kRecorder[] = "/usr/bin/pw-cat";

// `count` processes of no application below an application process (pid 400),
// each a child of the one before: pid 400 + count is the lowest.
OwnerCase chainBelowNotes(const char* name, int count, std::optional<std::string> expected) {
  OwnerCase c{name, {{400, 1, "bin/notes"}}, 400 + count, std::move(expected)};
  for (int k = 1; k <= count; ++k)
    c.processes.push_back({400 + k, static_cast<uint32_t>(399 + k), kShell});
  return c;
}

std::vector<OwnerCase> ownerCases() {
  return {
      {"CompiledProgramNamesItsEntry", {{100, 1, "bin/notes"}}, 100, "org.example.Notes"},
      {"ProgramNamedOnPathThroughASymlink",
       {{101, 1, "bin/editor-real"}},
       101,
       "org.example.Editor"},
      {"BrowserBehindAWrapperScriptIsNamedLikeTheScript",
       {{200, 1, "lib/browser/browser"}},
       200,
       "chromium"},
      {"ShellRunningTheWrapperScript", {{202, 1, kShell, "bin/browser"}}, 202, "chromium"},
      {"ProgramNamedLikeTheScriptOutsideItsPrefixIsNotClaimed",
       {{203, 1, "/elsewhere/lib/browser"}},
       203,
       std::nullopt},
      {"ScriptOnPathDoesNotClaimItsNeighbours", {{204, 1, "bin/other"}}, 204, std::nullopt},
      {"HelperInTheLauncherScriptsOwnDirectory",
       {{210, 1, "opt/call/helper"}},
       210,
       "org.example.Call"},
      {"HiddenInterpreterEntryDoesNotClaimTheScriptsItRuns",
       {{220, 1, "bin/python3.11", "share/other.py"}},
       220,
       std::nullopt},
      {"HiddenInterpreterEntryDoesNotClaimTheInterpreter",
       {{221, 1, "bin/python3.11"}},
       221,
       std::nullopt},
      {"InterpreterRunningAnEntrysScript",
       {{222, 1, "bin/python3.11", "share/tool/tool.py"}},
       222,
       "org.example.Tool"},
      {"InterpreterRunningTheScriptAWrapperStarts",
       {{223, 1, "bin/python3.11", "share/printer/printer.py"}},
       223,
       "org.example.Printer"},
      {"ScriptNamedLikeTheWrapperOutsideItsPrefixIsNotClaimed",
       {{224, 1, "bin/python3.11", "/elsewhere/printer.py"}},
       224,
       std::nullopt},
      {"RecorderStartedByALauncherScript",
       {{300, 1, kShell, "apps/recorder/launch"}, {301, 300, kRecorder}},
       301,
       "org.example.Recorder"},
      {"NearestApplicationWinsOverOneFurtherUp",
       {{310, 1, "bin/notes"}, {311, 310, kShell, "apps/recorder/launch"}, {312, 311, kRecorder}},
       312,
       "org.example.Recorder"},
      {"ClimbsThroughProcessesOfNoApplication",
       {{320, 1, "bin/notes"}, {321, 320, kShell}, {322, 321, kRecorder}},
       322,
       "org.example.Notes"},
      {"NoApplicationAboveGivesNothing",
       {{330, 1, kShell}, {331, 330, kRecorder}},
       331,
       std::nullopt},
      chainBelowNotes("ApplicationEightParentsUpIsFound", 8, "org.example.Notes"),
      chainBelowNotes("ApplicationNineParentsUpIsBeyondTheLimit", 9, std::nullopt),
      {"UnreadableExecutableStopsTheWalk",
       {{340, 1, "bin/notes"}, {341, 340, std::nullopt}, {342, 341, kRecorder}},
       342,
       std::nullopt},
      {"FlatpakSandboxNamesItsApplication",
       {{350, 1, "/app/bin/flat", std::nullopt, "org.example.Flat"}},
       350,
       "org.example.Flat"},
      {"FlatpakRunnerIsNotClaimedByTheFlatpakEntry", {{351, 1, "bin/flatpak"}}, 351, std::nullopt},
      {"SnapAppNamesItsPackagesEntry",
       {{370, 1, "/snap/firefox/4793/usr/lib/firefox/firefox", std::nullopt, std::nullopt,
         "snap.firefox.firefox-0a1b2c3d.scope"}},
       370,
       "firefox_firefox"},
      {"SnapAppOfAPackageWithSeveralEntriesNamesItsOwn",
       {{371, 1, "/snap/office/12/lib/soffice", std::nullopt, std::nullopt,
         "snap.office.writer-77aa.scope"}},
       371,
       "office_writer"},
      {"SnapServiceNamesItsEntry",
       {{372, 1, "/snap/office/12/lib/soffice", std::nullopt, std::nullopt,
         "snap.office.office.service"}},
       372,
       "office_office"},
      {"SnapAppWithoutAnEntryOfItsOwnNamesThePackagesFirst",
       {{373, 1, "/snap/office/12/lib/simpress", std::nullopt, std::nullopt,
         "snap.office.impress-01.scope"}},
       373,
       "office_office"},
      {"SnapLauncherIsNotClaimedBySnapEntries", {{374, 1, "bin/snap"}}, 374, std::nullopt},
      {"HiddenEntryHidesTheSameIdBelow", {{360, 1, "bin/gone"}}, 360, std::nullopt},
      {"EntryInASubdirectoryHasTheDashedId", {{361, 1, "bin/sub"}}, 361, "vendor-org.example.Sub"},
      {"ProgramAfterEnvAssignments", {{362, 1, "bin/envapp"}}, 362, "org.example.Env"},
      {"PidThatNoLongerExistsGivesNothing", {{100, 1, "bin/notes"}}, 999, std::nullopt},
  };
}

class DesktopApplicationsTest : public testing::TestWithParam<OwnerCase> {
 protected:
  InstalledApplications installed;
};

TEST_P(DesktopApplicationsTest, NamesTheOwner) {
  const OwnerCase& c = GetParam();
  FakeProcesses processes;
  FakeProcessFacts facts;
  for (const Process& p : c.processes) {
    auto executable = p.executable ? std::optional(installed.path(*p.executable)) : std::nullopt;
    processes.add(p.pid, p.parentPid, executable);
    if (!executable) continue;
    auto script = p.script ? std::optional(installed.path(*p.script)) : std::nullopt;
    facts.table[p.pid] = ProcessFacts{*executable, script, p.flatpakApp, p.snapUnit};
  }
  DesktopApplications applications(installed.search(), facts);
  EXPECT_EQ(owningAppBundleIdentifier(c.pid, applications, processes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Processes, DesktopApplicationsTest, testing::ValuesIn(ownerCases()),
                         [](const testing::TestParamInfo<OwnerCase>& tested) {
                           return std::string(tested.param.name);
                         });

TEST(DesktopApplicationsListTest, ListsTheProcessesOfApplicationsOnly) {
  InstalledApplications installed;
  FakeProcessFacts facts;
  facts.table[100] = {installed.path("bin/notes")};
  facts.table[101] = {kRecorder};
  facts.table[102] = {installed.path("lib/browser/browser")};
  DesktopApplications applications(installed.search(), facts);
  auto running = applications.runningApplications();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].pid, 100);
  EXPECT_EQ(running[0].bundleIdentifier, "org.example.Notes");
  EXPECT_EQ(running[0].executablePath, installed.path("bin/notes"));
  EXPECT_EQ(running[0].bundlePath, std::nullopt);
  EXPECT_EQ(running[1].bundleIdentifier, "chromium");
}

// An entry added to an applications directory, or to a subdirectory of one (whose
// change leaves the directory's own time as it was).
TEST(DesktopApplicationsListTest, EntryInstalledWhileRunningIsSeen) {
  for (const std::string subdirectory : {"", "vendor/"}) {
    SCOPED_TRACE("in \"" + subdirectory + "\"");
    TestDirectory directory;
    std::string root = fs::canonical(directory.path()).string();
    std::string changed = root + "/applications/" + subdirectory;
    fs::create_directories(changed);
    std::ofstream(root + "/bin") << std::string(
        "\x7f"
        "ELF",
        4);
    FakeProcessFacts facts;
    facts.table[100] = {root + "/bin"};
    DesktopApplications applications({{root + "/applications"}, {}}, facts);
    EXPECT_EQ(applications.runningApplication(100), std::nullopt);
    std::ofstream(changed + "late.desktop")
        << "[Desktop Entry]\nType=Application\nExec=" << root << "/bin\n";
    // A later modification time than the one read, whatever the clock's granularity.
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(2));
    auto app = applications.runningApplication(100);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, subdirectory.empty() ? "late" : "vendor-late");
  }
}

// The facts as /proc shows them, on a directory laid out like it.
TEST(ProcProcessFactsTest, ReadsTheSandboxesOfAProcess) {
  TestDirectory directory;
  std::string proc = fs::canonical(directory.path()).string();
  auto process = [&](int pid, const std::string& cgroup) {
    std::string base = proc + "/" + std::to_string(pid);
    fs::create_directories(base + "/root");
    fs::create_symlink("/usr/bin/true", base + "/exe");
    std::ofstream(base + "/cmdline") << std::string("true\0", 5);
    std::ofstream(base + "/cgroup") << cgroup;
    return base;
  };
  process(10,
          "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
          "snap.firefox.firefox-0a1b.scope\n");
  // A hybrid hierarchy: the Snap unit in several controllers' paths.
  process(11,
          "12:pids:/user.slice/snap.office.writer-1.scope\n"
          "1:name=systemd:/user.slice/snap.office.writer-1.scope\n0::/\n");
  process(12, "0::/user.slice/user-1000.slice/session-2.scope\n");
  std::string flat = process(13, "0::/user.slice/app-flatpak-org.example.Flat-1.scope\n");
  std::ofstream(flat + "/root/.flatpak-info")
      << "[Instance]\ninstance-id=1\n[Application]\nname=org.example.Flat\nruntime=x\n";
  ProcProcessFacts facts(proc);
  auto firefox = facts.facts(10);
  ASSERT_TRUE(firefox);
  EXPECT_EQ(firefox->executable, "/usr/bin/true");
  EXPECT_EQ(firefox->snapUnit, "snap.firefox.firefox-0a1b.scope");
  EXPECT_EQ(facts.facts(11)->snapUnit, "snap.office.writer-1.scope");
  EXPECT_EQ(facts.facts(12)->snapUnit, std::nullopt);
  EXPECT_EQ(facts.facts(13)->flatpakApp, "org.example.Flat");
  EXPECT_EQ(facts.facts(13)->snapUnit, std::nullopt);
  EXPECT_EQ(facts.facts(14), std::nullopt);
  auto pids = facts.processIds();
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<int32_t>{10, 11, 12, 13}));
}

TEST(ExecTest, SplitsIntoWords) {
  struct Case {
    const char* exec;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"/usr/bin/app %U", {"/usr/bin/app", "%U"}},
      {"  app\t--flag  ", {"app", "--flag"}},
      {R"("/opt/My App/run" --x)", {"/opt/My App/run", "--x"}},
      {R"("a \"quoted\" \$ \` \\ word")", {R"(a "quoted" $ ` \ word)"}},
      {R"(pre"fix b"c)", {"prefix bc"}},
      {R"("")", {""}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(splitExec(c.exec), c.words) << c.exec;
}

TEST(SearchDirectoriesTest, DataHomeFirstThenDataDirs) {
  EXPECT_EQ(
      applicationDirectories("/h/data", "/a:/b", "/home/u"),
      (std::vector<std::string>{"/h/data/applications", "/a/applications", "/b/applications"}));
  EXPECT_EQ(applicationDirectories(nullptr, "", "/home/u"),
            (std::vector<std::string>{"/home/u/.local/share/applications",
                                      "/usr/local/share/applications", "/usr/share/applications"}));
  EXPECT_EQ(applicationDirectories("", "::/c:", nullptr),
            (std::vector<std::string>{"/c/applications"}));
}

TEST(SearchDirectoriesTest, PathThenTheUsualProgramDirectories) {
  auto directories = programDirectories("/home/u/bin:/usr/bin");
  ASSERT_GE(directories.size(), 3u);
  EXPECT_EQ(directories[0], "/home/u/bin");
  EXPECT_EQ(directories[1], "/usr/bin");
  EXPECT_EQ(std::count(directories.begin(), directories.end(), "/usr/bin"), 1);
  EXPECT_NE(std::find(directories.begin(), directories.end(), "/bin"), directories.end());
}

}  // namespace
}  // namespace mervanto::linuxdesk
