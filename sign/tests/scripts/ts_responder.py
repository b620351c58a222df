#!/usr/bin/python3
"""A legacy Authenticode time-stamp server for the tests, on 127.0.0.1.

Usage: ts_responder.py FIXTURES_DIR [PORT_FILE].  Listens on a free port
and prints "PORT <n>" on the first line of its output (or writes <n> into
PORT_FILE); answers until its standard input closes (with PORT_FILE: until
it is stopped, or at most five minutes).  The path of a POST chooses the answer:
  /ok          the stamp: `openssl cms -sign -binary -nodetach -md sha1 -nosmimecap`
               of the request's signature value with the TSA key, base64
  /500         status 500 with an HTML page
  /notype      the stamp without a Content-Type header
  /two         signed data with two signer infos
  /badbase64   text that is not base64
  /other       a stamp of other bytes than the value sent
  /big         50 MB of base64 text
  /trickle     a few bytes a second
  /redirect    302 to the same path on https (a scheme change)
  /hop         302 to /ok on the same server
"""
import base64
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

FIX = sys.argv[1]


def der_element(data, pos):
    """(tag byte, content start, content end) of the element at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        n = length & 0x7F
        length = int.from_bytes(data[pos:pos + n], "big")
        pos += n
    return tag, pos, pos + length


def request_value(body):
    der = base64.b64decode(b"".join(body.split()))
    _, s, _ = der_element(der, 0)          # SEQUENCE
    _, s2, e2 = der_element(der, s)        # OID
    _, s3, _ = der_element(der, e2)        # SEQUENCE content info
    _, s4, e4 = der_element(der, s3)       # OID data
    _, s5, _ = der_element(der, e4)        # [0]
    _, s6, e6 = der_element(der, s5)       # OCTET STRING
    return der[s6:e6]


def cms_sign(value, signers):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "value")
        with open(path, "wb") as f:
            f.write(value)
        cmd = ["openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha1", "-nosmimecap",
               "-in", path, "-outform", "DER"]
        for s in signers:
            cmd += ["-signer", os.path.join(FIX, s + ".pem"), "-inkey", os.path.join(FIX, s + ".key")]
        return subprocess.run(cmd, check=True, capture_output=True).stdout


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="application/octet-stream"):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def moved(self, location):
        self.send_response(307)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        mode = self.path.strip("/")
        if mode == "redirect":
            return self.moved("https://127.0.0.1:%d/ok" % self.server.server_address[1])
        if mode == "hop":
            return self.moved("http://127.0.0.1:%d/ok" % self.server.server_address[1])
        value = request_value(body)
        if mode == "500":
            return self.reply(500, b"<html><body>Internal error</body></html>", "text/html")
        if mode == "badbase64":
            return self.reply(200, b"<html>not base64 at all!</html>")
        if mode == "big":
            return self.reply(200, b"QUFB" * (50 * 1024 * 1024 // 4))
        if mode == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"QUFB")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            return
        signers = ["tsa", "root"] if mode == "two" else ["tsa"]
        stamped = value if mode != "other" else value[::-1]
        text = base64.encodebytes(cms_sign(stamped, signers))
        return self.reply(200, text, None if mode == "notype" else "application/octet-stream")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if len(sys.argv) > 2:
        with open(sys.argv[2] + ".tmp", "w") as f:
            f.write(str(port))
        os.rename(sys.argv[2] + ".tmp", sys.argv[2])
        time.sleep(300)
    else:
        print("PORT", port, flush=True)
        sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
