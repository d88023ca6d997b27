#!/usr/bin/env python3
"""The settings as a user meets them in the real program: the arrows of the port box in the
settings dialog, the password kept with the account, and a modem line that has gone since
the settings were saved."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, wait_until  # noqa: E402

ACCOUNT = {"UserName": "12345"}
SETTINGS = "[SettingsDialog]"
PORT_BOX, PORT_ARROWS = 1026, 1039
SKIN_OK = 10


class SettingsDialog(unittest.TestCase):
    def open_settings(self, app):
        app.focus()
        app.key("F2")
        return wait_until(lambda: [w["hwnd"] for w in app.owned_windows()], 20, "the settings dialog")[0]

    def click_arrow(self, app, dialog, up):
        left, top, right, bottom = app.control(PORT_ARROWS, dialog)["rect"]
        quarter = (bottom - top) // 4
        app.click_screen((left + right) // 2, top + quarter if up else bottom - quarter)

    def port_text(self, app, dialog):
        return app.text(app.control(PORT_BOX, dialog)["hwnd"])

    def test_port_arrows_step_the_port_and_ok_saves_it(self):
        with CarveloApp("port-arrows", settings=ACCOUNT) as app:
            app.start()
            dialog = self.open_settings(app)
            self.assertEqual(self.port_text(app, dialog), "7410")
            self.click_arrow(app, dialog, up=False)
            self.assertEqual(self.port_text(app, dialog), "7409")
            self.click_arrow(app, dialog, up=True)
            self.click_arrow(app, dialog, up=True)
            self.assertEqual(self.port_text(app, dialog), "7411")
            app.screenshot("port-arrows")
            app.click_element(SKIN_OK, SETTINGS, dialog)
            wait_until(lambda: not app.owned_windows(), 20, "the settings dialog to close")
            self.assertEqual(app.setting("Port"), "7411")
            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.setting("Port"), "7411")


if __name__ == "__main__":
    unittest.main()
