// Making the certificate with openssl and running the page server.
#include "test-support/tls_page_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "test-support/test_daemons.h"

namespace mervanto {

// Serves a test's pages from a Python child process over TLS, with files on disk as the link
// between them. addPage writes into pages/<host>, which the child is given as its root; start
// makes the key and certificate first, since the child takes both, then learns the port from the
// child's first output line. hostResolverRules builds on that port, so it is of use after a
// successful start.
TlsPageServer::TlsPageServer(std::string directory) : directory_(std::move(directory)) {
  std::filesystem::create_directories(directory_ + "/pages");
}

TlsPageServer::~TlsPageServer() {
  stop();
}

void TlsPageServer::addPage(const std::string& host, const std::string& path,
                            const std::string& html) {
  // Host "a.test" with path "/x/" becomes pages/a.test/x/index.html.
  std::string file = directory_ + "/pages/" + host + path;
  if (file.back() == '/') file += "index.html";
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // Written aside and renamed, so the server never sends half a page.
  std::ofstream(file + ".new") << html;
  std::filesystem::rename(file + ".new", file);
}

bool TlsPageServer::start(const std::string& commonName, double seconds, std::string* error) {
  // One deadline covers both steps: of 10 seconds, an openssl run of 3 leaves 7 for the port line.
  double deadline = monotonicSeconds() + seconds;
  std::string log = directory_ + "/server.log";
  std::string certificate = directory_ + "/certificate.pem";
  std::string key = directory_ + "/key.pem";
  SpawnedProcess server;
  try {
    if (!runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                     "-subj", "/CN=" + commonName, "-keyout", key, "-out", certificate},
                    {}, log, deadline - monotonicSeconds())) {
      *error = "openssl made no certificate (see " + log + ")";
      return false;
    }
    server = spawnProcess(
        {"python3", TLS_PAGE_SERVER_PATH, directory_ + "/pages", certificate, key}, {}, log, true);
  } catch (const std::exception& e) {
    // openssl or python3 is missing.
    *error = e.what();
    return false;
  }
  pid_ = server.pid;
  std::string line =
      readOutputUntil(server.output, deadline - monotonicSeconds(),
                      [](const std::string& text) { return text.find('\n') != std::string::npos; });
  ::close(server.output);
  // No line, or one that starts with no number, gives 0 and counts as failure. pid_ is already set
  // by then, so stop() still ends the child.
  port_ = std::atoi(line.c_str());
  if (port_ > 0) return true;
  std::ifstream file(log);
  *error = "the page server did not start: " +
           std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return false;
}

void TlsPageServer::stop() {
  // endProcess ignores a pid <= 0, so stop() may be repeated or come before start.
  endProcess(pid_);
  pid_ = -1;
  port_ = 0;
}

std::string TlsPageServer::hostResolverRules(const std::vector<std::string>& hosts) const {
  std::string rules;
  for (const std::string& host : hosts) {
    if (!rules.empty()) rules += ", ";
    rules += "MAP " + host + " 127.0.0.1:" + std::to_string(port_);
  }
  return rules;
}

}  // namespace mervanto
