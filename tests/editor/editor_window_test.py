"""The editor window with the real browser, through a real host, against the HTTPS test server."""

import re
import unittest

from vorlith_e2e import EndToEndTestCase

UID = re.compile(r"^[0-9a-f]{32}$")


class EditorWindowThroughHost(EndToEndTestCase):
    """What a host sees: the bundle loaded through JUCE's VST3 hosting."""

    def assert_page_address(self, pairs, entry, opened):
        self.assertEqual([key for key, _ in pairs], ["t", "uid", "v"], entry["target"])
        values = dict(pairs)
        self.assertRegex(values["t"], r"^[1-9][0-9]*$")
        self.assertGreaterEqual(int(values["t"]), int(opened[0]))
        self.assertLessEqual(int(values["t"]), int(opened[1]))
        self.assertRegex(values["uid"], UID)
        self.assertEqual(values["v"], "1.0.1")

    def test_page_loads_from_https_page_host_with_time_uid_and_version(self):
        run = self.run_scenario("open", "wait-report:loaded", "close")

        opened = run.values("editor-open")
        requests = self.page_address_requests()
        self.assertEqual(len(requests), 1, self.server.requests())
        pairs, entry = requests[0]
        self.assertEqual(entry["path"], "/host-ui/")
        self.assert_page_address(pairs, entry, opened[0])

        # The page itself ran from that address, so it came over TLS from the page host.
        loaded = self.server.page_reports("loaded")
        self.assertEqual([r["href"] for r in loaded], [self.server.base_url + entry["target"]])

    def test_editor_is_fixed_at_990_by_550_with_the_browser_filling_it(self):
        run = self.run_scenario("open", "wait-report:loaded", "size", "window-tree", "close")

        self.assertEqual(run.values("editor-size"), [["990", "550"]])
        self.assertEqual(run.values("editor-resizable"), [["false"]])

        # The X windows below the host's top-level window: the host's embedding window, the
        # plug-in's own window, the browser component's socket and the browser helper's window,
        # each filling its parent at (0, 0).
        windows = run.values("x-window")
        self.assertEqual(windows[0][3:], ["990", "550", "viewable"], run.stdout)
        self.assertEqual(windows[1:5], [[str(depth), "0", "0", "990", "550", "viewable"]
                                        for depth in range(1, 5)], run.stdout)

    def test_two_editors_of_one_instance_share_uid_and_later_one_has_larger_time(self):
        run = self.run_scenario("open", "wait-report:loaded:1", "close",
                                "open", "wait-report:loaded:2", "close")

        opened = run.values("editor-open")
        requests = self.page_address_requests()
        self.assertEqual(len(requests), 2, self.server.requests())

        for (pairs, entry), window in zip(requests, opened):
            self.assert_page_address(pairs, entry, window)

        first, second = (dict(pairs) for pairs, _ in requests)
        self.assertEqual(first["uid"], second["uid"])
        self.assertEqual(first["v"], second["v"])
        self.assertGreater(int(second["t"]), int(first["t"]))

    def test_two_instances_have_different_uids(self):
        self.run_scenario("open", "wait-report:loaded:1", "close", "release",
                          "create", "open", "wait-report:loaded:2", "close")

        uids = [dict(pairs)["uid"] for pairs, _ in self.page_address_requests()]
        self.assertEqual(len(uids), 2)
        self.assertNotEqual(uids[0], uids[1])

    def test_opening_and_closing_repeatedly_leaves_no_helper_processes(self):
        cycles = 4
        steps = []
        for cycle in range(1, cycles + 1):
            steps += ["open", f"wait-report:loaded:{cycle}", "size", "close"]
        run = self.run_scenario(*steps, "children")

        self.assertEqual(run.values("editor-size"), [["990", "550"]] * cycles)
        self.assertEqual(len(self.page_address_requests()), cycles)
        self.assertEqual(run.values("child-processes"), [["0"]])
        # run_scenario has also checked that nothing the host started outlived it.


class EditorInternalsInProcess(EndToEndTestCase):
    """What only the plug-in's own code can see of its editor, with the same browser and server."""

    def test_space_and_return_are_consumed_with_any_modifiers_other_keys_are_not(self):
        run = self.run_scenario("open", "inspect:keys", "close", in_process=True)

        results = dict(item.split("=") for item in run.values("keys")[0])
        modifiers = ["none", "shift", "ctrl", "alt", "ctrl+shift+alt"]
        expected = {}
        for key in ["space", "return", "escape", "tab", "a", "A", "z", "0"]:
            for modifier in modifiers:
                expected[f"{key}/{modifier}"] = "1" if key in ("space", "return") else "0"
        self.assertEqual(results, expected)

    def test_editor_paints_opaque_black_under_a_browser_at_its_full_bounds(self):
        run = self.run_scenario("open", "wait-report:loaded", "inspect:paint", "inspect:webview-bounds",
                                "size", "close", in_process=True)

        self.assertEqual(run.rest("paint"), ["990x550 ff000000"])
        self.assertEqual(run.values("webview-bounds"), [["0", "0", "990", "550"]])
        self.assertEqual(run.values("webview-children"), [["1", "webview"]])
        self.assertEqual(run.values("editor-size"), [["990", "550"]])

    def test_page_address_uid_is_the_processor_instance_id(self):
        run = self.run_scenario("open", "wait-report:loaded", "inspect:uid", "close", in_process=True)

        requests = self.page_address_requests()
        self.assertEqual(len(requests), 1)
        self.assertEqual(dict(requests[0][0])["uid"], run.values("uid")[0][0])


if __name__ == "__main__":
    unittest.main()
