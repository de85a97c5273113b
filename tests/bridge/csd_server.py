#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the download tests.

Serves files from a folder, plus answers that a real web server gives: redirects, an empty body,
a 404 page, and a body that stops midway until the client hangs up. Every request path is logged
to <folder>/requests.log, one line each, so tests can tell what was fetched.
"""
import http.server
import os
import select
import socket
import ssl
import sys
import threading

root, cert, key, port_file = sys.argv[1:5]
log_lock = threading.Lock()


def log_request_path(path):
    with log_lock, open(os.path.join(root, "requests.log"), "a") as log:
        log.write(path + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        log_request_path(path)
        host = "127.0.0.1:%d" % self.server.server_port
        parts = path.split("?")[0].strip("/").split("/")

        if parts[0] == "redirect":
            # /redirect/<n>/<file>: n more hops, then the file.
            hops = int(parts[1])
            target = "/redirect/%d/%s" % (hops - 1, parts[2]) if hops > 1 else "/files/" + parts[2]
            self.answer(302, b"moved", [("Location", target)])
        elif parts[0] == "redirect-301-relative":
            self.answer(301, b"", [("Location", "../files/" + parts[1])])
        elif parts[0] == "to-http":
            self.answer(302, b"", [("Location", "http://%s/files/%s" % (host, parts[1]))])
        elif parts[0] == "to-other-host":
            self.answer(307, b"", [("Location", "https://localhost:%d/files/%s" % (self.server.server_port, parts[1]))])
        elif parts[0] == "empty":
            self.answer(200)
        elif parts[0] == "missing":
            self.answer(404, b"<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n",
                        [("Content-Type", "text/html")])
        elif parts[0] == "stall":
            # Sends the whole file but promises more, then waits for the client to give up.
            body = open(os.path.join(root, parts[1]), "rb").read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body) + 1000))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            while True:
                readable, _, _ = select.select([self.connection], [], [], 250)
                if not readable:
                    break
                try:
                    if not self.connection.recv(1):
                        break
                except (ssl.SSLError, OSError):
                    break
            log_request_path("closed:" + path)
            self.close_connection = True
        elif parts[0] == "files":
            try:
                body = open(os.path.join(root, parts[1]), "rb").read()
            except OSError:
                self.answer(404, b"no such file")
                return
            self.answer(200, body, [("Content-Type", "text/plain")])
        else:
            self.answer(404, b"unknown")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)

with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_port))
os.rename(port_file + ".tmp", port_file)

server.serve_forever()
