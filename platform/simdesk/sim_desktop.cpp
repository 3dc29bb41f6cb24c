// The simulated desktop's accessibility, window list and running applications.
#include "platform/simdesk/sim_desktop.h"

#include <algorithm>

namespace mervanto::simdesk {

namespace {

// The code answers accessibility reads and switch writes, window lists and process lists from a
// model loaded from files in one directory. A call that checks those files compares stamps and
// reloads when one differs; element calls work on the model as it stands. An element call finds
// its application's shard, checks the reference against the model, copies the answer out under a
// lock, and spends its simulated time after releasing the lock. The model, permissions and
// switches are changed with all shards locked, so holding one shard is enough to read them. An
// element's 64-bit id carries the model generation in its high half and a node number in its low
// half, which this mask extracts.
constexpr uint64_t kNodeIndexMask = 0xffffffffu;

RunningApplication runningApplicationOf(const SimApplication& info) {
  RunningApplication app;
  app.pid = info.pid;
  app.bundleIdentifier = info.bundleIdentifier;
  app.bundlePath = info.bundlePath;
  app.executablePath = info.executablePath;
  app.launchDate = info.launchTime;
  app.hidden = info.hidden;
  app.active = info.active;
  app.terminated = info.terminated;
  return app;
}

// Launch time is part of the identity, so switches recorded for a process do not carry over to a
// later one that reuses its pid.
AppInstance instanceOf(const SimApplication& info) {
  return AppInstance{info.pid, info.bundleIdentifier, info.launchTime};
}

bool isSwitch(std::string_view name) {
  return name == kManualAccessibility || name == kEnhancedUserInterface;
}

AXValue noValue() {
  return AXValue(AXSlotError{kAXErrorNoValue});
}

// slot = value, reusing the storage of a string or list the slot already holds.
void assignValue(AXValue& slot, const AXValue& value) {
  if (const std::string* text = value.string()) {
    if (std::string* target = slot.mutableString()) {
      target->assign(*text);
      return;
    }
  } else if (const AXList* list = value.list()) {
    if (AXList* target = slot.mutableList()) {
      // Shrinking drops surplus slots and growing adds default ones. The slots that stay are then
      // assigned recursively, so nested strings and lists keep their storage too.
      target->resize(list->size());
      for (size_t i = 0; i < list->size(); ++i)
        assignValue((*target)[i], (*list)[i]);
      return;
    }
  }
  // Reached when the slot holds another kind than the value, or when the value is neither a string
  // nor a list: the slot is replaced whole.
  slot = value;
}

void assignNoValue(AXValue& slot) {
  if (slot.slotError() != kAXErrorNoValue) slot = noValue();
}

// Assigned straight from the model: a string the slot holds keeps its storage.
void readAttribute(const ModelNode& node, NodeAttribute attribute, AXValue& slot) {
  const AXValue* value = node.attribute(attribute);
  if (!value) {
    assignNoValue(slot);
  } else {
    assignValue(slot, *value);
  }
}

}  // namespace

// Locks the shards in array order, so two holders cannot deadlock on each other. The mutexes are
// not recursive: a thread that already holds a shard's lock must release it before constructing
// one of these.
class SimDesktop::Exclusive {
 public:
  explicit Exclusive(std::array<Shard, kShards>& shards) : shards_(shards) {
    for (Shard& shard : shards_)
      shard.mutex.lock();
  }
  ~Exclusive() {
    for (auto shard = shards_.rbegin(); shard != shards_.rend(); ++shard)
      shard->mutex.unlock();
  }
  // A copy would unlock the same mutexes a second time.
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;

