#!/usr/bin/env python3
"""Orders placed in the real program over a modem call: our telephony provider dials
the fake modem on a COM port of the test's prefix, which carries the call to the
order-server simulator on 127.0.0.1. The line is chosen in the settings dialog as a
user does; the simulator's record, "Current.dat", the history file and the trace log
must agree with the reply. A call dropped before the server took the order is made again,
and the new call sends the whole order."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, wait_until  # noqa: E402
from order_links import FakeModem, OrderServer, set_modem_lines, statuses, trace_log  # noqa: E402
from order_steps import STATUS, TRANSMISSION, OrderTest, settings  # noqa: E402

MODEM_PORT = "COM5"
# Line ids follow the subkey names, the settings' list the line names: the fake modem is
# line 0 and the second entry of the list.
LINES = {
    "0": {"Name": "Fake Modem", "Port": MODEM_PORT,
          # No echo: what the program still writes after the carrier is lost must not hide the
          # modem's NO CARRIER (a pseudo-terminal has no carrier-detect line).
          "Init": "ATE0", "DialTimeout": 10, "GuardTime": 200},
    "1": {"Name": "Alpha Office Line", "Port": "COM9"},
}
FAKE_MODEM_ENTRY = 1
DIALLED = "T5550100"  # the default number, 555-0100, as the provider dials it


class ModemOrder(OrderTest):
    @classmethod
    def setUpClass(cls):
        set_modem_lines(LINES)

    @classmethod
    def tearDownClass(cls):
        set_modem_lines(None)

    def choose_modem_line(self, app):
        """Settings (F2): the Modem connection and the fake modem's line, then OK."""
        main = app.main_window()
        app.key("F2", to=main)
        dialog = wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main)], None, "the settings dialog")[0]
        app.click_control(1036, dialog)
        wait_until(lambda: app.control(1034, dialog)["visible"], None, "the modem line list")
        combo = app.control(1034, dialog)["hwnd"]
        # The click opens the list; its first line with an F is chosen, and the list closes.
        app.click_control(1034, dialog)
        wait_until(lambda: [w for w in app.windows() if w["class"] == "ComboLBox" and w["visible"]], None,
                   "the list of lines to open")
        app.key("F", to=dialog)
        wait_until(lambda: app.text(combo) == LINES["0"]["Name"] and
                   not [w for w in app.windows() if w["class"] == "ComboLBox" and w["visible"]], None,
                   "the fake modem's line to be chosen")
        app.screenshot("settings-modem-line")
        app.click_element(10, "[SettingsDialog]", dialog)
        wait_until(lambda: not app.owned_windows(main), None, "the settings dialog to close")
        self.assertEqual((app.setting("CnxType"), app.setting("Device")), ("1", str(FAKE_MODEM_ENTRY)))

    def test_order_placed_over_the_modem_and_the_reply_applied(self):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, "--block-size", "40", name="modem") as server:
            with FakeModem(MODEM_PORT, server.port, "--guard", "0.1", name="modem") as modem:
                with CarveloApp("modem", order=self.order(), settings=settings(server.port)) as app:
                    before = time.time()
                    app.start()
                    self.choose_modem_line(app)
                    self.send_order(app, self.NOTES)
                    self.answer_memo(app, "Deliveries resume on Monday")
                    self.check_response(app, "4711", self.STATUS_TEXTS, shot="response-dialog-modem")
                    server.wait()
                    self.check_applied(app, before, "*MODEM", server.sessions())
                    self.check_main_window_after(app)
                    self.check_history_dialog(app, "4711", "history-dialog-modem")
                    self.assertEqual(app.quit(), 0)
                events = modem.events()
        self.assertEqual([e["number"] for e in events if e["event"] == "dial"], [DIALLED])
        self.assertIn("hangup", [e["event"] for e in events])
        self.assertNotIn("carrier-lost", [e["event"] for e in events])

    def test_call_dropped_before_the_server_took_the_order_is_made_again(self):
        # The first call drops at the server's bid for the line, before the order; the modem loses the carrier.
        with OrderServer("--sessions", "2", "--reply", self.REPLY, "--block-size", "8", "--fault", "drop=enq",
                         "--fault-sessions", "1", name="dropped") as server:
            with FakeModem(MODEM_PORT, server.port, "--guard", "0.1", name="dropped") as modem:
                values = settings(server.port, CnxType="1", Device=str(FAKE_MODEM_ENTRY))
                with CarveloApp("dropped", order=self.order(), settings=values) as app:
                    before = time.time()
                    app.start()
                    dialog = self.send_order(app, self.NOTES)
                    status = app.control(STATUS, dialog)["hwnd"]
                    wait_until(lambda: "Attempt 2, Retrying in " in app.text(status), None, "the retry countdown")
                    app.screenshot("modem-retry-countdown")
                    self.assertEqual(app.window(dialog)["title"], TRANSMISSION)
                    self.answer_memo(app, "Deliveries resume on Monday")
                    self.check_response(app, "4711", self.STATUS_TEXTS)
                    server.wait()
                    sessions = server.sessions()
                    self.assertEqual([s["result"] for s in sessions], ["dropped", "orderly"])
                    # Only the second call carried the order; the reply was applied once.
                    self.assertEqual(sessions[0]["messages"], [])
                    self.check_applied(app, before, "*MODEM", sessions[1:])
                events = modem.events()
        self.assertEqual([e["number"] for e in events if e["event"] == "dial"], [DIALLED, DIALLED])
        self.assertEqual(sum(e["event"] == "carrier-lost" for e in events), 1)

        _, entries = trace_log(app)
        self.assertEqual(sum(e == "* Sending Order" for e in entries), 2)
        shown = statuses(entries)
        failures = [s for s in shown if "\nAttempt 2, Retrying in 10 seconds" in s]
        self.assertEqual(len(failures), 1, shown)
        self.assertTrue(failures[0].startswith("Failed - "), failures)
        self.assertEqual(shown.count("Dialing '555-0100'"), 2)


if __name__ == "__main__":
    unittest.main()
