"""The steps and checks of a whole-program order test: the program's settings for the
order server, the order sent from the main window, the memo, the response dialog, the
history file and dialog, and what the simulator, "Current.dat" and the trace log must
hold after a whole exchange with REPLY. Shared by the TCP/IP and the modem tests."""

import os
import re
import time
import unittest

from carvelo_app import order_line, sample_products, wait_until
from order_links import messages, statuses, trace_log

ACCOUNT = "10001"
TRANSMISSION = "Sending Order"
ABORT_TITLE = "Abort Quelp Order"
ABORT_TEXT = "User Clicked 'Abort' Button."
STATUS = 1050  # the transmission dialog's hidden status text
PRICE_COLUMN = 5  # of the order list, hidden until a reply shows the prices
SENDING = "Transmitting Order. Please Wait!\r\n** NOTE: This could take a few minutes at busy times. **"
# Line colours without blue: the current row's tint (less blue) leaves them as they are.
PART_SUPPLIED, OUT_OF_STOCK, UNAVAILABLE = (240, 200, 0), (250, 120, 0), (150, 150, 0)


def colorref(rgb):
    return str(rgb[0] | rgb[1] << 8 | rgb[2] << 16)


def fnv1a64(data):
    """The fingerprint an order's record keeps of the order file's bytes: FNV-1a 64, as 16 lowercase
    hex digits."""
    h = 0xcbf29ce484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return "%016x" % h


def settings(port, **more):
    values = {"UserName": ACCOUNT, "Host": "127.0.0.1", "Port": str(port), "CnxType": "0", "OrderNumber": "41",
              "PartFolfilledColor": colorref(PART_SUPPLIED), "OutOfStockColor": colorref(OUT_OF_STOCK),
              "UnavailableColor": colorref(UNAVAILABLE)}
    values.update(more)
    return values


