// A unified log that keeps its records in memory, for tests, with bounded waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unified_log.h"

namespace mervanto {

class CapturingLog : public UnifiedLog {
 public:
  struct Record {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
    bool operator==(const Record&) const = default;
  };

  void write(std::string_view subsystem, std::string_view category, LogLevel level,
             std::string_view message) override {
    {
      std::lock_guard lock(mutex_);
      records_.push_back(
          {std::string(subsystem), std::string(category), level, std::string(message)});
    }
    changed_.notify_all();
  }

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The messages, each prefixed with its level name and ": ".
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& record : records_) {
      lines.push_back(std::string(logLevelName(record.level)) + ": " + record.message);
    }
    return lines;
  }
  // How many records have exactly `line` (as lines() renders it).
  int count(const std::string& line) const {
    int n = 0;
    for (const auto& l : lines())
      n += l == line ? 1 : 0;
    return n;
  }
  // Waits up to `timeout` until `line` was logged at least `times` times.
  bool waitFor(const std::string& line, int times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      int n = 0;
      for (const auto& record : records_) {
        n += std::string(logLevelName(record.level)) + ": " + record.message == line ? 1 : 0;
      }
      return n >= times;
    });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
};

}  // namespace mervanto
