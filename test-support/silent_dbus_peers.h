// D-Bus peers that take a connection or a call and never answer, for the tests of
// what the programs do then: a socket that takes connections and never speaks, and an
// owner of a bus name that never reads what is sent to it.
#pragma once

#include <string>

struct sd_bus;

namespace mervanto {

// A Unix socket at `path` that takes connections (into its backlog) and never says a
// word; address() is its D-Bus address.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path);
  ~SilentSocket();
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  bool listening() const { return listening_; }
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::string address_;
};

// Owns `name` on the bus at `address` for as long as it lives, and never answers.
class SilentNameOwner {
 public:
  SilentNameOwner(const std::string& address, const char* name);
  ~SilentNameOwner();
  SilentNameOwner(const SilentNameOwner&) = delete;
  SilentNameOwner& operator=(const SilentNameOwner&) = delete;

  bool owns() const { return owns_; }

 private:
  sd_bus* bus_ = nullptr;
  bool owns_ = false;
};

}  // namespace mervanto
