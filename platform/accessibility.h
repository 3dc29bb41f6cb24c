// The accessibility service: process trust, application elements, attribute reads
// and writes, and the messaging timeout.
#pragma once

#include <string>
#include <vector>

#include "platform/ax_value.h"

namespace mervanto {

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use accessibility (the user granted the permission).
  virtual bool isProcessTrusted() = 0;

  // Bounds every later call of this process: a target that has not answered after
  // `seconds` makes the call fail with kAXErrorCannotComplete.
  virtual void setMessagingTimeout(double seconds) = 0;

  // The application element of a process. Always succeeds; reads of an element of
  // a process that does not exist fail.
  virtual AXElement application(int32_t pid) = 0;

  // Reads several attributes in one exchange. On success stores a list in *reply
  // with one entry per name, in order, where an unreadable attribute holds an
  // AXSlotError, and returns kAXErrorSuccess. Otherwise returns the failure code
  // (kAXErrorCannotComplete when the target did not answer in time). A list that
  // *reply already holds may be answered into in place, its slots keeping their
  // storage, so that a caller reading many elements allocates little.
  virtual AXError copyMultipleAttributeValues(const AXElement& element,
                                              const std::vector<std::string>& names,
                                              AXValue* reply) = 0;

  // Reads one attribute. On success stores it in *value and returns kAXErrorSuccess.
  virtual AXError copyAttributeValue(const AXElement& element, const std::string& name,
                                     AXValue* value) = 0;

  // Sets a boolean attribute and returns the status of the call.
  virtual AXError setAttributeValue(const AXElement& element, const std::string& name,
                                    bool value) = 0;

  // Where applications export their web content only while a setting of the whole
  // desktop session is on, setting an application's "AXManualAccessibility" to true
  // turns that setting on too, and the service keeps a record of it. Turns the
  // setting back off if this process turned it on and it is still on. Nothing where
  // no such setting exists.
  virtual void restoreSessionSetting() {}
  // Turns the session setting back off (if still on) when the record says an earlier
  // process that no longer runs turned it on, and drops that record.
  virtual void recoverSessionSetting() {}
};

}  // namespace mervanto
