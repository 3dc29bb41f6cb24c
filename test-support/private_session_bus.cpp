// Starting and stopping a private dbus-daemon.
#include "test-support/private_session_bus.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test-support/test_daemons.h"

namespace mervanto {

namespace {

// A session bus that lets every local client of ours talk to every other, and whose
// only service directory is the given one.
std::string configuration(const std::string& socketPath, const std::string& services) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=)" +
         socketPath + R"(</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" +
         services + R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus(std::string directory, std::string socketPath)
    : directory_(std::move(directory)), socketPath_(std::move(socketPath)) {
  std::filesystem::create_directories(serviceDirectory());
}

PrivateSessionBus::~PrivateSessionBus() {
  stop();
}

bool PrivateSessionBus::start(const std::map<std::string, std::string>& environment, double seconds,
                              std::string* error) {
  std::string config = directory_ + "/session.conf";
  std::ofstream(config) << configuration(socketPath_, serviceDirectory());
  // The bus runs as our child (so that it ends with us), printing its address and pid.
  // As a subreaper we inherit what it starts by activation, to reap it once stopped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  SpawnedProcess bus = spawnProcess(
      {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1", "--print-pid=1"},
      environment, directory_ + "/bus.log", true);
  std::string printed = readOutputUntil(bus.output, seconds, [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') >= 2;
  });
  ::close(bus.output);
  auto newline = printed.find('\n');
  if (newline == std::string::npos || printed.find('\n', newline + 1) == std::string::npos) {
    *error = "the session bus did not start";
    endProcess(bus.pid);
    return false;
  }
  address_ = printed.substr(0, newline);
  pid_ = bus.pid;
  return true;
}

void PrivateSessionBus::stop() {
  endProcess(pid_);
  pid_ = -1;
  address_.clear();
}

}  // namespace mervanto
