"""Runs editor-host scenarios against the HTTPS test server, under the display that scripts/test.sh
provides, inside a private mount namespace in which the throw-away test CA is trusted.

    class MyTest(vorlith_e2e.EndToEndTestCase):
        def test_something(self):
            run = self.run_scenario("open", "wait-report:loaded", "size", "close")
            self.assertEqual(run.values("editor-size"), [["990", "550"]])
            self.assertEqual(self.server.page_reports("loaded")[0]["href"][:8], "https://")

Each test gets a fresh folder with its own certificates, server, request log and HOME.
"""

import base64
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid

SUPPORT_DIR = pathlib.Path(__file__).resolve().parent
FIXTURE_DIR = SUPPORT_DIR / "fixture"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# Bind-mounts the bundle over the system one only inside this process tree, then runs the command.
NAMESPACE_SCRIPT = 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"'


def why_end_to_end_cannot_run():
    """The reason these tests cannot run here, or None when they can."""
    if not os.environ.get("DISPLAY"):
        return "no DISPLAY: run through scripts/test.sh, which starts Xvfb"
    if os.geteuid() != 0:
        return "not root: the test CA is trusted only inside a private mount namespace (unshare -m)"
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return "unshare -m is not permitted here"
    for tool in ("openssl", "xclip"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (scripts/setup.sh installs it)"
    return None


class ScenarioRun:
    """What one editor-host run printed: one "name values..." line per finding."""

    def __init__(self, command, returncode, stdout, stderr):
        self.command = command
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.lines = [line for line in stdout.splitlines() if line]

    def values(self, name):
        """The blank-separated values of every line that starts with name, in order."""
        return [line.split(" ")[1:] for line in self.lines if line.split(" ")[0] == name]

    def rest(self, name):
        """The whole text after the name, for every line that starts with name."""
        return [line[len(name) + 1:] for line in self.lines if line.split(" ")[0] == name]

    def describe(self):
        return (f"command: {' '.join(self.command)}\nexit: {self.returncode}\n"
                f"stdout:\n{self.stdout}\nstderr (last 4000 characters):\n{self.stderr[-4000:]}")


class TestServer:
    """The HTTPS server on 127.0.0.1 with its request log, serving the extra folder first and then
    the fixture folder (which holds the page at /host-ui/)."""

    def __init__(self, folder, certificates, extra_root):
        self.folder = folder
        self.log_file = folder / "requests.jsonl"
        self.routes_file = folder / "routes.json"
        self.routes_file.write_text("{}")
        port_file = folder / "port"
        self.process = subprocess.Popen(
            [sys.executable, str(SUPPORT_DIR / "https_server.py"),
             "--root", str(extra_root), "--root", str(FIXTURE_DIR),
             "--cert", str(certificates / "server.crt"), "--key", str(certificates / "server.key"),
             "--log", str(self.log_file), "--port-file", str(port_file),
             "--routes", str(self.routes_file)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The server prints its port once it listens; reading that line is the readiness signal.
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError("the test server did not start: " + self.process.stderr.read())
        self.port = int(line.split()[1])
        self.host = f"127.0.0.1:{self.port}"
        self.base_url = f"https://{self.host}"

    def set_routes(self, routes):
        """Replaces the extra routes: {"/path": {"status": 200, "body": "...", "headers": {...}}}."""
        self.routes_file.write_text(json.dumps(routes))

    def release(self, name):
        """Lets requests waiting under /hold/<name>/ go on."""
        (self.folder / f"release-{name}").write_text("")

    def requests(self, path=None):
        entries = []
        if self.log_file.exists():
            for line in self.log_file.read_text(encoding="utf-8").splitlines():
                if line:
                    entries.append(json.loads(line))
        return [e for e in entries if path is None or e["path"] == path]

    def page_reports(self, call=None):
        """The fixture page's reports, {"seq", "call", "args", "href"}, in the page's call order."""
        reports = [json.loads(e["body"]) for e in self.requests("/report") if e["method"] == "POST" and e["body"]]
        # A report the page sent again after a broken transfer counts once.
        reports = list({(r["href"], r["seq"]): r for r in reversed(reports)}.values())
        reports.sort(key=lambda r: (r["href"], r["seq"]))
        return [r for r in reports if call is None or r["call"] == call]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()


def query_pairs(query):
    """The query's key=value pairs in order, values as written (no percent-decoding)."""
    return [tuple(item.split("=", 1)) for item in query.split("&")] if query else []


def decode_base64_text(text):
    return base64.b64decode(text).decode("utf-8") if text else ""


class EndToEndTestCase(unittest.TestCase):
    """Gives each test self.folder, self.server (started) and run_scenario()."""

    maxDiff = None

    def setUp(self):
        reason = why_end_to_end_cannot_run()
        if reason:
            self.skipTest(reason)
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="vorlith-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.certificates = self.folder / "certificates"
        subprocess.run(["bash", str(SUPPORT_DIR / "make-test-certificates.sh"), str(self.certificates)],
                       check=True)
        self.files = self.folder / "files"
        self.files.mkdir()
        self.server = TestServer(self.folder, self.certificates, self.files)
        self.addCleanup(self.server.stop)

    def run_scenario(self, *steps, in_process=False, env=None, expect_success=True):
        """Runs the editor host (the bundle through JUCE's VST3 hosting, or with in_process=True the
        plug-in's shared code) with the steps and returns its ScenarioRun. Fails the test when the
        host fails or leaves any process of its own behind."""
        host = os.environ["VORLITH_EDITOR_INPROCESS" if in_process else "VORLITH_EDITOR_HOST"]
        home = self.folder / f"home-{uuid.uuid4().hex[:8]}"
        home.mkdir()
        marker = uuid.uuid4().hex
        environment = dict(os.environ)
        environment.update({
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "VORLITH_PAGE_HOST": self.server.host,
            "VORLITH_TEST_RUN": marker,
            "NO_AT_BRIDGE": "1",
        })
        environment.update(env or {})
        command = ["unshare", "-m", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT,
                   str(self.certificates / "bundle.crt"),
                   host, "--server-log", str(self.server.log_file), *steps]
        process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            stdout, stderr = process.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            stdout, stderr = process.communicate()
        run = ScenarioRun(command, process.returncode, stdout, stderr)
        self.addCleanup(self.end_strays, marker)
        if expect_success:
            self.assertEqual(run.returncode, 0, run.describe())
        strays = self.processes_with_marker(marker)
        self.assertEqual(strays, [], "processes left behind by the host\n" + run.describe())
        return run

    @staticmethod
    def processes_with_marker(marker):
        """Processes that still carry the run's marker in their environment, waited for briefly
        since a helper that was told to quit may need a moment to exit."""
        needle = f"VORLITH_TEST_RUN={marker}".encode()
        for _ in range(200):
            found = []
            for entry in pathlib.Path("/proc").iterdir():
                if not entry.name.isdigit():
                    continue
                try:
                    if needle in (entry / "environ").read_bytes().split(b"\0"):
                        found.append(f"{entry.name} {(entry / 'comm').read_text().strip()}")
                except OSError:
                    continue
            if not found:
                return []
            time.sleep(0.05)
        return found

    def end_strays(self, marker):
        for stray in self.processes_with_marker_now(marker):
            try:
                os.kill(int(stray.split()[0]), signal.SIGKILL)
            except OSError:
                pass

    @staticmethod
    def processes_with_marker_now(marker):
        needle = f"VORLITH_TEST_RUN={marker}".encode()
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and needle in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(entry.name)
            except OSError:
                continue
        return found

    def page_address_requests(self):
        """(query pairs, log entry) of every GET of the page, in arrival order."""
        return [(query_pairs(e["query"]), e) for e in self.server.requests("/host-ui/") if e["method"] == "GET"]
