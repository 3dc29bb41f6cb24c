// Opening test windows and reading their frames with xwininfo.
#include "test-support/x11_test_windows.h"

#include <cstdlib>
#include <sstream>

namespace mervanto {

namespace {

// The number after `label` in xwininfo's output.
std::optional<long> field(const std::string& text, const std::string& label) {
  auto at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  // Base 0 takes both decimal and 0x numbers, and strtol skips the blanks after the label.
  return std::strtol(text.c_str() + at + label.size(), nullptr, 0);
}

}  // namespace

X11TestWindow openTestWindow(PrivateXDesktop& desktop, const std::string& programPath,
                             const std::string& instance, const std::string& className,
                             const std::string& geometry, const std::vector<std::string>& options) {
  std::vector<std::string> arguments{instance, className, geometry};
  arguments.insert(arguments.end(), options.begin(), options.end());
  X11TestWindow window;
  window.process = std::make_unique<ChildProcess>(programPath, arguments, desktop.environment());
  // A timeout leaves the id empty, but the process stays with the returned window, so the caller
  // owns it either way.
  window.id = window.process->readLine(10).value_or("");
  return window;
}

std::optional<Rect> outerFrameOf(PrivateXDesktop& desktop, const std::string& id) {
  // The first call names the window's parent, the second the root window; comparing the two tells
  // whether a window manager has put a frame around the client.
  auto tree = desktop.run({"xwininfo", "-tree", "-id", id}, 10);
  auto root = desktop.run({"xwininfo", "-root"}, 10);
  if (!tree || !root) return std::nullopt;
  auto parent = tree->find("Parent window id: ");
  auto rootAt = root->find("Window id: ");
  if (parent == std::string::npos || rootAt == std::string::npos) return std::nullopt;
  std::string parentId;
  // 18 is the length of "Parent window id: ", as 11 below is that of "Window id: ". Reading with
  // >> stops at the next blank, which leaves the bare id without the window's name.
  std::istringstream(tree->substr(parent + 18)) >> parentId;
  std::string rootId;
  std::istringstream(root->substr(rootAt + 11)) >> rootId;
  auto info = desktop.run({"xwininfo", "-id", parentId == rootId ? id : parentId}, 10);
  if (!info) return std::nullopt;
  auto x = field(*info, "Absolute upper-left X:");
  auto y = field(*info, "Absolute upper-left Y:");
  auto width = field(*info, "Width:");
  auto height = field(*info, "Height:");
  auto border = field(*info, "Border width:");
  // One absent label drops the whole result. Otherwise, an absolute X of 102 with border 2 and
  // width 300 gives a frame that starts at 100 and is 304 wide.
  if (!x || !y || !width || !height || !border) return std::nullopt;
  // The absolute position is inside the border.
  return Rect{static_cast<double>(*x - *border), static_cast<double>(*y - *border),
              static_cast<double>(*width + 2 * *border),
              static_cast<double>(*height + 2 * *border)};
}

}  // namespace mervanto
