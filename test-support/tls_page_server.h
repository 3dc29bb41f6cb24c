// A test's HTML pages served over TLS on 127.0.0.1, for a browser that maps real web
// hosts to it (a host on the browser's HSTS preload list cannot be served over plain
// http). The certificate is a throwaway self-signed one made at start; the server is
// tls_page_server.py, stopped by its pid. Everything lives in one private directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mervanto {

class TlsPageServer {
 public:
  // Keeps the pages, the certificate and the log in `directory` (made if missing),
  // which its owner removes. Starts nothing.
  explicit TlsPageServer(std::string directory);
  // Stops the server if it still runs.
  ~TlsPageServer();
  TlsPageServer(const TlsPageServer&) = delete;
  TlsPageServer& operator=(const TlsPageServer&) = delete;

  // Writes `html` as the page at https://<host><path> (`path` begins with "/"; a path
  // ending in "/" is its index.html). Pages may be added or changed while it runs.
  void addPage(const std::string& host, const std::string& path, const std::string& html);
  // Makes a certificate for `commonName`, starts the server on a free port and waits at
  // most `seconds` for it to listen. False, with *error saying why, on failure.
  bool start(const std::string& commonName, double seconds, std::string* error);
  // SIGTERM, SIGKILL after a few seconds; reaps the server.
  void stop();

  // The port it listens on, once started.
  int port() const { return port_; }
  // Chromium's --host-resolver-rules value sending every one of `hosts` to the server.
  std::string hostResolverRules(const std::vector<std::string>& hosts) const;

 private:
  std::string directory_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace mervanto
