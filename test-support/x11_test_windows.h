// Windows of the x11_test_window program on a private X desktop, and what the X tools
// tell of them, for the tests of the X window list and of the programs that read it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "test-support/private_x_desktop.h"
#include "test-support/process_harness.h"

namespace mervanto {

struct X11TestWindow {
  std::unique_ptr<ChildProcess> process;
  // The window's id as the X tools take it ("0x400000").
  std::string id;
};

// Opens a window of `instance` and `className` at `geometry` ("WxH+X+Y") on `desktop`
// with x11_test_window at `programPath` and waits until it is mapped; the id is empty
// when it was not within a few seconds. `options` go to the program as they are.
X11TestWindow openTestWindow(PrivateXDesktop& desktop, const std::string& programPath,
                             const std::string& instance, const std::string& className,
                             const std::string& geometry,
                             const std::vector<std::string>& options = {});

// The outer frame of the client window `id` as the X server has it: the geometry of
// the window manager's frame window (its parent), or the window's own geometry when
// it has no frame; nothing when xwininfo cannot tell.
std::optional<Rect> outerFrameOf(PrivateXDesktop& desktop, const std::string& id);

}  // namespace mervanto
