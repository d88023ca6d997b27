#!/usr/bin/env python3
"""The settings as a user meets them in the real program: the arrows of the port box in the
settings dialog, the password kept with the account, a modem line that has gone since
the settings were saved, and settings stored as other types than texts, or that the
program cannot read, through a whole order."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, limit, wait_until  # noqa: E402
from order_links import WINE_RUN, OrderServer, set_modem_lines  # noqa: E402
from order_steps import OrderTest, settings  # noqa: E402

ACCOUNT = {"UserName": "12345"}
SETTINGS = "[SettingsDialog]"
PORT_BOX, PORT_ARROWS, MODEM_LINE = 1026, 1039, 1034
SKIN_OK = 10
PASSWORD = "Chemist 4711"
# The line saved in the settings is gone; line 1 is the one the saved index names now.
LINES = {"0": {"Name": "Alpha Office Line", "Port": "COM9"}, "1": {"Name": "Zeta Office Line", "Port": "COM8"}}


def registry_text(app):
    """Both hives of the test's prefix as reg export writes them."""
    text = ""
    for hive in ("HKLM", "HKCU"):
        path = os.path.join(os.getcwd(), "export-%s.reg" % hive)
        subprocess.run([WINE_RUN, "reg", "export", hive, os.path.basename(path), "/y"], env=app.env, timeout=limit(300),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "rb") as f:
            text += f.read().decode("utf-16")
        os.unlink(path)
    return text


def in_the_clear(text, secret):
    """Whether the secret stands in the text, as a text or as the hex bytes of a binary value."""
    forms = [secret, ",".join("%02x" % b for b in secret.encode("cp1252")),
             ",".join("%02x" % b for b in secret.encode("utf-16-le"))]
    flat = text.replace("\\\r\n  ", "").replace("\\\n  ", "")
    return any(form.lower() in flat.lower() for form in forms)


class SettingsDialog(unittest.TestCase):
    def open_settings(self, app):
        main = app.main_window()
        app.key("F2", to=main)
        return wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main)], None, "the settings dialog")[0]

    def click_arrow(self, app, dialog, up):
        left, top, right, bottom = app.control(PORT_ARROWS, dialog)["rect"]
        quarter = (bottom - top) // 4
        app.click_screen((left + right) // 2, top + quarter if up else bottom - quarter, to=dialog)

    def port_text(self, app, dialog):
        return app.text(app.control(PORT_BOX, dialog)["hwnd"])

    def port_becomes(self, app, dialog, text):
        wait_until(lambda: self.port_text(app, dialog) == text, None, "the port box to show " + text)

    def test_port_arrows_step_the_port_and_ok_saves_it(self):
        with CarveloApp("port-arrows", settings=ACCOUNT) as app:
            app.start()
            dialog = self.open_settings(app)
            self.assertEqual(self.port_text(app, dialog), "7410")
            self.click_arrow(app, dialog, up=False)
            self.port_becomes(app, dialog, "7409")
            self.click_arrow(app, dialog, up=True)
            self.port_becomes(app, dialog, "7410")
            self.click_arrow(app, dialog, up=True)
            self.port_becomes(app, dialog, "7411")
            app.screenshot("port-arrows")
            app.click_element(SKIN_OK, SETTINGS, dialog)
            wait_until(lambda: not app.owned_windows(), None, "the settings dialog to close")
            self.assertEqual(app.setting("Port"), "7411")
            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.setting("Port"), "7411")

    def test_password_found_only_per_user_is_never_left_in_the_clear(self):
        settings = dict(ACCOUNT, Password=PASSWORD, HotKey="0, 0")
        with CarveloApp("password", settings=settings, hive="HKCU") as app:
            self.assertTrue(in_the_clear(registry_text(app), PASSWORD))  # the check finds it where it is
            app.start()
            # The first load copied the settings to the machine's key, which every account reads.
            self.assertEqual(app.setting("UserName", "HKLM"), "12345")
            self.assertFalse(in_the_clear(registry_text(app), PASSWORD))
            self.assertEqual(app.quit(), 0)  # which saves
            text = registry_text(app)
            self.assertFalse(in_the_clear(text, PASSWORD))
            for hive in ("HKLM", "HKCU"):
                self.assertTrue(app.setting("Password", hive).startswith("protected:"), hive)

    def test_modem_line_gone_is_not_replaced_and_the_user_is_told(self):
        set_modem_lines(LINES)
        self.addCleanup(set_modem_lines, None)
        settings = dict(ACCOUNT, CnxType="1", Device="1", DeviceName="Fax Modem Line")
        with CarveloApp("modem-line-gone", settings=settings) as app:
            app.start()
            box = wait_until(lambda: [w for w in app.owned_windows() if w["title"] == "Carvelo"], None,
                             "the message about the modem line")[0]
            texts = [c["text"] for c in app.children(box["hwnd"])]
            self.assertIn('The modem line "Fax Modem Line" can no longer be found.\r\n\r\n'
                          "Please choose the modem line again in Settings (F2).", texts)
            app.screenshot("modem-line-gone")
            app.key("Return", to=box["hwnd"])
            wait_until(lambda: not app.owned_windows(), None, "the message to close")

            # No other line stands in for it.
            dialog = self.open_settings(app)
            self.assertEqual(app.text(app.control(MODEM_LINE, dialog)["hwnd"]), "")
            app.screenshot("modem-line-to-choose")
            self.assertEqual(app.quit(), 0)
            self.assertEqual((app.setting("Device"), app.setting("DeviceName")), ("-1", "Fax Modem Line"))



class StoredTypes(OrderTest):
    def test_order_goes_to_the_port_stored_as_a_number_which_stays_one(self):
        # The port and the order counter as REG_DWORD, the host as an expandable text, and a
        # password too long for the program: each stays as stored through the order and the quit,
        # the counter with its new number.
        password = "p" * 300
        with OrderServer("--sessions", "1", "--reply", self.REPLY, name="stored-types") as server:
            values = settings(server.port, Port=("REG_DWORD", server.port), OrderNumber=("REG_DWORD", 41),
                              Host=("REG_EXPAND_SZ", "%CARVELO_ORDER_HOST%"), Password=password)
            with CarveloApp("stored-types", order=self.order(), settings=values) as app:
                app.env["CARVELO_ORDER_HOST"] = "127.0.0.1"
                before = time.time()
                app.start()
                self.send_order(app, self.NOTES)
                self.answer_memo(app, "Deliveries resume on Monday")
                self.check_response(app, "4711", self.STATUS_TEXTS, shot="response-from-the-stored-port")
                server.wait()
                sessions = server.sessions()
                self.assertEqual(len(sessions), 1)
                self.assertEqual(sessions[0]["result"], "orderly", sessions[0]["events"])
                self.assertEqual(len(sessions[0]["messages"]), 1)
                self.check_message(sessions[0]["messages"][0], app, before, "*INET", self.NOTES)
                wait_until(lambda: app.stored_setting("OrderNumber") == ("REG_DWORD", 42), None,
                           "the order counter to count the order")
                self.assertEqual(app.quit(), 0)  # which saves
                self.assertEqual(app.stored_setting("Port"), ("REG_DWORD", server.port))
                self.assertEqual(app.stored_setting("OrderNumber"), ("REG_DWORD", 42))
                self.assertEqual(app.stored_setting("Host"), ("REG_EXPAND_SZ", "%CARVELO_ORDER_HOST%"))
                self.assertEqual(app.stored_setting("Password"), ("REG_SZ", password))


if __name__ == "__main__":
    unittest.main()
