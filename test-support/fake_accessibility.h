// An in-memory desktop for unit tests: accessibility elements built in code, the
// on-screen window list and the running applications, with injectable faults and
// call costs spent on a FakeClock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "test-support/fake_clock.h"

namespace mervanto {

class FakeAccessibility : public Accessibility, public WindowServer, public Workspace {
 public:
  // Attribute values of one element, by name.
  using Attributes = std::map<std::string, AXValue>;

  // One attribute set through setAttributeValue.
  struct SetCall {
    AXElement element;
    std::string name;
    bool value = false;
    bool operator==(const SetCall&) const = default;
  };

  explicit FakeAccessibility(const FakeClock& clock) : clock_(clock) {}

  // --- Building the desktop ---

  // Registers a running application (listed in the order added) and its
  // application element, and returns that element.
  AXElement addApplication(const RunningApplication& application);
  AXElement addApplication(int32_t pid, std::optional<std::string> bundleIdentifier = {});
  // The running application with that pid, to change its hidden or terminated flags.
  RunningApplication& runningApplicationFor(int32_t pid);

  // A window of `application`: appended to its "AXWindows", with "AXMinimized" and,
  // when a frame is given, "AXPosition" and "AXSize".
  AXElement addWindow(const AXElement& application, bool minimized = false,
                      std::optional<Rect> frame = std::nullopt, Attributes attributes = {});
  // A new element appended to the "AXChildren" of `parent`.
  AXElement addChild(const AXElement& parent, Attributes attributes = {});
  // A new element attached nowhere.
  AXElement addElement(int32_t pid, Attributes attributes = {});

  void set(const AXElement& element, const std::string& name, AXValue value);
  void erase(const AXElement& element, const std::string& name);

  // --- Faults and costs ---

  // Every multiple-attribute read of the element fails with `code`; with `whenAsking`,
  // only the reads that ask for that attribute (say "AXChildren" to fail the
  // snapshot of a window whose state stays readable).
  void failMultipleReads(const AXElement& element, AXError code, std::string whenAsking = {});
  // The multiple-attribute read of the element succeeds with exactly `reply`.
  void replaceMultipleReply(const AXElement& element, AXValue reply);
  // The attribute reads as this per-slot error in multiple reads and fails with
  // `code` in single reads.
  void failAttribute(const AXElement& element, const std::string& name, AXError code);
  // Setting the attribute answers `status`; the value is stored only when `applies`.
  void setSetStatus(const AXElement& element, const std::string& name, AXError status,
                    bool applies = false);
  // Each call on the element spends `seconds` on the clock (on top of the call cost).
  void setDelay(const AXElement& element, double seconds);
  // Each accessibility call spends `seconds` on the clock.
  void setCallCost(double seconds);

  // --- The window list ---

  void addWindowListEntry(const WindowListEntry& entry);
  // Makes copyWindowList answer nothing.
  void setWindowListAvailable(bool available);

  // --- What the code under test did ---

  int multipleReadCount() const;
  int windowListCallCount() const;
  std::optional<uint32_t> lastWindowListOptions() const;
  std::vector<SetCall> setCalls() const;
  // How often the session setting was restored and recovered.
  int sessionRestoreCount() const;
  int sessionRecoverCount() const;
  // The current value of an attribute, if any.
  std::optional<AXValue> attribute(const AXElement& element, const std::string& name) const;

  // --- Accessibility ---
  bool isProcessTrusted() override;
  void setMessagingTimeout(double seconds) override;
  AXElement application(int32_t pid) override;
  AXError copyMultipleAttributeValues(const AXElement& element,
                                      const std::vector<std::string>& names,
                                      AXValue* reply) override;
  AXError copyAttributeValue(const AXElement& element, const std::string& name,
                             AXValue* value) override;
  AXError setAttributeValue(const AXElement& element, const std::string& name, bool value) override;
  void restoreSessionSetting() override;
  void recoverSessionSetting() override;

  // --- WindowServer ---
  std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) override;

  // --- Workspace ---
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

  void setTrusted(bool trusted);
  double messagingTimeout() const;

 private:
  struct SetBehaviour {
    AXError status = kAXErrorSuccess;
    bool applies = true;
  };
  struct Element {
    int32_t pid = 0;
    Attributes attributes;
    std::map<std::string, AXError> failures;
    std::map<std::string, SetBehaviour> setBehaviour;
    std::optional<AXError> multipleFailure;
    std::string multipleFailureWhenAsking;
    std::optional<AXValue> multipleReply;
    double delay = 0;
  };

  AXElement makeElement(int32_t pid, Attributes attributes);
  Element& at(const AXElement& element);
  // The element the call is about, after spending its cost; null when unknown.
  Element* enter(const AXElement& element);
  void append(const AXElement& parent, const std::string& list, const AXElement& child);

  const FakeClock& clock_;
  mutable std::recursive_mutex mutex_;
  bool trusted_ = true;
  double messagingTimeout_ = 0;
  std::vector<Element> elements_;  // the element with id n is elements_[n - 1]
  std::map<int32_t, AXElement> applicationElements_;
  std::vector<RunningApplication> applications_;
  std::vector<WindowListEntry> windowList_;
  bool windowListAvailable_ = true;
  double callCost_ = 0;
  int multipleReads_ = 0;
  int windowListCalls_ = 0;
  std::optional<uint32_t> lastWindowListOptions_;
  std::vector<SetCall> setCalls_;
  int sessionRestores_ = 0;
  int sessionRecovers_ = 0;
};

}  // namespace mervanto
