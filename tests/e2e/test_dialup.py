#!/usr/bin/env python3
"""An order placed over dial-up from the main window of the real program: the dial-up
stand-in dials the fake modem (COM24 of the test's prefix) with the settings' dial-up
values, the order goes by TCP/IP to the order-server simulator and arrives whole, and the
dial-up password, written in the clear by an administrator, is found protected in the
registry after its first use and in clear in no log."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, SETTINGS_KEY, limit, order_line, sample_products, wait_until  # noqa: E402
from order_links import FakeModem, OrderServer, statuses, trace_log  # noqa: E402

MODEM_PORT = "COM24"
LINES_KEY = r"Software\Carvelo\Telephony\Lines"
DIALUP_KEY = SETTINGS_KEY + r"\Dialup"
SECRET = "wxyz"  # letters that the protected form, in hex, never holds


class DialUpOrder(unittest.TestCase):
    def setUp(self):
        self.work = os.getcwd()

    def export_registry(self, app):
        """Both hives of the prefix as the text of a registry export."""
        texts = []
        for hive in ("HKLM", "HKCU"):
            path = os.path.join(self.work, "dialup-%s.reg" % hive)
            if os.path.exists(path):
                os.unlink(path)
            subprocess.run(["wine", "reg", "export", hive, path, "/y"], env=app.env, timeout=limit(300), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(path, "rb") as f:
                texts.append(f.read().decode("utf-16"))
            os.unlink(path)
        return "".join(texts)

    def test_order_over_dial_up_from_the_main_window(self):
        products = sample_products(2)
        order = "".join(order_line(p, n + 1) for n, p in enumerate(products))
        reply = "REPLY~" + "".join("%s*%d*0~" % (p[0], n + 1) for n, p in enumerate(products)) + "ORDER NUMBER 88~"
        server = OrderServer("--sessions", "1", "--reply", reply, name="dialup", timeout=30)
        port = str(server.port)
        settings = {"UserName": "12345", "Host": "127.0.0.1", "Port": port, "CnxType": "0", "RasConnection": "1",
                    "RasDialPrefix": "9,", "Device": "0"}
        # The modem carries no data: once it has connected, the order goes by TCP/IP.
        with server, CarveloApp("dialup", order=order, settings=settings) as app, \
                FakeModem(MODEM_PORT, None, "--answer", "connect", "--dial-delay", "2", name="dialup") as modem:
            app.probe("regdel", "HKCU", r"Software\Carvelo")
            app.probe("regset", "HKCU", LINES_KEY + r"\0", "Name", "Fake Modem E")
            app.probe("regset", "HKCU", LINES_KEY + r"\0", "Port", MODEM_PORT)
            for name, value in (("Number", "5550199"), ("LocalNumber", "555-0100"), ("UserName", "abcd"),
                                ("Password", SECRET)):
                app.probe("regset", "HKLM", DIALUP_KEY, name, value)
            try:
                app.start()
                app.key("F8", to=app.main_window())
                question = wait_until(app.owned_windows, None, "the send question")[0]["hwnd"]
                app.key("y", to=question)
                sending = wait_until(lambda: [w for w in app.owned_windows() if w["title"] == "Sending Order"], None,
                                     "the transmission dialog")[0]["hwnd"]
                # The status line while the modem dials.
                wait_until(lambda: (app.control(1050, sending) or {}).get("text") == "Dialing Connection", None,
                           "the dial-up state 'Dialing Connection'")
                app.screenshot("dialling")
                response = wait_until(
                    lambda: [w for w in app.windows() if w["visible"] and w["title"].startswith("Response to Order")],
                    120, "the response")[0]
                self.assertEqual(response["title"], "Response to Order 88")
                app.screenshot("response")
                app.key("Escape", to=response["hwnd"])
                wait_until(lambda: app.window(response["hwnd"]) is None, None, "the response to close")
                app.wait_file("Current.dat", "")

                # The end of the transmission hung the dial-up connection up.
                wait_until(lambda: "hangup" in [e["event"] for e in modem.events()], None, "the modem to hang up")

                stored = app.probe("regget", "HKLM", DIALUP_KEY, "Password")["value"]
                self.assertTrue(stored.startswith("protected:"), stored)
                self.assertEqual(app.quit(), 0)
                registry = self.export_registry(app)
                self.assertIn(stored, registry.replace("\\\r\n  ", ""))
                self.assertNotIn(SECRET, registry)
            finally:
                app.probe("regdel", "HKCU", r"Software\Carvelo")
                app.probe("regdel", "HKLM", DIALUP_KEY)

            # The order arrived whole, over TCP/IP once the modem had connected.
            sessions = server.sessions()
            self.assertEqual(len(sessions), 1)
            self.assertEqual(sessions[0]["result"], "orderly", sessions[0]["events"])
            message = sessions[0]["messages"][0]
            self.assertTrue(message.startswith("10~0~QP~1.616~QUELP  1.616*"), message)
            self.assertIn("*RAS~ORDER SET 666~ACC 12345~", message)
            self.assertTrue(message.endswith("~ACC 12345~%s*1~%s*2~" % (products[0][0], products[1][0])), message)
            self.assertEqual(["T9,5550199"], [e["number"] for e in modem.events() if e["event"] == "dial"])

            # The trace log shows the dial-up states, then the connection to the server.
            _, entries = trace_log(app)
            self.assertEqual(statuses(entries)[:11], [
                "Creating RAS connection", "Dialing RAS Connection", "Opening Port", "Port Opened",
                "Dialing Connection", "DeviceConnected", "All Devices Connected", "Authenticating", "Authenticated",
                "Connected", "Connecting to server '127.0.0.1' port %s" % port])

            # No log, no file of the program's folder and no output holds the password.
            for folder in (app.folder, self.work):
                for root, _, files in os.walk(folder):
                    for name in files:
                        if name.endswith(".reg"):
                            continue
                        with open(os.path.join(root, name), "rb") as f:
                            self.assertNotIn(SECRET.encode(), f.read(), os.path.join(root, name))


if __name__ == "__main__":
    unittest.main()
