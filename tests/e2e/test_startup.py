#!/usr/bin/env python3
"""Start-up of the real program: the main window with the sample data and footer,
the settings dialog over it when no account is set, a second start, a start from
another folder, an unreadable footer, a missing skin file, the update reminder of an old
product file, order and product files as another tool left them, and the messages of the
start one at a time in front of the main window."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import (CarveloApp, FROM_SAMPLE, SAMPLE, TITLE, WM_QUIT_REQUEST, limit, order_line,  # noqa: E402
                         sample_products, stays, wait_until)

ACCOUNT = {"UserName": "12345"}
WS_CAPTION = 0x00C00000
UPDATE_CAPTION = "**** Quelp Offline Carvelo needs Updating ****"
# Messages of the start: (title, start of the text).
ORDER_FILE_KEPT = ("Carvelo", '1 line of the order file "Current.dat" is not an order line Carvelo can read')
NO_PRODUCTS = ("Carvelo", 'The product file "Database.dat" is not in the program\'s folder.')
REMINDER = (UPDATE_CAPTION, "Please Update Quelp Offline Carvelo.")


def sample_order(count):
    """Order lines (current-order layout) for the first products of the sample file."""
    with open(os.path.join(SAMPLE, "Database.dat"), encoding="cp1252") as f:
        products = [line.rstrip("\n").split("\t") for line in f][:count]
    lines = ["%s\t%s\t%s\t%d\t%s\t%s\t0\n" % (code, size, price, n + 1, discount, desc)
             for n, (code, _, size, price, discount, desc) in enumerate(products)]
    return "".join(lines), [p[5] for p in products]


class StartUp(unittest.TestCase):
    def check_main_window(self, app, descriptions):
        window = app.window(app.main_window())
        self.assertFalse(window["style"] & WS_CAPTION)  # the skin draws the caption
        # The order of Current.dat, then the blank row, which is current.
        rows = app.list_rows()
        self.assertEqual(len(rows["rows"]), len(descriptions) + 1)
        self.assertEqual(rows["focused"], len(descriptions))
        for row, description in zip(rows["rows"], descriptions):
            self.assertIn(description, row)
        self.assertFalse(any(rows["rows"][-1]))
        footer = [c for c in app.children() if c["class"] == "RICHEDIT"]
        self.assertEqual(len(footer), 1)
        self.assertTrue(footer[0]["visible"])
        self.assertTrue(footer[0]["text"].startswith("Quelp Pharmaceutical Suppliers"))
        self.assertEqual(app.control(1054)["text"],
                         "<< enter order notes here, press TAB to select this window >>")

    def test_main_window_with_the_sample_data_and_footer(self):
        order, descriptions = sample_order(3)
        with CarveloApp("main", order=order, settings=ACCOUNT) as app:
            app.start()
            self.check_main_window(app, descriptions)
            # With an account set nothing comes up over the window.
            self.assertEqual(app.owned_windows(), [])
            # Centred on the desktop by the start position of the settings.
            left, top, right, bottom = app.window(app.main_window())["rect"]
            desktop = app.desktop()
            self.assertEqual((left, top), ((desktop[2] - (right - left)) // 2, (desktop[3] - (bottom - top)) // 2))

            # The skin's elements are where the probe says: the send button's green face, once painted.
            left, top, right, bottom = app.elements()[14]
            client = app.client()
            point = (client["x"] + left + 4, client["y"] + (top + bottom) // 2)
            shown = {}

            def green():
                r, g, b = shown["rgb"] = app.screen_pixel(*point)
                return g > r + 40 and g > b + 20
            try:
                wait_until(green, None, "the send button's face")
            except TimeoutError:
                self.fail("the send button is not where the probe says: %r" % (shown["rgb"],))

            # The notes box takes what the user types.
            notes = app.control(1054)
            main = app.main_window()
            app.click_control(1054)
            app.key("End", to=main)
            app.type(" Deliver before noon", to=main)
            wait_until(lambda: app.text(notes["hwnd"]).endswith("window >> Deliver before noon"), None,
                       "the typed notes")
            app.screenshot("main-window")

    def test_settings_dialog_over_the_window_without_an_account(self):
        with CarveloApp("no-account", settings=None) as app:
            app.start()
            main = app.main_window()
            dialogs = wait_until(app.owned_windows, None, "the settings dialog")
            self.assertEqual(len(dialogs), 1)
            self.assertEqual(dialogs[0]["class"], "#32770")
            self.assertNotEqual(dialogs[0]["title"], TITLE)
            app.screenshot("settings-over-main-window")
            self.assertEqual(app.main_windows()[0]["hwnd"], main)

    def test_second_start_exits_with_1_and_raises_the_first(self):
        with CarveloApp("second", settings=ACCOUNT) as app:
            app.start()
            main = app.main_window()
            # Another program comes to the front; then the user starts Carvelo again.
            other = app.front()
            wait_until(lambda: app.foreground() == other, None, "the other program in front")
            second = app.launch()
            self.assertEqual(second.wait(timeout=limit()), 1)
            self.assertEqual([w["hwnd"] for w in app.main_windows()], [main])
            window = app.window(main)
            self.assertTrue(window["visible"])
            self.assertFalse(window["iconic"])
            wait_until(lambda: app.foreground() == main, None, "the first window in front")
            self.assertTrue(app.running())

    def test_files_are_found_from_another_start_folder(self):
        order, descriptions = sample_order(2)
        with CarveloApp("elsewhere", order=order, settings=ACCOUNT) as app:
            start_folder = os.path.join(os.getcwd(), "start-folder")
            os.makedirs(start_folder, exist_ok=True)
            app.start(cwd=start_folder)
            self.check_main_window(app, descriptions)
            # The product file was found too: an old or missing one would bring the reminder.
            app.screenshot("started-elsewhere")
            self.assertEqual(app.owned_windows(), [])
            self.assertEqual(os.listdir(start_folder), [])

    def test_footer_that_cannot_be_read_stays_hidden(self):
        with CarveloApp("unreadable-footer", footer=None, settings=ACCOUNT) as app:
            # The file opens, but every read of it fails.
            os.symlink("/proc/self/mem", app.path("footer.rtf"))
            app.start()
            footer = [c for c in app.children() if c["class"] == "RICHEDIT"]
            self.assertEqual(len(footer), 1)
            self.assertFalse(footer[0]["visible"])
            self.assertTrue(app.window(app.main_window())["visible"])

    def test_order_file_held_by_another_program_ends_the_start_and_is_left_as_it_was(self):
        order, _ = sample_order(3)
        with CarveloApp("held-order", order=order, settings=ACCOUNT) as app:
            # The probe, a program of its own, holds the file with no sharing, as a backup tool may.
            app.probe("hold", "Z:" + app.path("Current.dat").replace("/", "\\"))
            app.start(wait=False)
            box = wait_until(lambda: [w for w in app.windows() if w["title"] == "Carvelo" and w["visible"]], 60,
                             "the message about the order file")[0]
            texts = [c["text"] for c in app.children(box["hwnd"])]
            self.assertIn('The order file "Current.dat" cannot be opened: another program may be using it.\r\n\r\n'
                          "Carvelo closes now so that the order in it is not lost. Close the other program, then "
                          "start Carvelo again.", texts)
            self.assertEqual([w for w in app.main_windows() if w["visible"]], [])
            app.screenshot("order-file-held")
            app.key("Return", to=box["hwnd"])
            self.assertEqual(app.wait_exit(), 1)
            app.probe("release")
            self.assertEqual(app.read("Current.dat"), order)

            # Once the other program lets go, the order comes up as it was.
            app.start()
            self.assertEqual(len(app.list_rows()["rows"]), 4)
            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.read("Current.dat"), order)

    def test_order_file_that_fails_while_read_and_cannot_be_kept_ends_the_start(self):
        with CarveloApp("unreadable-order", settings=ACCOUNT) as app:
            # The file opens, but every read of it fails; and as a link to another file system, Wine cannot
            # rename it beside itself.
            os.symlink("/proc/self/mem", app.path("Current.dat"))
            app.start(wait=False)
            box = wait_until(lambda: [w for w in app.windows() if w["title"] == "Carvelo" and w["visible"]], 60,
                             "the message about the order file")[0]
            texts = [c["text"] for c in app.children(box["hwnd"])]
            self.assertIn('The order file "Current.dat" could not be read to its end, nor kept under another name.'
                          "\r\n\r\nCarvelo closes now so that the order in it is not lost.", texts)
            app.screenshot("order-file-unreadable")
            app.key("Return", to=box["hwnd"])
            self.assertEqual(app.wait_exit(), 1)
            self.assertEqual(os.readlink(app.path("Current.dat")), "/proc/self/mem")

    def message_box(self, app, what):
        """The program's message box over the main window, once it shows: its handle and texts."""
        box = wait_until(lambda: [w["hwnd"] for w in app.owned_windows() if w["title"] == "Carvelo"], None, what)[0]
        return box, [c["text"] for c in app.children(box)]

    def test_order_file_whose_tabs_became_spaces_is_kept_and_told(self):
        order, _ = sample_order(3)
        spaced = order.replace("\t", "    ")
        products = sample_products(5)
        with CarveloApp("spaced-order", order=spaced, settings=ACCOUNT) as app:
            app.start()
            box, texts = self.message_box(app, "the message about the order file")
            told = [t for t in texts if t.startswith('3 lines of the order file "Current.dat" are not order lines '
                                                     "Carvelo can read")]
            self.assertEqual(len(told), 1, texts)
            kept = re.search(r'The whole file is kept as "(Current \(kept [^"]+\)\.dat)" in the program\'s folder\. '
                             r"Please check the order, and add what is missing, before you send it\.$", told[0])
            self.assertIsNotNone(kept, told[0])
            app.screenshot("order-file-lines-left-out")
            app.key("Return", to=box)
            wait_until(lambda: not app.owned_windows(), None, "the message to close")
            # None of the lines was an order line: the order is empty, its blank row current.
            rows = app.list_rows()["rows"]
            self.assertEqual(len(rows), 1)
            self.assertFalse(any(rows[0]))

            # The user adds a product and quits; the old order is still there, byte for byte.
            main = app.main_window()
            app.type(products[4][0], to=main)
            app.key("Return", to=main)
            search = wait_until(app.owned_windows, None, "the search dialog")[0]["hwnd"]
            app.type("2", to=search)
            app.key("Return", to=search)
            app.wait_file("Current.dat", order_line(products[4], 2))
            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.read(kept.group(1)), spaced)
            self.assertEqual(app.read("Current.dat"), order_line(products[4], 2))
            self.assertEqual(sorted(n for n in os.listdir(app.folder) if n.startswith("Current")),
                             sorted(["Current.dat", kept.group(1)]))

    def test_empty_product_file_is_told_and_the_order_still_shows(self):
        order, descriptions = sample_order(2)
        with CarveloApp("empty-products", products="", order=order, settings=ACCOUNT) as app:
            app.start()
            box, texts = self.message_box(app, "the message about the product file")
            self.assertIn('The product file "Database.dat" is empty.\r\n\r\nNo product can be found or added to the '
                          "order; the order and the order history can still be seen. To get the product file again, "
                          'go into Settings (F2) and click "Web Update". Please contact Quelp on 0808 1570123 if you '
                          "have update problems.", texts)
            app.screenshot("product-file-empty")
            app.key("Return", to=box)
            wait_until(lambda: not app.owned_windows(), None, "the message to close")
            stays(lambda: not app.owned_windows(), 2, "no second message")
            rows = app.list_rows()["rows"]
            self.assertEqual(len(rows), 3)
            for row, description in zip(rows, descriptions):
                self.assertIn(description, row)
            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.read("Current.dat"), order)

    def test_product_file_with_cr_line_ends_is_found_by_a_search(self):
        with open(os.path.join(SAMPLE, "Database.dat"), encoding="cp1252") as f:
            sample = f.read()
        # The anchored search: the descriptions that begin with the word.
        found = [line.split("\t")[0] for line in sample.splitlines() if line.split("\t")[5].startswith("ATORVASTATIN")]
        self.assertTrue(1 < len(found) < 200, len(found))
        with CarveloApp("cr-products", products=sample.replace("\n", "\r"), settings=ACCOUNT) as app:
            app.start()
            main = app.main_window()
            stays(lambda: not app.owned_windows(), 2, "no message about the product file")
            app.type("atorvastatin", to=main)
            app.key("Return", to=main)
            search = wait_until(app.owned_windows, None, "the search dialog")[0]["hwnd"]
            rows = wait_until(lambda: app.list_rows(1006, search)["rows"], None, "the search results")
            self.assertEqual([r[4] for r in rows], found)
            app.screenshot("cr-products-search")
            app.key("Escape", to=search)
            wait_until(lambda: not app.owned_windows(), None, "the search dialog to close")
            self.assertEqual(app.quit(), 0)

    def test_missing_skin_folder_ends_the_start_with_a_message_naming_the_file(self):
        with CarveloApp("no-skin", skin=None, settings=ACCOUNT) as app:
            app.start(wait=False)
            box = wait_until(lambda: [w for w in app.windows() if w["title"] == "Skin" and w["visible"]], 60,
                             "the message about the skin file")[0]
            texts = [c["text"] for c in app.children(box["hwnd"])]
            self.assertIn("The skin file Skin/skin.ini is missing or cannot be read, so the program cannot draw its "
                          "windows.\nPut the program's Skin folder back, or install the program again.\n", texts)
            # Nothing comes up without its frame and buttons.
            self.assertEqual([w for w in app.main_windows() if w["visible"]], [])
            app.screenshot("skin-file-missing")
            app.key("Return", to=box["hwnd"])
            self.assertEqual(app.wait_exit(), 1)

    def test_footer_too_deep_or_too_large_is_left_out(self):
        # 40 nested groups crash the rich edit control; one word of 1 MB takes it minutes to wrap.
        footers = {"deep-footer": "{\\rtf1\\ansi " + "{" * 39 + "deep" + "}" * 39 + "}",
                   "large-footer": "{\\rtf1\\ansi " + "w" * (1024 * 1024) + "}"}
        for name, footer in footers.items():
            with self.subTest(name), CarveloApp(name, footer=footer, settings=ACCOUNT) as app:
                app.start()
                footers_shown = [c for c in app.children() if c["class"] == "RICHEDIT" and c["visible"]]
                self.assertEqual(footers_shown, [])
                self.assertEqual(app.owned_windows(), [])
                self.assertEqual(app.quit(), 0)

    def test_old_product_file_brings_the_update_reminder_once(self):
        with CarveloApp("old-products", settings=ACCOUNT) as app:
            # Last written two months before now.
            old = os.path.getmtime(app.path("Database.dat")) - 62 * 24 * 3600
            os.utime(app.path("Database.dat"), (old, old))
            app.start()
            box = wait_until(lambda: [w["hwnd"] for w in app.owned_windows() if w["title"] == UPDATE_CAPTION], None,
                             "the update reminder")[0]
            texts = [c["text"] for c in app.children(box)]
            self.assertTrue(any(t.startswith("Please Update Quelp Offline Carvelo.") for t in texts), texts)
            app.screenshot("update-reminder")
            # The user closes it with Enter; it does not come back while the clock ticks (once a second).
            app.key("Return", to=box)
            wait_until(lambda: not app.owned_windows(), None, "the reminder to close")
            stays(lambda: not app.owned_windows(), 3, "no reminder over the main window")

    def check_order_shown_and_quit(self, app, descriptions):
        """Once the messages are answered: no further one, the main window takes clicks and shows the
        order's lines and its blank row; then a quit ends the program."""
        main = app.main_window()
        stays(lambda: not app.owned_windows(main), 3, "no further message")
        self.assertTrue(app.window(main)["enabled"])
        rows = app.list_rows()["rows"]
        self.assertEqual(len(rows), 3)
        for row, description in zip(rows, descriptions):
            self.assertIn(description, row)
        self.assertEqual(app.quit(), 0)

    def answer_start_up_messages(self, app, name, messages, quit_during=None, declined=False):
        """Answers the program's messages of the start as they come, each (title, start of its text) in turn.
        Each must be the program's only message, owned by the main window and in front of it, for Windows and
        on the display, with the main window disabled, while the clock ticks, the user clicks the main window
        and presses the hot key that raises it (Ctrl+L); a screenshot of each. With quit_during, the quit
        request comes while that message is open: one that asks no question, or, when declined, one that asks,
        whose question comes alone in front of the main window once the message is answered, and is answered
        No."""
        main = app.main_window()
        left, top, _, _ = app.window(main)["rect"]
        for number, (title, text) in enumerate(messages, 1):
            what = "message %d, %s" % (number, text)
            box = wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main) if w["title"] == title], None,
                             what)[0]
            texts = [c["text"] for c in app.children(box)]
            self.assertTrue(any(t.startswith(text) for t in texts), texts)

            def alone_in_front():
                owned = [w["hwnd"] for w in app.owned_windows(main)]
                return owned == [box] and app.foreground() == box and app.in_front_of(box, main) and \
                    not app.window(main)["enabled"]
            wait_until(alone_in_front, None, what + " in front")
            # The clock ticks once a second meanwhile.
            stays(alone_in_front, 2.5, what + " alone in front of the main window")
            # A click on the main window, beside the message, leaves the message in front; so does the hot key
            # that raises the main window.
            app.click_screen(left + 20, top + 150)
            stays(alone_in_front, 1, what + " in front after a click on the main window")
            app.press_global("ctrl+l")
            wait_until(alone_in_front, None, what + " in front after the hot key")
            stays(alone_in_front, 1, what + " in front after the hot key")
            app.screenshot("%s-%d" % (name, number))
            if number == quit_during:
                app.post(main, WM_QUIT_REQUEST, 0 if declined else 10)
                stays(alone_in_front, 1.5, what + " in front after the quit request")
            app.key("Return", to=box)
            wait_until(lambda: not (app.window(box) or {}).get("visible"), None, what + " to close")
            if number == quit_during and declined:
                self.decline_quit(app, "%s-%d" % (name, number))

    def decline_quit(self, app, shot):
        """Answers No to the quit question, once it shows alone in front of the main window."""
        main = app.main_window()
        question = wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main) if w["title"] == ""], None,
                              "the quit question")[0]

        def alone_in_front():
            owned = [w["hwnd"] for w in app.owned_windows(main)]
            return owned == [question] and app.foreground() == question and app.in_front_of(question, main) and \
                not app.window(main)["enabled"]
        wait_until(alone_in_front, None, "the quit question in front")
        app.screenshot(shot + "-quit-question")
        app.key("n", to=question)
        wait_until(lambda: not (app.window(question) or {}).get("visible"), None, "the quit question to close")

    def test_start_up_messages_come_one_at_a_time_in_front_of_the_main_window(self):
        order, descriptions = sample_order(2)
        # A third line whose tabs became spaces: start-up keeps the file and says so.
        spaced = order + order.splitlines(True)[0].replace("\t", "    ")
        cases = [
            # No product file: as old as a product file can be, yet the reminder tells nothing more.
            ("no-products", None, [ORDER_FILE_KEPT, NO_PRODUCTS], None),
            # A product file of 90 days ago: the reminder comes after the order file's message, and a quit
            # request while it is open ends the program once it is answered.
            ("old-products", 90, [ORDER_FILE_KEPT, REMINDER], 2),
            # A quit request while the first message is open: the program ends once it is answered, and tells
            # nothing more.
            ("quit-at-first", None, [ORDER_FILE_KEPT], 1),
        ]
        for name, age, messages, quit_during in cases:
            with self.subTest(name), CarveloApp(name, products=None if age is None else FROM_SAMPLE, order=spaced,
                                                settings=ACCOUNT) as app:
                if age is not None:
                    old = os.path.getmtime(app.path("Database.dat")) - age * 24 * 3600
                    os.utime(app.path("Database.dat"), (old, old))
                app.start()
                self.answer_start_up_messages(app, name, messages, quit_during)
                if quit_during is None:
                    self.check_order_shown_and_quit(app, descriptions)
                else:
                    self.assertEqual(app.wait_exit(), 0)
                # Nothing of the order was lost on the way out.
                self.assertEqual(app.read("Current.dat"), order)

    def test_quit_declined_during_the_first_start_up_message_lets_the_others_come(self):
        order, descriptions = sample_order(2)
        spaced = order + order.splitlines(True)[0].replace("\t", "    ")
        # The settings' modem line has gone, and an earlier run left an order on its way: the first tick tells
        # that after the start's own messages.
        settings = dict(ACCOUNT, CnxType="1", Device="0", DeviceName="Gone Modem")
        on_its_way = order_line(sample_products(1)[0], 4, "Not Confirmed")
        messages = [ORDER_FILE_KEPT, NO_PRODUCTS, ("Carvelo", 'The modem line "Gone Modem" can no longer be found.'),
                    ("Carvelo", "An order was sent on ")]
        with CarveloApp("quit-declined", products=None, order=spaced, settings=settings,
                        files={"InFlight.dat": on_its_way}) as app:
            app.start()
            self.answer_start_up_messages(app, "quit-declined", messages, quit_during=1, declined=True)
            self.check_order_shown_and_quit(app, descriptions)
            self.assertEqual(app.read("Current.dat"), order)


if __name__ == "__main__":
    unittest.main()
