#!/usr/bin/python3
"""A loopback HTTP server for the remote licence abstract tests.

  epar_server.py <port file> <abstract file>

Listens on 127.0.0.1 at a free port (written to the port file) and answers
GET by path:
  /ok        the abstract file's bytes
  /404       not found
  /big       50 MB of zeros
  /trickle   one byte every half second, for a minute
  /redirect  302 to file:///etc/passwd
  /text      a short text that is no abstract
"""
import http.server
import socketserver
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        try:
            if self.path == "/ok":
                with open(sys.argv[2], "rb") as f:
                    self.send(200, f.read())
            elif self.path == "/big":
                self.send_response(200)
                self.send_header("Content-Length", str(50 << 20))
                self.end_headers()
                chunk = bytes(1 << 16)
                for _ in range(800):
                    self.wfile.write(chunk)
            elif self.path == "/trickle":
                self.send_response(200)
                self.send_header("Content-Length", "120")
                self.end_headers()
                for _ in range(120):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.5)
            elif self.path == "/redirect":
                self.send(302, b"", [("Location", "file:///etc/passwd")])
            elif self.path == "/text":
                self.send(200, b"hello, this is no licence abstract")
            else:
                self.send(404, b"not found")
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