class OrderTest(unittest.TestCase):
    """An order of five sample products, the reply that answers it, and the steps and checks."""

    PRODUCTS = sample_products(5)
    QUANTITIES = (1, 5, 2, 3, 4)
    NOTES = "Leave at the back door"
    # Supplied in full, 2 of 5, out of stock, not found, supplied in full; a number, prices on, a memo.
    REPLY = ("REPLY~%s*1*0~%s*2*3~%s*0*7~%s*0*1~%s*4*0~ORDER NUMBER 4711~FLAGS +P~MEMO Deliveries resume on Monday~"
             % tuple(p[0] for p in PRODUCTS))
    STATUS_TEXTS = ("Ok", "2 Ordered", "Out Of Stock", "Item Not Found", "Ok")

    def order(self):
        return "".join(order_line(p, n) for p, n in zip(self.PRODUCTS, self.QUANTITIES))

    def expected_message(self, tag, notes=None, lines=None):
        """The order message the program must send for lines (product, quantity), this test's order
        by default, as a pattern that takes the two times."""
        lines = lines or list(zip(self.PRODUCTS, self.QUANTITIES))
        pattern = re.escape("10~0~QP~1.616~QUELP  1.616*") + r"(\d+)\*(\d+)\*Win[^*~]*"
        pattern += re.escape("%s~ORDER SET 666~ACC %s~" % (tag, ACCOUNT))
        if notes is not None:
            pattern += re.escape("ORDER NOTES %s~" % notes)
        pattern += re.escape("".join("%s*%d~" % (p[0], n) for p, n in lines))
        return "^" + pattern + "$"

    def check_message(self, message, app, started, tag, notes=None, lines=None):
        match = re.match(self.expected_message(tag, notes, lines), message)
        self.assertTrue(match, message)
        self.assertEqual(int(match.group(1)), int(os.path.getmtime(app.path("Database.dat"))))
        self.assertTrue(started - 2 <= int(match.group(2)) <= time.time(), message)

    def box_text(self, app):
        """The program's message box in front: its handle and its text."""
        box = app.window_titled("Carvelo", in_front=True)
        return box, "\n".join(c["text"] for c in app.children(box))

    def close_box(self, app, box):
        app.key("Return", to=box)
        wait_until(lambda: app.window(box) is None, None, "the message to close")

    def send_order(self, app, notes=None, prices_shown=False):
        """Types the notes (when given) and clicks Send Order; Yes to the question. Answers the
        transmission dialog."""
        main = app.main_window()
        self.assertEqual(app.list_rows()["widths"][PRICE_COLUMN] > 0, prices_shown)
        if notes is not None:
            # Tab takes the keyboard to the notes box with its text selected.
            app.key("Tab", to=main)
            app.type(notes, to=main)
        app.click_element(14)
        question = wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main)], None, "the send question")[0]
        app.key("y", to=question)
        return app.window_titled(TRANSMISSION)

    def answer_memo(self, app, text):
        box = app.window_titled("Carvelo", in_front=True)
        self.assertIn(text, [c["text"] for c in app.children(box)])
        app.key("Return", to=box)

    def check_response(self, app, number, statuses_shown, shot=None, timeout=None):
        """The response dialog: its title and lines; closed with its Close button."""
        response = app.window_titled("Response to Order ", timeout=timeout)
        self.assertEqual(app.window(response)["title"], "Response to Order " + number)
        rows = app.list_rows(1053, response)["rows"]
        self.assertEqual([(r[4], r[9]) for r in rows],
                         [(p[0], s) for p, s in zip(self.PRODUCTS, statuses_shown)])
        if shot:
            app.screenshot(shot)
        app.click_element(1, "[OrderResponseDialog]", response)
        wait_until(lambda: app.window(response) is None, None, "the response dialog to close")

    def history_file(self, app, before, number):
        """The one history file: its name's time is within the test's run, and its text."""
        names = os.listdir(app.path("History"))
        self.assertEqual(len(names), 1, names)
        match = re.match(r"^(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d) \((.*)\)\.dat$", names[0])
        self.assertTrue(match, names[0])
        stamp = time.mktime(time.strptime(match.group(1), "%Y-%m-%d %H.%M.%S"))
        self.assertTrue(before - 1 <= stamp <= time.time(), names[0])
        self.assertEqual(match.group(2), number)
        return app.read(os.path.join("History", names[0]))

    def applied_order(self):
        """Current.dat after the reply: the part supplied line keeps 3, the out-of-stock and
        the not-found lines stay with their classes."""
        p = self.PRODUCTS
        return order_line(p[1], 3, "1") + order_line(p[2], 2, "2") + order_line(p[3], 3, "3")

    def check_applied(self, app, before, tag, server_sessions, earlier=()):
        """After a whole exchange with REPLY: the simulator's record, Current.dat, the order
        counter, the history file and the trace log agree with the reply. earlier: the
        messages the program sent on connections that failed before this one."""
        self.assertEqual(len(server_sessions), 1, server_sessions)
        session = server_sessions[0]
        self.assertEqual(session["result"], "orderly", session["events"])
        self.assertEqual(len(session["messages"]), 1)
        self.check_message(session["messages"][0], app, before, tag, self.NOTES)
        self.assertEqual(session["sent"], [self.REPLY])
        self.assertEqual(session["answers"], ["OK"])

        app.wait_file("Current.dat", self.applied_order())
        self.assertEqual(app.setting("OrderNumber"), "42")
        history = self.history_file(app, before, "4711")
        self.assertEqual(history, "".join(order_line(p, n, s) for p, n, s in
                                          zip(self.PRODUCTS, self.QUANTITIES, self.STATUS_TEXTS)))

        name, entries = trace_log(app)
        self.assertTrue(name.startswith(ACCOUNT + " ") and name.endswith(".log"), name)
        self.assertEqual(messages(entries, "Server"), [self.REPLY])
        self.assertEqual(messages(entries, "Client"), list(earlier) + session["messages"] + ["OK"])
        shown = statuses(entries)
        self.assertIn(SENDING.replace("\r\n", "\n"), shown)
        self.assertEqual(shown[-1], "Disconnected from the server.")

    def check_main_window_after(self, app):
        """The order list keeps the three lines the server did not supply in full, each in its
        class's colour, and the blank row; it shows the prices."""
        main = app.main_window()
        wait_until(lambda: app.window(main)["enabled"], None, "the main window to be enabled")
        rows = app.list_rows()
        p = self.PRODUCTS
        self.assertEqual([(r[4], r[7]) for r in rows["rows"]],
                         [(p[1][0], "3"), (p[2][0], "2"), (p[3][0], "3"), ("", "")])
        self.assertGreater(rows["widths"][PRICE_COLUMN], 0)  # FLAGS +P
        # The list shows each class's colour once it has painted.
        rect = app.control(1000)["rect"]
        shown = {}

        def painted():
            shown["colors"] = app.screen_colors(rect)
            return all(shown["colors"].get(rgb, 0) > 100 for rgb in (PART_SUPPLIED, OUT_OF_STOCK, UNAVAILABLE))
        try:
            wait_until(painted, None, "the order list in its colours")
        except TimeoutError:
            self.fail("the colours of the lines' classes are not shown: %r" % shown["colors"])

    def check_history_dialog(self, app, number, shot):
        """The history dialog opens on today's latest order: this one, with its statuses."""
        main = app.main_window()
        app.key("F5", to=main)
        box = app.window_titled("Carvelo", in_front=True)
        self.assertTrue(any(c["text"].count("-") == 2 for c in app.children(box)))
        app.key("Return", to=box)
        dialog = wait_until(lambda: [w["hwnd"] for w in app.owned_windows(main) if w["title"] != "Carvelo"], None,
                            "the history dialog")[0]
        rows = wait_until(lambda: app.list_rows(1000, dialog)["rows"], None, "the order's lines")
        self.assertEqual([(r[4], r[7], r[9]) for r in rows],
                         [(p[0], str(n), s) for p, n, s in zip(self.PRODUCTS, self.QUANTITIES, self.STATUS_TEXTS)])
        app.screenshot(shot)
        app.key("Escape", to=dialog)
        wait_until(lambda: app.window(dialog) is None, None, "the history dialog to close")
