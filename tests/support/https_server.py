#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for end-to-end tests.

It serves files from one or more folders (searched in order), records every request as one JSON
line in a log file, and answers a few special paths that downloads need:

  POST /report                 records the body (the fixture page reports its calls here), 204
  /empty                       200 with an empty body
  /status/<code>               that status with a small HTML body (e.g. /status/404)
  /redirect/<n>/<rest>         302 to /redirect/<n-1>/<rest>; /redirect/0/<rest> is 302 to /<rest>
  /redirect-to-http/<rest>     302 to http://127.0.0.1:<port>/<rest>
  /hold/<name>/<rest>          waits until the file release-<name> exists beside the log, then
                               answers as /<rest> would (lets a test act while a transfer is open)

Further routes come from an optional JSON file, read again on every request so that a test can
change it while the server runs: {"/path": {"status": 200, "body": "text", "headers": {...}}}.
A route's "body_file" names a file to send instead of "body".
"""

import argparse
import http.server
import json
import os
import pathlib
import ssl
import sys
import threading
import time
import urllib.parse

NOT_FOUND_PAGE = b"<!DOCTYPE html><html><head><title>404 Not Found</title></head>" \
                 b"<body><h1>Not Found</h1></body></html>\n"

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".csd": "text/plain; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
}


class RequestLog:
    def __init__(self, path):
        self.path = pathlib.Path(path)
        self.lock = threading.Lock()
        self.path.write_text("")

    def record(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.lock, self.path.open("a", encoding="utf-8") as log:
            log.write(line)
            log.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VorlithTestServer/1"

    def log_message(self, *args):
        pass  # the request log holds everything a test needs

    def do_GET(self):
        self.handle_request(b"")

    def do_HEAD(self):
        self.handle_request(b"", send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.handle_request(self.rfile.read(length) if length > 0 else b"")

    def handle_request(self, body, send_body=True):
        parsed = urllib.parse.urlsplit(self.path)
        self.server.log.record({
            "time_ms": int(time.time() * 1000),
            "method": self.command,
            "target": self.path,
            "path": parsed.path,
            "query": parsed.query,
            "body": body.decode("utf-8", errors="replace"),
        })
        status, headers, content = self.respond(parsed.path)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if send_body and content:
            self.wfile.write(content)

    def respond(self, path):
        routes = self.server.load_routes()
        if path in routes:
            return self.route_response(routes[path])
        if path == "/report":
            return 204, {}, b""
        if path == "/empty":
            return 200, {"Content-Type": "text/plain"}, b""
        parts = path.split("/", 3)
        if len(parts) >= 3 and parts[1] == "status" and parts[2].isdigit():
            return int(parts[2]), {"Content-Type": "text/html"}, NOT_FOUND_PAGE
        if len(parts) == 4 and parts[1] == "redirect" and parts[2].isdigit():
            hops = int(parts[2])
            target = f"/redirect/{hops - 1}/{parts[3]}" if hops > 0 else f"/{parts[3]}"
            return 302, {"Location": self.server.base_url() + target}, b""
        if len(parts) >= 3 and parts[1] == "redirect-to-http":
            rest = path[len("/redirect-to-http/"):]
            return 302, {"Location": f"http://127.0.0.1:{self.server.port}/{rest}"}, b""
        if len(parts) == 4 and parts[1] == "hold":
            self.server.wait_for_release(parts[2])
            return self.respond("/" + parts[3])
        return self.file_response(path)

    def route_response(self, route):
        headers = dict(route.get("headers", {}))
        if "body_file" in route:
            content = pathlib.Path(route["body_file"]).read_bytes()
        else:
            content = route.get("body", "").encode("utf-8")
        return int(route.get("status", 200)), headers, content

    def file_response(self, path):
        relative = urllib.parse.unquote(path).lstrip("/")
        for root in self.server.roots:
            candidate = (root / relative).resolve()
            if root not in candidate.parents and candidate != root:
                continue
            if candidate.is_dir():
                candidate = candidate / "index.html"
            if candidate.is_file():
                content_type = CONTENT_TYPES.get(candidate.suffix, "application/octet-stream")
                return 200, {"Content-Type": content_type}, candidate.read_bytes()
        return 404, {"Content-Type": "text/html"}, NOT_FOUND_PAGE


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, roots, routes_file, log, control_folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.roots = [pathlib.Path(r).resolve() for r in roots]
        self.routes_file = pathlib.Path(routes_file) if routes_file else None
        self.log = log
        self.control_folder = pathlib.Path(control_folder)
        self.port = self.server_address[1]

    def base_url(self):
        return f"https://127.0.0.1:{self.port}"

    def load_routes(self):
        if self.routes_file is None or not self.routes_file.exists():
            return {}
        return json.loads(self.routes_file.read_text(encoding="utf-8") or "{}")

    def wait_for_release(self, name):
        marker = self.control_folder / f"release-{name}"
        for _ in range(6000):
            if marker.exists():
                return
            time.sleep(0.01)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", action="append", required=True, help="folder to serve; repeatable")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True, help="JSON-lines request log")
    parser.add_argument("--port-file", required=True, help="receives the chosen port when serving")
    parser.add_argument("--routes", help="JSON file of extra routes")
    args = parser.parse_args()

    log = RequestLog(args.log)
    server = Server(args.root, args.routes, log, pathlib.Path(args.log).parent)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    # Written last and renamed into place, so a reader never sees a half-written port.
    port_file = pathlib.Path(args.port_file)
    temporary = port_file.with_suffix(".partial")
    temporary.write_text(str(server.port))
    os.replace(temporary, port_file)
    print(f"port {server.port}", flush=True)

    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
