#!/usr/bin/env python3
"""The main window's commands in the real program, driven as a user does: products found
from the blank row and ordered with the keyboard alone, Enter down the order, Clear, the
send and quit questions answered by key, the transmission opened and aborted, the quit
request of another program, the global hot key, a history file named with full stops
opened with its line, and pictures of the main window, the search, the history and the
about box."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, WM_QUIT_REQUEST, order_line, sample_products, wait_until  # noqa: E402

ACCOUNT = {"UserName": "12345"}


def two_line_order(count=3):
    """The first sample products, and an order of the first two of them (quantities 1 and 2)."""
    products = sample_products(count)
    return products, order_line(products[0], 1) + order_line(products[1], 2)


class Commands(unittest.TestCase):
    def dialog(self, app, what):
        """The one window the main window's command opened."""
        windows = wait_until(app.owned_windows, None, what)
        self.assertEqual(len(windows), 1, windows)
        return windows[0]["hwnd"]

    def closed(self, app, what):
        wait_until(lambda: not app.owned_windows(), None, what + " to close")

    def keys_handled(self, app):
        """Waits until the main window has handled the keys sent to it so far: a digit typed after
        them shows in the order list's editor, and is taken back."""
        main = app.main_window()
        order = app.control(1000)["hwnd"]
        editor = [c["hwnd"] for c in app.children(main) if c["parent"] == order and c["class"] == "Edit"][0]
        before = app.text(editor)
        app.type("7", to=main)
        wait_until(lambda: app.text(editor) == before + "7", None, "the main window to take the keys")
        app.key("BackSpace", to=main)
        wait_until(lambda: app.text(editor) == before, None, "the digit to be taken back")

    def focused_row(self, app, row):
        wait_until(lambda: self.order_rows(app)[1] == row, None, "row %d to be current" % row)

    def rows_become(self, app, rows, focused):
        """Waits until the order list shows rows (code, quantity) with the focused row: the program
        sets them after the window the test saw has closed."""
        try:
            wait_until(lambda: self.order_rows(app) == (rows, focused), None, "the order list's rows")
        except TimeoutError:
            self.assertEqual(self.order_rows(app), (rows, focused))

    def ended_and_saved(self, app, order):
        """The program ended normally, having saved the settings and left the order on disk as shown."""
        self.assertEqual(app.wait_exit(30), 0)
        self.assertEqual(app.setting("Port"), "7410")
        self.assertEqual(app.read("Current.dat"), order)

    def order_rows(self, app):
        """(code, quantity) of each row of the order list, and the focused row."""
        rows = app.list_rows()
        return [(r[4], r[7]) for r in rows["rows"]], rows["focused"]

    def test_products_added_through_the_search_by_keyboard_alone(self):
        products, order = two_line_order(6)
        with CarveloApp("search", order=order, settings=ACCOUNT) as app:
            app.start()
            main = app.main_window()
            # A new product, and one already in the order, whose quantity grows.
            for product, quantity, shot in ((products[5], 3, True), (products[0], 4, False)):
                app.type(product[0], to=main)
                app.key("Return", to=main)
                search = self.dialog(app, "the search dialog")
                rows = app.list_rows(1006, search)
                self.assertEqual([r[4] for r in rows["rows"]], [product[0]])
                self.assertEqual(rows["focused"], 0)
                app.type(str(quantity), to=search)
                if shot:
                    app.screenshot("search-dialog-with-results")
                app.key("Return", to=search)
                self.closed(app, "the search dialog")

            expected = [(products[0][0], "5"), (products[1][0], "2"), (products[5][0], "3"), ("", "")]
            app.wait_file("Current.dat",
                          order_line(products[0], 5) + order_line(products[1], 2) + order_line(products[5], 3))
            self.rows_become(app, expected, 3)

            # Enter on a line moves down without a search; on the blank row an empty text lists
            # the first products, and Esc leaves the order as it was.
            app.key("Up", "Up", to=main)
            self.focused_row(app, 1)
            app.key("Return", to=main)
            self.focused_row(app, 2)
            self.assertEqual(app.owned_windows(), [])
            app.key("Return", to=main)
            self.focused_row(app, 3)
            app.key("Return", to=main)
            search = self.dialog(app, "the search dialog")
            self.assertEqual(len(app.list_rows(1006, search)["rows"]), 200)
            app.key("Escape", to=search)
            self.closed(app, "the search dialog")
            self.rows_become(app, expected, 3)
            app.screenshot("main-window-with-order")

            self.assertEqual(app.quit(), 0)
            self.assertEqual(app.read("Current.dat"),
                             order_line(products[0], 5) + order_line(products[1], 2) + order_line(products[5], 3))

    def test_clear_answered_no_then_yes(self):
        products = sample_products(3)
        order = "".join(order_line(p, n + 1) for n, p in enumerate(products))
        with CarveloApp("clear", order=order, settings=ACCOUNT) as app:
            app.start()
            main = app.main_window()
            app.click_element(17)
            question = self.dialog(app, "the clear question")
            app.screenshot("clear-question")
            app.key("n", to=question)
            self.closed(app, "the clear question")
            self.keys_handled(app)
            self.assertEqual(len(app.list_rows()["rows"]), 4)
            self.assertEqual(app.read("Current.dat"), order)

            # The skin's key for Clear, from the editor on the blank row.
            app.key("F9", to=main)
            question = self.dialog(app, "the clear question")
            app.key("y", to=question)
            self.closed(app, "the clear question")
            app.wait_file("Current.dat", "")
            wait_until(lambda: self.order_rows(app)[0] == [("", "")], None, "the order list to be cleared")
            # The editor waits on the blank row: it takes the next product at once.
            app.type(products[2][0], to=main)
            app.key("Return", to=main)
            search = self.dialog(app, "the search dialog")
            app.type("6", to=search)
            app.key("Return", to=search)
            self.closed(app, "the search dialog")
            app.wait_file("Current.dat", order_line(products[2], 6))

    def test_quit_question_answered_no_keeps_the_program_and_yes_ends_it(self):
        _, order = two_line_order()
        with CarveloApp("quit", order=order, settings=dict(ACCOUNT, AllowESCClose="1")) as app:
            app.start()
            main = app.main_window()
            # Another program asks to quit with the question, then the user presses Esc.
            app.post(main, WM_QUIT_REQUEST, 0)
            question = self.dialog(app, "the quit question")
            app.screenshot("quit-question")
            app.key("n", to=question)
            self.closed(app, "the quit question")
            app.key("Escape", to=main)
            question = self.dialog(app, "the quit question")
            app.key("n", to=question)
            self.closed(app, "the quit question")
            self.keys_handled(app)
            self.assertTrue(app.running())
            self.assertEqual(len(app.list_rows()["rows"]), 3)
            self.assertIsNone(app.setting("Port"))

            app.key("Escape", to=main)
            question = self.dialog(app, "the quit question")
            app.key("y", to=question)
            self.ended_and_saved(app, order)

    def test_quit_request_10_ends_without_a_question(self):
        _, order = two_line_order()
        with CarveloApp("quit-10", order=order, settings=ACCOUNT) as app:
            app.start()
            # With the setting off, Esc asks nothing and the program runs on.
            app.key("Escape", to=app.main_window())
            self.keys_handled(app)
            self.assertEqual(app.owned_windows(), [])
            self.assertTrue(app.running())
            app.post(app.main_window(), WM_QUIT_REQUEST, 10)
            self.ended_and_saved(app, order)

    def test_send_question_no_opens_nothing_and_yes_opens_the_transmission(self):
        products, order = two_line_order()
        # Nothing listens at the server's address: the transmission keeps trying until aborted.
        settings = dict(ACCOUNT, Host="127.0.0.1", Port="9")
        with CarveloApp("order", order=order, settings=settings) as app:
            app.start()
            main = app.main_window()
            app.key("F8", to=main)
            question = self.dialog(app, "the send question")
            app.key("n", to=question)
            self.closed(app, "the send question")
            self.keys_handled(app)
            self.assertEqual(app.owned_windows(), [])
            self.assertTrue(app.window(main)["enabled"])

            app.key("F8", to=main)
            question = self.dialog(app, "the send question")
            app.key("y", to=question)
            transmission = wait_until(lambda: [w["hwnd"] for w in app.owned_windows() if w["title"] == "Sending Order"],
                                      None, "the transmission dialog")[0]
            app.window_becomes(main, "the main window under the transmission", enabled=False)
            # The user aborts; the order stays as it was.
            app.key("Escape", to=transmission)
            question = app.window_titled("Abort Quelp Order")
            app.key("y", to=question)
            wait_until(lambda: app.window(transmission) is None, None, "the transmission dialog to end")
            app.window_becomes(main, "the main window once the transmission ended", enabled=True)
            self.assertEqual(app.read("Current.dat"), order)
            # The keyboard is back in the main window: what is typed now goes there.
            wait_until(lambda: app.has_keyboard(main), None, "the keyboard back in the main window")
            app.type(products[2][0], to=main)
            app.key("Return", to=main)
            search = self.dialog(app, "the search dialog")
            app.key("Escape", to=search)
            self.closed(app, "the search dialog")

    def test_history_and_about_box(self):
        products = sample_products(2)
        # An order sent a minute ago: today's node is selected and its latest order shown.
        name = time.strftime("History/%Y-%m-%d %H.%M.%S (81234).dat", time.localtime(time.time() - 60))
        history = order_line(products[0], 3, "3 Ordered") + order_line(products[1], 2, "Out Of Stock")
        with CarveloApp("history", settings=ACCOUNT, files={name: history}) as app:
            app.start()
            app.key("F5", to=app.main_window())
            # The folder is scanned: first the date of a year ago, in a box of its own.
            box = wait_until(lambda: [w["hwnd"] for w in app.windows() if w["visible"] and w["title"] == "Carvelo"],
                             None, "the date box")[0]
            self.assertTrue(any(c["text"].count("-") == 2 for c in app.children(box)))
            app.key("Return", to=box)
            history_dialog = wait_until(lambda: [w for w in app.owned_windows() if w["title"] != "Carvelo"], None,
                                        "the history dialog")[0]["hwnd"]
            rows = wait_until(lambda: app.list_rows(1000, history_dialog)["rows"], None, "the order's lines")
            self.assertEqual([(r[4], r[7], r[9]) for r in rows],
                             [(products[0][0], "3", "3 Ordered"), (products[1][0], "2", "Out Of Stock")])
            app.screenshot("history-dialog-with-order")
            app.key("Escape", to=history_dialog)
            self.closed(app, "the history dialog")

            app.click_element(3)
            about = self.dialog(app, "the about box")
            app.screenshot("about-box")
            app.click_element(1, "[AboutDialog]", about)
            self.closed(app, "the about box")
            self.assertTrue(app.running())

    def test_history_file_named_with_full_stops_opens_with_its_line(self):
        products = sample_products(1)
        # Full stops inside the order number's part of the name are no way out of the folder.
        name = time.strftime("History/%Y-%m-%d %H.%M.%S (........x).dat", time.localtime(time.time() - 60))
        with CarveloApp("history-full-stops", settings=ACCOUNT,
                        files={name: order_line(products[0], 4, "Ok")}) as app:
            app.start()
            app.key("F5", to=app.main_window())
            box = wait_until(lambda: [w["hwnd"] for w in app.windows() if w["visible"] and w["title"] == "Carvelo"],
                             None, "the date box")[0]
            app.key("Return", to=box)
            history_dialog = wait_until(lambda: [w for w in app.owned_windows() if w["title"] != "Carvelo"], None,
                                        "the history dialog")[0]["hwnd"]
            rows = wait_until(lambda: app.list_rows(1000, history_dialog)["rows"], None, "the order's line")
            self.assertEqual([(r[4], r[7], r[9]) for r in rows], [(products[0][0], "4", "Ok")])
            self.assertFalse([w for w in app.windows() if w["visible"] and w["title"] == "Carvelo"])
            app.screenshot("history-full-stops")
            app.key("Escape", to=history_dialog)
            self.closed(app, "the history dialog")

    def test_hot_key_minimises_and_restores_the_window(self):
        with CarveloApp("hot-key", settings=ACCOUNT) as app:
            app.start()
            main = app.main_window()
            app.bring_to_front(main)
            # The hot key is the system's: pressed wherever the keyboard is.
            app.press_global("ctrl+l")
            wait_until(lambda: app.window(main)["iconic"], None, "the window to be minimised")
            app.press_global("ctrl+l")
            wait_until(lambda: not app.window(main)["iconic"], None, "the window to be restored")
            wait_until(lambda: app.foreground() == main, None, "the window in front")
            self.assertTrue(app.window(main)["visible"])


if __name__ == "__main__":
    unittest.main()
