"""The page bridge end to end: the bundle in a real host, its editor showing the fixture page in the
real browser, messages written to the real X clipboard with xclip, CSDs served over HTTPS."""

import base64
import json
import os
import re
import stat
import unittest

from vorlith_e2e import EndToEndTestCase

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def csd(header, instrument):
    return ("<CsoundSynthesizer>\n<CsInstruments>\n" + header + "\n0dbfs = 1\n\ninstr 1\n" + instrument
            + "\nendin\n</CsInstruments>\n<CsScore>\ni1 0 3600\n</CsScore>\n</CsoundSynthesizer>\n")


def constant_output(value):
    return csd("ksmps = 32\nnchnls = 2", f"aOut init {value}\nouts aOut, aOut")


# Both outputs are the input times the control channel "gain".
CHANNEL_GAIN = csd("ksmps = 32\nnchnls = 2", 'kGain chnget "gain"\naL, aR ins\nouts aL * kGain, aR * kGain')

# Prints a text with a line feed, a CR LF, an apostrophe and backslashes, then fails at start-up.
FAILS_AFTER_PRINTING = csd("ksmps = 32\nnchnls = 2\n"
                           'prints "first line\\nit\'s C:\\\\\\\\dir\\\\\\\\file\\r\\nlast line\\n"\n'
                           "ival table 0, 99",
                           "aOut init 0\nouts aOut, aOut")
PRINTED_AS_THE_PAGE_GETS_IT = "first line\nit's C:\\dir\\file\nlast line\n"

GAIN_UI = json.dumps([{"parameters": [{"channel": "gain", "text": "Gain",
                                       "range_min": 0, "range_max": 1, "range_initial": 0}]}])


