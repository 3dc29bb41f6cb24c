#!/usr/bin/env python3
# Serves a test's pages over TLS on 127.0.0.1: the file PAGES/<host>/<path> for
# https://<host>/<path> (index.html for a path ending in "/"), always as HTML, so a
# page needs no extension in its URL. Writes the port it listens on, then serves until
# it is ended. Each connection has a thread of its own: a connection the browser opens
# ahead and leaves idle does not hold up the others.
#
#   tls_page_server.py PAGES CERTIFICATE KEY
import http.server
import os
import ssl
import sys


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        path = self.path.split("?")[0]
        if path.endswith("/"):
            path += "index.html"
        pages = os.path.realpath(self.server.pages)
        file = os.path.realpath(os.path.join(pages, host, path.lstrip("/")))
        if not file.startswith(pages + os.sep) or not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.headers.get("Host"), format % args))


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, pages, certificate, key):
        super().__init__(("127.0.0.1", 0), PageHandler)
        self.pages = pages
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        # The handshake runs in the connection's thread, not in accept().
        self.socket = context.wrap_socket(
            self.socket, server_side=True, do_handshake_on_connect=False)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: tls_page_server.py PAGES CERTIFICATE KEY\n")
        return 64
    server = TlsServer(*sys.argv[1:])
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
