// An in-memory desktop for unit tests: elements, window list and running applications.
#include "test-support/fake_accessibility.h"

#include <algorithm>
#include <stdexcept>

namespace mervanto {

using Lock = std::lock_guard<std::recursive_mutex>;

AXElement FakeAccessibility::makeElement(int32_t pid, Attributes attributes) {
  Element element;
  element.pid = pid;
  element.attributes = std::move(attributes);
  elements_.push_back(std::move(element));
  return AXElement{this, pid, static_cast<uint64_t>(elements_.size())};
}

FakeAccessibility::Element& FakeAccessibility::at(const AXElement& element) {
  if (element.service != this || element.id == 0 || element.id > elements_.size()) {
    throw std::invalid_argument("not an element of this fake");
  }
  return elements_[element.id - 1];
}

void FakeAccessibility::append(const AXElement& parent, const std::string& list,
                               const AXElement& child) {
  Element& owner = at(parent);
  auto found = owner.attributes.find(list);
  if (found == owner.attributes.end() || !found->second.list()) {
    owner.attributes[list] = AXValue(AXList{AXValue(child)});
    return;
  }
  AXList entries = *found->second.list();
  entries.push_back(AXValue(child));
  found->second = AXValue(std::move(entries));
}

AXElement FakeAccessibility::addApplication(const RunningApplication& application) {
  Lock lock(mutex_);
  applications_.push_back(application);
  AXElement element = makeElement(application.pid, {{"AXRole", AXValue("AXApplication")}});
  applicationElements_[application.pid] = element;
  return element;
}

AXElement FakeAccessibility::addApplication(int32_t pid,
                                            std::optional<std::string> bundleIdentifier) {
  RunningApplication application;
  application.pid = pid;
  application.bundleIdentifier = std::move(bundleIdentifier);
  return addApplication(application);
}

RunningApplication& FakeAccessibility::runningApplicationFor(int32_t pid) {
  Lock lock(mutex_);
  for (RunningApplication& application : applications_) {
    if (application.pid == pid) return application;
  }
  throw std::invalid_argument("no running application with that pid");
}

AXElement FakeAccessibility::addWindow(const AXElement& application, bool minimized,
                                       std::optional<Rect> frame, Attributes attributes) {
  Lock lock(mutex_);
  attributes.emplace("AXRole", AXValue("AXWindow"));
  attributes["AXMinimized"] = AXValue(minimized);
  if (frame) {
    attributes["AXPosition"] = AXValue(Point{frame->x, frame->y});
    attributes["AXSize"] = AXValue(Size{frame->width, frame->height});
  }
  AXElement window = makeElement(application.pid, std::move(attributes));
  append(application, "AXWindows", window);
  return window;
}

AXElement FakeAccessibility::addChild(const AXElement& parent, Attributes attributes) {
  Lock lock(mutex_);
  AXElement child = makeElement(parent.pid, std::move(attributes));
  append(parent, "AXChildren", child);
  return child;
}

AXElement FakeAccessibility::addElement(int32_t pid, Attributes attributes) {
  Lock lock(mutex_);
  return makeElement(pid, std::move(attributes));
}

void FakeAccessibility::set(const AXElement& element, const std::string& name, AXValue value) {
  Lock lock(mutex_);
  at(element).attributes[name] = std::move(value);
}

void FakeAccessibility::erase(const AXElement& element, const std::string& name) {
  Lock lock(mutex_);
  at(element).attributes.erase(name);
}

void FakeAccessibility::failMultipleReads(const AXElement& element, AXError code,
                                          std::string whenAsking) {
  Lock lock(mutex_);
  Element& target = at(element);
  target.multipleFailure = code;
  target.multipleFailureWhenAsking = std::move(whenAsking);
}

void FakeAccessibility::replaceMultipleReply(const AXElement& element, AXValue reply) {
  Lock lock(mutex_);
  at(element).multipleReply = std::move(reply);
}

void FakeAccessibility::failAttribute(const AXElement& element, const std::string& name,
                                      AXError code) {
  Lock lock(mutex_);
  at(element).failures[name] = code;
}

void FakeAccessibility::setSetStatus(const AXElement& element, const std::string& name,
                                     AXError status, bool applies) {
  Lock lock(mutex_);
  at(element).setBehaviour[name] = SetBehaviour{status, applies};
}

void FakeAccessibility::setDelay(const AXElement& element, double seconds) {
  Lock lock(mutex_);
  at(element).delay = seconds;
}

void FakeAccessibility::setCallCost(double seconds) {
  Lock lock(mutex_);
  callCost_ = seconds;
}

void FakeAccessibility::addWindowListEntry(const WindowListEntry& entry) {
  Lock lock(mutex_);
  windowList_.push_back(entry);
}

void FakeAccessibility::setWindowListAvailable(bool available) {
  Lock lock(mutex_);
  windowListAvailable_ = available;
}

int FakeAccessibility::multipleReadCount() const {
  Lock lock(mutex_);
  return multipleReads_;
}

int FakeAccessibility::windowListCallCount() const {
  Lock lock(mutex_);
  return windowListCalls_;
}

std::optional<uint32_t> FakeAccessibility::lastWindowListOptions() const {
  Lock lock(mutex_);
  return lastWindowListOptions_;
}

int FakeAccessibility::sessionRestoreCount() const {
  std::lock_guard lock(mutex_);
  return sessionRestores_;
}

int FakeAccessibility::sessionRecoverCount() const {
  std::lock_guard lock(mutex_);
  return sessionRecovers_;
}

void FakeAccessibility::restoreSessionSetting() {
  std::lock_guard lock(mutex_);
  ++sessionRestores_;
}

void FakeAccessibility::recoverSessionSetting() {
  std::lock_guard lock(mutex_);
  ++sessionRecovers_;
}

std::vector<FakeAccessibility::SetCall> FakeAccessibility::setCalls() const {
  Lock lock(mutex_);
  return setCalls_;
}

std::optional<AXValue> FakeAccessibility::attribute(const AXElement& element,
                                                    const std::string& name) const {
  Lock lock(mutex_);
  if (element.service != this || element.id == 0 || element.id > elements_.size()) {
    return std::nullopt;
  }
  const Attributes& attributes = elements_[element.id - 1].attributes;
  auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  return found->second;
}

void FakeAccessibility::setTrusted(bool trusted) {
  Lock lock(mutex_);
  trusted_ = trusted;
}

double FakeAccessibility::messagingTimeout() const {
  Lock lock(mutex_);
  return messagingTimeout_;
}

bool FakeAccessibility::isProcessTrusted() {
  Lock lock(mutex_);
  return trusted_;
}

void FakeAccessibility::setMessagingTimeout(double seconds) {
  Lock lock(mutex_);
  messagingTimeout_ = seconds;
}

AXElement FakeAccessibility::application(int32_t pid) {
  Lock lock(mutex_);
  auto found = applicationElements_.find(pid);
  // An element of no known process: every read of it fails.
  if (found == applicationElements_.end()) return AXElement{this, pid, 0};
  return found->second;
}

FakeAccessibility::Element* FakeAccessibility::enter(const AXElement& element) {
  clock_.advance(callCost_);
  if (element.service != this || element.id == 0 || element.id > elements_.size()) {
    return nullptr;
  }
  Element& target = elements_[element.id - 1];
  clock_.advance(target.delay);
  return &target;
}

AXError FakeAccessibility::copyMultipleAttributeValues(const AXElement& element,
                                                       const std::vector<std::string>& names,
                                                       AXValue* reply) {
  Lock lock(mutex_);
  ++multipleReads_;
  Element* target = enter(element);
  if (!target) return kAXErrorInvalidUIElement;
  if (target->multipleFailure &&
      (target->multipleFailureWhenAsking.empty() ||
       std::find(names.begin(), names.end(), target->multipleFailureWhenAsking) != names.end())) {
    return *target->multipleFailure;
  }
  if (target->multipleReply) {
    *reply = *target->multipleReply;
    return kAXErrorSuccess;
  }
  AXList slots;
  slots.reserve(names.size());
  for (const std::string& name : names) {
    auto failure = target->failures.find(name);
    if (failure != target->failures.end()) {
      slots.emplace_back(AXSlotError{failure->second});
      continue;
    }
    auto found = target->attributes.find(name);
    if (found == target->attributes.end()) {
      slots.emplace_back(AXSlotError{kAXErrorNoValue});
    } else {
      slots.push_back(found->second);
    }
  }
  *reply = AXValue(std::move(slots));
  return kAXErrorSuccess;
}

AXError FakeAccessibility::copyAttributeValue(const AXElement& element, const std::string& name,
                                              AXValue* value) {
  Lock lock(mutex_);
  Element* target = enter(element);
  if (!target) return kAXErrorInvalidUIElement;
  auto failure = target->failures.find(name);
  if (failure != target->failures.end()) return failure->second;
  auto found = target->attributes.find(name);
  if (found == target->attributes.end()) return kAXErrorNoValue;
  *value = found->second;
  return kAXErrorSuccess;
}

AXError FakeAccessibility::setAttributeValue(const AXElement& element, const std::string& name,
                                             bool value) {
  Lock lock(mutex_);
  setCalls_.push_back(SetCall{element, name, value});
  Element* target = enter(element);
  if (!target) return kAXErrorInvalidUIElement;
  SetBehaviour behaviour;
  auto found = target->setBehaviour.find(name);
  if (found != target->setBehaviour.end()) behaviour = found->second;
  if (behaviour.applies) target->attributes[name] = AXValue(value);
  return behaviour.status;
}

std::optional<std::vector<WindowListEntry>> FakeAccessibility::copyWindowList(uint32_t options) {
  Lock lock(mutex_);
  ++windowListCalls_;
  lastWindowListOptions_ = options;
  if (!windowListAvailable_) return std::nullopt;
  return windowList_;
}

std::vector<RunningApplication> FakeAccessibility::runningApplications() {
  Lock lock(mutex_);
  return applications_;
}

std::optional<RunningApplication> FakeAccessibility::runningApplication(int32_t pid) {
  Lock lock(mutex_);
  for (const RunningApplication& application : applications_) {
    if (application.pid == pid) return application;
  }
  return std::nullopt;
}

}  // namespace mervanto