def base64_text(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def juce_memory_block(text):
    """Bytes of juce::MemoryBlock::toBase64Encoding's "<size>.<6-bit groups, low bits first>"."""
    size, _, groups = text.partition(".")
    data = bytearray(int(size))
    for index, character in enumerate(groups):
        bits = JUCE_BASE64.index(character)
        for bit in range(6):
            position = index * 6 + bit
            if bits >> bit & 1 and position // 8 < len(data):
                data[position // 8] |= 1 << (position % 8)
    return bytes(data)


def plugin_state(run):
    """The plug-in's own XML state inside the last host state the run saved."""
    host_state = juce_memory_block(run.values("state")[-1][0])
    host_xml = host_state[8:host_state.index(b"\0", 8)].decode("utf-8")
    component = re.search(r"<IComponent>([^<]*)</IComponent>", host_xml).group(1)
    inner = juce_memory_block(component)
    start = inner.index(b"VC2!") + 8
    return inner[start:inner.index(b"\0", start)].decode("utf-8")


def stored_csd(run):
    encoded = re.search(r'csdCode64="([^"]*)"', plugin_state(run)).group(1)
    return base64.b64decode(encoded).decode("utf-8")


class PageBridgeThroughHost(EndToEndTestCase):

    def setUp(self):
        super().setUp()
        (self.files / "constant.csd").write_text(constant_output(0.25))
        (self.files / "gain.csd").write_text(CHANNEL_GAIN)
        (self.files / "prints-then-fails.csd").write_text(FAILS_AFTER_PRINTING)

    def download(self, path):
        return f"VORL_DL|{self.server.base_url}{path}"

    def statuses(self):
        return [report["args"] for report in self.server.page_reports("handleBridgeStatus")]

    def test_served_csd_is_stored_compiled_and_played_and_the_page_gets_success(self):
        run = self.run_scenario("open", "wait-report:loaded",
                                "clip:" + self.download("/constant.csd"), "wait-report:handleBridgeStatus",
                                "clip-read", "process:4:0.5", "state-save", "wait-ticks:2", "close")

        self.assertEqual(self.statuses(), [[True, "Compilation Success"]])
        self.assertEqual(run.rest("clipboard"), ['""'])
        self.assertEqual(run.values("processed"), [["4", "0.250000", "0.250000"]])
        self.assertEqual(stored_csd(run), constant_output(0.25))
        self.assertEqual([e["path"] for e in self.server.requests("/constant.csd")], ["/constant.csd"])

    def test_failed_compiles_reach_the_page_exactly_and_the_old_engine_plays_on(self):
        run = self.run_scenario("open", "wait-report:loaded",
                                "clip:" + self.download("/constant.csd"), "wait-report:handleBridgeStatus:1",
                                "clip:" + self.download("/status/404"), "wait-report:handleBridgeStatus:2",
                                "clip-read", "process:4:0.5",
                                "clip:" + self.download("/prints-then-fails.csd"), "wait-report:handleBridgeStatus:3",
                                "process:4:0.5", "state-save", "close")

        success, not_found, printed = self.statuses()
        self.assertEqual(success, [True, "Compilation Success"])
        self.assertEqual(not_found, [False, "Could not find <CsoundSynthesizer> tag in CSD file.\n"])
        self.assertEqual(printed[0], False)
        self.assertIn(PRINTED_AS_THE_PAGE_GETS_IT, printed[1])
        self.assertIn("INIT ERROR in instr 0", printed[1])
        self.assertNotIn("\r", printed[1])

        # The error page was stored and cleared the clipboard like any download; only the engine stayed.
        self.assertEqual(run.rest("clipboard"), ['""'])
        self.assertEqual(run.values("processed"), [["4", "0.250000", "0.250000"]] * 2)
        self.assertEqual(stored_csd(run), FAILS_AFTER_PRINTING)

    def test_param_texts_set_channels_with_their_number_readings(self):
        texts = ["PARAM|cutoff|0.5", "PARAM|a|abc", "PARAM|b|0,5", "PARAM|c| 2.5e1", "PARAM|d|1|2",
                 "PARAM||1", "PARAM|e", "param|f|1"]
        self.run_scenario("open", "wait-report:loaded", "clip-served:1:SAVE_UI|" + GAIN_UI,
                          *[f"clip-served:1:{text}" for text in texts],
                          "clip-served:0:RESEND_STATE", "wait-report:restoreSessionFromHost", "close")

        (restore,) = self.server.page_reports("restoreSessionFromHost")
        expected = '{\r\n  "": 1.0,\r\n  "a": 0.0,\r\n  "b": 0.0,\r\n  "c": 25.0,\r\n  "cutoff": 0.5,\r\n  "d": 1.0\r\n}'
        self.assertEqual(restore["args"], [base64_text(GAIN_UI), base64_text(expected)])

    def test_the_same_param_text_again_does_not_act_again(self):
        run = self.run_scenario("open", "wait-report:loaded",
                                "clip:" + self.download("/gain.csd"), "wait-report:handleBridgeStatus",
                                "clip-served:1:SAVE_UI|" + GAIN_UI,
                                "clip:PARAM|gain|0.5", "process-until:1:0.5,0.5",
                                # The host moves the bound slot: the channel follows, the text stays put.
                                "automate:0:0.25",
                                "clip-served:1:PARAM|gain|0.5", "process:2:1",
                                "clip-served:1:PARAM|gain|0.6", "process:2:1", "close")

        self.assertEqual(run.values("automated"), [["1", "0.250000", "0.250000"]])
        self.assertEqual(run.values("processed"), [["2", "0.250000", "0.250000"], ["2", "0.600000", "0.600000"]])

    def test_save_ui_binds_the_slots_and_resend_state_sends_the_stored_session(self):
        ui = json.dumps([{"parameters": [{"channel": "cutoff", "text": "Cutoff", "range_min": 20,
                                          "range_max": 20000, "range_initial": 1000}]},
                         {"parameters": [{"channel": "res", "text": "Résonance", "range_min": 0,
                                          "range_max": 1, "range_initial": 0.5}]}])
        run = self.run_scenario("open", "wait-report:loaded",
                                # Nothing is stored: nothing may go out, now or on a later tick.
                                "clip-served:0:RESEND_STATE", "wait-ticks:3",
                                "clip-served:1:SAVE_UI|" + ui, "wait-parameter-name:1:Résonance",
                                "parameter-names", "clip-served:1:PARAM|res|0.25",
                                "clip:RESEND_STATE", "wait-report:restoreSessionFromHost", "clip-read",
                                "wait-ticks:3", "close")

        names = json.loads(run.rest("parameter-names")[0])
        self.assertEqual(names[:30], ["Cutoff", "Résonance"] + ["---"] * 28)
        self.assertEqual([r["args"] for r in self.server.page_reports("restoreSessionFromHost")],
                         [[base64_text(ui), base64_text('{\r\n  "res": 0.25\r\n}')]])
        self.assertEqual(run.rest("clipboard"), ['""'])

        # It goes out in the first step of a tick: after one tick's levels call, before its own.
        calls = [r["call"] for r in self.server.page_reports()]
        at = calls.index("restoreSessionFromHost")
        self.assertEqual(calls[at - 1:at + 2], ["updateMeters", "restoreSessionFromHost", "updateMeters"])

    def test_vorl_stop_drops_the_engine_and_clears_the_clipboard_every_time(self):
        run = self.run_scenario("open", "wait-report:loaded",
                                "clip:" + self.download("/constant.csd"), "wait-report:handleBridgeStatus:1",
                                "process:2:0.5",
                                "clip-served:0:VORL_STOP", "process:2:0.5", "clip-read",
                                "clip:" + self.download("/constant.csd"), "wait-report:handleBridgeStatus:2",
                                "process:2:0.5",
                                "clip-served:0:VORL_STOP", "process:2:0.5", "clip-read", "close")

        # A mono input with no engine comes out dry on the left, the right stays silent.
        self.assertEqual(run.values("processed"), [["2", "0.250000", "0.250000"], ["2", "0.500000", "0.000000"]] * 2)
        self.assertEqual(run.rest("clipboard"), ['""', '""'])

    def test_open_url_opens_only_web_and_mail_addresses(self):
        recorder_folder = self.folder / "bin"
        recorder_folder.mkdir()
        opened_log = self.folder / "opened.txt"
        recorder = recorder_folder / "xdg-open"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened_log}'\n")
        recorder.chmod(recorder.stat().st_mode | stat.S_IEXEC)

        cleared = ["https://example.com/a?b=1", "mailto:someone@example.com", "someone@example.com",
                   "HTTP://example.com/", "/tmp/vorlith-not-opened.txt", "file:///etc/hostname", "ftp://example.com/"]
        steps = [f"clip-served:0:OPEN_URL|{address}" for address in cleared]
        run = self.run_scenario("open", "wait-report:loaded", *steps, "clip-read",
                                "clip:OPEN_URL|", "wait-ticks:3", "clip-read", "close",
                                env={"PATH": f"{recorder_folder}:{os.environ['PATH']}"})

        self.assertEqual(run.rest("clipboard"), ['""', '"OPEN_URL|"'])
        self.assertEqual(opened_log.read_text().splitlines(),
                         ["https://example.com/a?b=1", "mailto:someone@example.com", "mailto:someone@example.com",
                          "HTTP://example.com/"])

    def test_120_automation_changes_reach_the_knobs_as_50_50_and_20_in_queue_order(self):
        values = [(k + 1) / 100 for k in range(100)] + [(99 - k) / 100 for k in range(20)]
        self.run_scenario("open", "wait-report:loaded",
                          "clip:" + self.download("/gain.csd"), "wait-report:handleBridgeStatus",
                          "clip-served:1:SAVE_UI|" + GAIN_UI,
                          "automate:0:" + ",".join(str(v) for v in values),
                          "wait-report:updateKnobFromHost:120", "wait-ticks:2", "close")

        reports = self.server.page_reports()
        first = next(i for i, r in enumerate(reports) if r["call"] == "updateKnobFromHost")
        ticks, knobs = [[]], []
        for report in reports[first:]:
            if report["call"] == "updateMeters":
                ticks.append([])
            elif report["call"] == "updateKnobFromHost":
                ticks[-1].append(report)
                knobs.append(report["args"])
        self.assertEqual([len(tick) for tick in ticks if tick], [50, 50, 20])
        self.assertEqual([len(tick) for tick in ticks[:4]], [50, 50, 20, 0], "one levels call between bursts")
        self.assertEqual(knobs, [["gain", value] for value in values])

    def test_downloads_that_start_nothing_keep_the_clipboard_and_send_no_status(self):
        port = self.server.port
        cases = [
            (f"VORL_DL|http://127.0.0.1:{port}/constant.csd", None),
            (f"VORL_DL|https://localhost:{port}/constant.csd", None),
            ("VORL_DL|", None),
            (self.download("/empty"), "/empty"),
            (self.download("/redirect-to-http/constant.csd"), "/redirect-to-http/constant.csd"),
            # /redirect/5 takes six redirects: the sixth is not followed.
            (self.download("/redirect/5/constant.csd"), "/redirect/0/constant.csd"),
        ]
        steps = []
        for text, last_request in cases:
            steps.append("clip:" + text)
            if last_request:
                steps.append(f"wait-request:{last_request}:1")
            steps += ["wait-ticks:3", "clip-read"]
        run = self.run_scenario("open", "wait-report:loaded", *steps,
                                "clip:" + self.download("/constant.csd"), "wait-report:handleBridgeStatus",
                                "wait-ticks:2", "close")

        self.assertEqual([json.loads(text) for text in run.rest("clipboard")], [text for text, _ in cases])
        self.assertEqual(self.statuses(), [[True, "Compilation Success"]])
        self.assertEqual(len(self.server.requests("/constant.csd")), 1)

    def test_a_download_finishes_after_its_editor_closed_and_its_status_waits_for_the_next_editor(self):
        run = self.run_scenario("open", "wait-report:loaded",
                                "clip:" + self.download("/hold/late/constant.csd"),
                                "wait-request:/hold/late/constant.csd:1", "close",
                                "server-release:late", "process-until:0.5:0.25,0.25", "state-save",
                                "open", "wait-report:loaded:2", "wait-ticks:3", "close")

        self.assertEqual(stored_csd(run), constant_output(0.25))
        # The next editor's first tick takes the status, 50 ms after opening: before its page has
        # loaded, so the page cannot get it, and it is not sent again on a later tick.
        self.assertEqual(self.statuses(), [])


if __name__ == "__main__":
    unittest.main()