 private:
  std::array<Shard, kShards>& shards_;
};

// Claims are never given up and the scan starts at the first slot, so a pid gets the same shard
// however often it is asked for. The lock, the call counts and the overslept time rely on that.
// Pid 501 is marked 1003. If seven other processes hold the slots, it falls back to shard 501 % 7
// = 4.
SimDesktop::Shard& SimDesktop::shardOf(int32_t pid) const {
  // A process keeps the shard it claimed first, so that two applications' calls never
  // wait for one lock, whatever their pids. Past the free shards they share by pid.
  // The mark is never zero, whatever the pid.
  const int64_t mark = (int64_t{pid} << 1) | 1;
  for (size_t i = 0; i < kProcessShards; ++i) {
    int64_t owner = shardOwners_[i].load(std::memory_order_acquire);
    // A lost race leaves the winner's mark in `owner`.
    if (owner == 0 && shardOwners_[i].compare_exchange_strong(owner, mark)) return shards_[i];
    if (owner == mark) return shards_[i];
  }
  return shards_[static_cast<uint32_t>(pid) % kProcessShards];
}

// Compares stamps without reading file contents. One shard's lock suffices, because the stamps are
// replaced with all shards locked. An empty file list counts as stale, which forces a load.
bool SimDesktop::staleLocked() const {
  if (desktopFiles_.empty()) return true;
  for (const auto& [path, stamp] : desktopFiles_) {
    if (fileStamp(path) != stamp) return true;
  }
  return fileStamp(joinPath(directory_, kPermissionsFile)) != permissionsStamp_ ||
         fileStamp(joinPath(directory_, kSwitchesFile)) != switchesStamp_;
}

// The shard's lock is released before all of them are taken, since locking it twice would
// deadlock. Another thread may reload in that gap; refreshLocked compares the stamps again and
// then finds nothing to do. The body runs with a lock held either way, so it must not lock a shard
// itself.
template <typename Body>
auto SimDesktop::withCurrentModel(Shard& shard, Body body) {
  // Most calls find nothing changed on disk: they read under the one lock, and the
  // other applications' calls go on meanwhile.
  {
    std::lock_guard lock(shard.mutex);
    if (!staleLocked()) return body();
  }
  Exclusive all(shards_);
  refreshLocked();
  return body();
}

// Loads at once, because reads of elements do not look at the files themselves.
SimDesktop::SimDesktop(std::string directory, const Clock& clock)
    : directory_(std::move(directory)), clock_(clock) {
  Exclusive lock(shards_);
  refreshLocked();
}

// Adds up atomics without locking, so a sum taken while other threads make calls is not a snapshot
// of one moment.
AccessibilityCallCounts SimDesktop::callCounts() const {
  AccessibilityCallCounts counts;
  for (const Shard& shard : shards_) {
    counts.multipleReads += shard.multipleReads.load();
    counts.singleReads += shard.singleReads.load();
    counts.writes += shard.writes.load();
  }
  return counts;
}

std::string SimDesktop::lastLoadError() const {
  Exclusive lock(shards_);
  return loadError_;
}

// Needs every shard's lock, as it replaces state that readers use under just one. The desktop, the
// permissions and the switches are compared and reloaded separately, so a new permissions file
// does not invalidate elements.
void SimDesktop::refreshLocked() {
  bool changed = desktopFiles_.empty();
  for (const auto& [path, stamp] : desktopFiles_) {
    if (changed) break;
    changed = fileStamp(path) != stamp;
  }
  if (changed) {
    StampedFiles read;
    std::string error;
    auto model = loadDesktopModel(directory_, &read, &error);
    // The stamps are kept even when the load failed, so a broken desktop is tried again once one
    // of the stamped files changes.
    desktopFiles_ = std::move(read);
    if (model) {
      model_ = std::move(*model);
      // Node elements handed out earlier carry the old number in their id and stop resolving from
      // here on.
      ++generation_;
      loadError_.clear();
    } else {
      loadError_ = error;
    }
  }

  std::string permissionsPath = joinPath(directory_, kPermissionsFile);
  FileStamp permissionsStamp = fileStamp(permissionsPath);
  if (permissionsStamp != permissionsStamp_) {
    // Stored before parsing, so an unusable file is not parsed again until it changes; the earlier
    // permissions stay in force meanwhile.
    permissionsStamp_ = permissionsStamp;
    std::string error;
    if (auto permissions = loadPermissions(directory_, &error)) {
      permissions_ = std::move(*permissions);
    } else {
      loadError_ = error;
    }
  }

  std::string switchesPath = joinPath(directory_, kSwitchesFile);
  FileStamp switchesStamp = fileStamp(switchesPath);
  if (switchesStamp != switchesStamp_) {
    switchesStamp_ = switchesStamp;
    // Removing the file forgets the recorded switches, while a file that cannot be read or parsed
    // leaves them as they were.
    if (!switchesStamp.exists) {
      switches_.clear();
    } else if (auto text = readRegularFile(switchesPath, kSettingsFileLimit)) {
      if (auto records = parseSwitches(*text, nullptr)) switches_ = std::move(*records);
    }
  }
}

// The checks run from the reference to the model: a foreign service, then an outdated generation,
// then a missing or terminated process, then a node number out of range. A low half of zero names
// the application element, which skips the generation check and so stays usable across reloads.
AXError SimDesktop::resolveLocked(const AXElement& element, Target* target) const {
  if (element.service != this) return kAXErrorIllegalArgument;
  uint64_t nodeSlot = element.id & kNodeIndexMask;
  if (nodeSlot != 0 && (element.id >> 32) != generation_) return kAXErrorInvalidUIElement;
  const ModelApplication* app = model_.application(element.pid);
  // A process that is gone does not answer.
  if (!app || app->info.terminated) return kAXErrorCannotComplete;
  target->app = app;
  target->node = nullptr;
  if (nodeSlot != 0) {
    if (nodeSlot > app->nodes.size()) return kAXErrorInvalidUIElement;
    target->node = &app->nodes[nodeSlot - 1];
  }
  return kAXErrorSuccess;
}

// The node index is stored plus one, to keep zero free for the application element. Node 0 in
// generation 2 gets the id 0x200000001, and resolveLocked subtracts the one again.
AXElement SimDesktop::nodeElement(const ModelApplication& app, uint32_t node) {
  return AXElement{this, app.info.pid,
                   (static_cast<uint64_t>(generation_) << 32) | (static_cast<uint64_t>(node) + 1)};
}

AXList SimDesktop::windowElementsLocked(const ModelApplication& app) {
  AXList windows;
  windows.reserve(app.windows.size());
  for (const ModelWindow& window : app.windows)
    windows.emplace_back(nodeElement(app, window.root));
  return windows;
}

// A recorded write wins over the configured starting state, so a recorded false turns off a switch
// that starts on. An empty result means that neither mentions the switch, which a read reports as
// no value.
std::optional<bool> SimDesktop::switchValueLocked(const ModelApplication& app,
                                                  const std::string& name) const {
  if (const SwitchRecord* record = findSwitchRecord(switches_, instanceOf(app.info))) {
    auto it = record->values.find(name);
    if (it != record->values.end()) return it->second;
  }
  const auto& on = app.info.webContent.switchesOn;
  if (std::find(on.begin(), on.end(), name) != on.end()) return true;
  return std::nullopt;
}

// Either switch is enough to show the content, and one that was never set counts as off.
bool SimDesktop::webContentShownLocked(const ModelApplication& app) const {
  if (!app.info.webContent.hiddenUntilSwitch) return true;
  return switchValueLocked(app, kManualAccessibility).value_or(false) ||
         switchValueLocked(app, kEnhancedUserInterface).value_or(false);
}

// The cases go from special to general: the application element, then attributes a window supplies
// for its root node, then children, then the node's own attributes. Changing the order would let a
// root node answer its size from the tree instead of the window frame.
void SimDesktop::readLocked(const Target& target, std::string_view name, const NameMeaning& meaning,
                            AXValue& slot) {
  const ModelApplication& app = *target.app;
  if (!target.node) {
    if (name == "AXRole") {
      slot = AXValue("AXApplication");
    } else if (name == "AXTitle" && app.info.name) {
      slot = AXValue(*app.info.name);
    } else if (name == "AXWindows" || meaning.children) {
      slot = AXValue(windowElementsLocked(app));
    } else if (auto value =
                   isSwitch(name) ? switchValueLocked(app, std::string(name)) : std::nullopt) {
      slot = AXValue(*value);
    } else {
      slot = noValue();
    }
    return;
  }
  const ModelNode& node = *target.node;
  if (node.window >= 0) {
    const ModelWindow& window = app.windows[static_cast<size_t>(node.window)];
    if (name == "AXMinimized") {
      slot = AXValue(window.minimized);
      return;
    }
    if (name == "AXPosition" || name == "AXSize") {
      // The root of a window without a frame has no position or size, whatever its tree says.
      if (!window.frame) {
        slot = noValue();
      } else if (name == "AXPosition") {
        slot = AXValue(Point{window.frame->x, window.frame->y});
      } else {
        slot = AXValue(Size{window.frame->width, window.frame->height});
      }
      return;
    }
  }
  if (meaning.children) {
    // Filled in place, so that a list the slot already holds keeps its storage.
    AXList* children = slot.mutableList();
    if (!children) {
      slot = AXValue(AXList());
      children = slot.mutableList();
    }
    // Hidden web content reads as an empty child list, not as an error, so a caller sees a web
    // area without children.
    if (node.webArea && !webContentShownLocked(app)) {
      children->clear();
      return;
    }
    children->resize(node.children.size());
    for (size_t i = 0; i < node.children.size(); ++i) {
      AXElement element = nodeElement(app, node.children[i]);
      // A slot that already holds an element is overwritten in place; a slot of another kind gets
      // a new value.
      if (AXElement* held = (*children)[i].mutableElement()) {
        *held = element;
      } else {
        (*children)[i] = AXValue(element);
      }
    }
    return;
  }
  if (meaning.attribute) {
    readAttribute(node, *meaning.attribute, slot);
  } else {
    assignNoValue(slot);
  }
}

// An application's own call cost replaces the desktop's. For a node only that node's fault adds
// delay, not the application's. A cost of 0.2 and a delay of 0.1 make 0.3.
double SimDesktop::waitLocked(const Target& target) const {
  double wait = target.app->info.accessibilityCallCost.value_or(model_.accessibilityCallCost);
  const std::optional<SimFault>& fault = target.node ? target.node->fault : target.app->info.fault;
  if (fault) wait += fault->delay;
  return wait;
}

// Sleeps at most the timeout and turns a longer wait into kAXErrorCannotComplete. It must run
// without a shard lock, or a slow call would block others.
AXError SimDesktop::settle(int32_t pid, double wait, double timeout, AXError status) const {
  double owed = std::min(wait, timeout);
  if (owed <= 0) return wait > timeout ? kAXErrorCannotComplete : status;
  // A sleep wakes up late (by some 60 µs here, which would make a call of 140 µs take
  // 200): what the application's earlier calls overslept is taken off this one, so
  // that its calls together take their cost.
  Shard& shard = shardOf(pid);
  // The exchange takes the whole credit in one step, so two concurrent calls cannot both deduct
  // it. With 140 µs owed and 60 µs overslept, 80 µs remain to sleep.
  double due = owed - shard.overslept.exchange(0);
  if (due <= 0) {
    // The credit covers the whole call, so it returns without sleeping and hands back the rest: 50
    // µs owed against 60 µs leaves 10 µs.
    shard.overslept += -due;
  } else {
    double start = clock_.now();
    clock_.sleepFor(due);
    // Beyond a clock's rounding: a fake clock sleeps exactly.
    double late = clock_.now() - start - due;
    if (late > 1e-9) shard.overslept += late;
  }
  return wait > timeout ? kAXErrorCannotComplete : status;
}

bool SimDesktop::isProcessTrusted() {
  Exclusive lock(shards_);
  refreshLocked();
  return permissions_.granted(kAccessibilityPermission);
}

void SimDesktop::setMessagingTimeout(double seconds) {
  Exclusive lock(shards_);
  messagingTimeout_ = seconds > 0 ? seconds : kDefaultMessagingTimeout;
}

// Hands out a reference without looking up the pid. An unknown or terminated process shows up as
// an error when the element is used.
AXElement SimDesktop::application(int32_t pid) {
  return withCurrentModel(shardOf(pid), [&] { return AXElement{this, pid, 0}; });
}

// A reference that does not resolve returns at once and costs no time. Otherwise the wait and the
// timeout are copied under the lock, and the block ends before settle sleeps. The body runs even
// when the call will be late; it is told so by its second argument.
template <bool changes, typename Body>
AXError SimDesktop::call(const AXElement& element, Body body) {
  double wait = 0;
  double timeout = 0;
  AXError status = kAXErrorSuccess;
  {
    std::optional<Exclusive> all;
    std::unique_lock<std::mutex> own;
    if constexpr (changes) {
      all.emplace(shards_);
    } else {
      own = std::unique_lock(shardOf(element.pid).mutex);
    }
    Target target;
    if (AXError error = resolveLocked(element, &target)) return error;
    wait = waitLocked(target);
    timeout = messagingTimeout_;
    status = body(target, wait <= timeout);
  }
  return settle(element.pid, wait, timeout, status);
}

std::optional<AXError> SimDesktop::faultError(const Target& target) {
  const auto& fault = target.node ? target.node->fault : target.app->info.fault;
  if (fault && fault->error) return *fault->error;
  return std::nullopt;
}

AXError SimDesktop::copyMultipleAttributeValues(const AXElement& element,
                                                const std::vector<std::string>& names,
                                                AXValue* reply) {
  ++shardOf(element.pid).multipleReads;
  // A list left in the reply by an earlier read is answered into in place: its slots
  // keep their strings' and lists' storage.
  AXList fresh;
  // An absent reply, or one that holds no list, is answered into a local list that is stored on
  // success.
  AXList* values = reply ? reply->mutableList() : nullptr;
  if (!values) values = &fresh;
  AXError status = call<false>(element, [&](const Target& target, bool answersInTime) {
    if (auto error = faultError(target)) return *error;
    // A call that will time out leaves the slots alone, so a reused reply keeps its former
    // contents.
    if (answersInTime) {
      values->resize(names.size());
      // Most reads are of a plain element's own attributes: answered here directly.
      const ModelNode* node = target.node && target.node->window < 0 ? target.node : nullptr;
      for (size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        std::optional<NodeAttribute> attribute = nodeAttributeNamed(name);
        if (node && attribute) {
          readAttribute(*node, *attribute, (*values)[i]);
        } else {
          readLocked(target, name, meaningOf(name, attribute), (*values)[i]);
        }
      }
    }
    return kAXErrorSuccess;
  });
  if (status == kAXErrorSuccess && reply && values == &fresh) *reply = AXValue(std::move(fresh));
  return status;
}

AXError SimDesktop::copyAttributeValue(const AXElement& element, const std::string& name,
                                       AXValue* value) {
  ++shardOf(element.pid).singleReads;
  // Read into a local value first, so the caller's value is untouched on failure. A missing
  // attribute, a mere slot error in a multiple read, becomes the status of the whole call here.
  AXValue result;
  AXError status = call<false>(element, [&](const Target& target, bool) {
    if (auto error = faultError(target)) return *error;
    readLocked(target, name, meaningOf(name), result);
    return result.slotError().value_or(kAXErrorSuccess);
  });
  if (status == kAXErrorSuccess && value) *value = std::move(result);
  return status;
}

AXError SimDesktop::setAttributeValue(const AXElement& element, const std::string& name,
                                      bool value) {
  ++shardOf(element.pid).writes;
  // The only call that changes the desktop: it takes every shard's lock.
  return call<true>(element, [&](const Target& target, bool) {
    const SimApplication& info = target.app->info;
    const auto& accepted = info.webContent.acceptedSwitches;
    // Switches belong to the application element, and the application must accept them; a refused
    // name records nothing.
    if (target.node || !isSwitch(name) ||
        std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
      return kAXErrorAttributeUnsupported;
    }
    if (info.fault && info.fault->error) return *info.fault->error;
    // The write takes effect even when its answer comes late or is an error code.
    AppInstance instance = instanceOf(info);
    // The records that come back replace the ones in memory. When the write could not be recorded,
    // the branch below applies it to this object's memory alone.
    if (auto records = recordSwitchWrite(directory_, instance, name, value)) {
      switches_ = std::move(*records);
    } else {
      auto it = std::find_if(switches_.begin(), switches_.end(),
                             [&](const SwitchRecord& r) { return r.instance == instance; });
      if (it == switches_.end()) it = switches_.insert(switches_.end(), {instance, {}, {}});
      it->values[name] = value;
      it->writes[name] += 1;
    }
    // A configured status changes the answer but not the effect, since the switch has been set by
    // now.
    auto configured = info.webContent.switchWriteStatus.find(name);
    return configured != info.webContent.switchWriteStatus.end() ? configured->second
                                                                 : kAXErrorSuccess;
  });
}

// Uses the desktop's own shard, so listing windows does not contend with the reads of an
// application.
std::optional<std::vector<WindowListEntry>> SimDesktop::copyWindowList(uint32_t options) {
  return withCurrentModel(desktopShard(), [&] { return windowListLocked(options); });
}

// An unavailable list is an empty optional, distinct from an available list with no windows. The
// windows in otherWindows come first, ahead of the applications' own.
std::optional<std::vector<WindowListEntry>> SimDesktop::windowListLocked(uint32_t options) const {
  if (model_.windowListUnavailable) return std::nullopt;
  bool onScreenOnly = (options & kWindowListOptionOnScreenOnly) != 0;
  bool excludeDesktop = (options & kWindowListExcludeDesktopElements) != 0;
  std::vector<WindowListEntry> list;
  for (const SimOtherWindow& other : model_.otherWindows) {
    if ((onScreenOnly && !other.onScreen) || (excludeDesktop && other.desktopElement)) continue;
    list.push_back(WindowListEntry{other.ownerPid, other.ownerName, other.layer, other.bounds});
  }
  // Front to back: the active application's windows before the others'.
  auto appendWindows = [&](const ModelApplication& app) {
    for (const ModelWindow& window : app.windows) {
      // An explicit onScreen value wins; without one, a window is on screen unless its application
      // is hidden or it is minimized.
      bool onScreen = window.onScreen.value_or(!app.info.hidden && !window.minimized);
      if (onScreenOnly && !onScreen) continue;
      std::optional<Rect> bounds =
          window.windowServerBounds ? window.windowServerBounds : window.frame;
      list.push_back(WindowListEntry{app.info.pid, app.info.name, window.layer, bounds});
    }
  };
  // Pass 0 takes the active applications and pass 1 the rest, keeping the model's order within
  // each pass.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ModelApplication& app : model_.applications) {
      if (app.info.terminated || app.info.active != (pass == 0)) continue;
      appendWindows(app);
    }
  }
  return list;
}

// Terminated applications are listed too, marked as such, unlike in the window list.
std::vector<RunningApplication> SimDesktop::runningApplications() {
  Exclusive lock(shards_);
  refreshLocked();
  std::vector<RunningApplication> apps;
  apps.reserve(model_.applications.size());
  for (const ModelApplication& app : model_.applications) {
    apps.push_back(runningApplicationOf(app.info));
  }
  return apps;
}

std::optional<RunningApplication> SimDesktop::runningApplication(int32_t pid) {
  Exclusive lock(shards_);
  refreshLocked();
  const ModelApplication* app = model_.application(pid);
  if (!app) return std::nullopt;
  return runningApplicationOf(app->info);
}

}  // namespace mervanto::simdesk
