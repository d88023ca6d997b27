#!/usr/bin/env python3
"""Orders placed in the real program over TCP/IP to the order-server simulator on
127.0.0.1, driven as a user does: notes typed, Send Order clicked, the questions
answered by key. The simulator's record, "Current.dat", the history file, the trace
log in "Logs", the response dialog and the history dialog must agree with the reply.
Also: a refused connection retried to the fifth attempt, the abort, and a server that
closes the connection after taking the order."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, order_line, stays, wait_until  # noqa: E402
from order_links import OrderServer, messages, statuses, trace_log  # noqa: E402
from order_steps import (ABORT_TEXT, ACCOUNT, ABORT_TITLE, SENDING, STATUS, TRANSMISSION, OrderTest,  # noqa: E402
                         settings)


def free_port():
    """A port of 127.0.0.1 on which nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Transmission(OrderTest):
    def test_order_placed_over_tcp_and_the_reply_applied(self):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, "--block-size", "40", name="tcp") as server:
            with CarveloApp("tcp", order=self.order(), settings=settings(server.port)) as app:
                before = time.time()
                app.start()
                self.send_order(app, self.NOTES)
                self.answer_memo(app, "Deliveries resume on Monday")
                self.check_response(app, "4711", self.STATUS_TEXTS, shot="response-dialog")
                server.wait()
                self.check_applied(app, before, "*INET", server.sessions())
                self.check_main_window_after(app)
                app.screenshot("main-window-after-the-reply")
                self.check_history_dialog(app, "4711", "history-dialog-with-the-order")
                self.assertEqual(app.quit(), 0)

    def test_first_order_of_a_new_user_with_the_simulators_own_reply(self):
        # The settings tools/run.sh gives a fresh prefix, an empty order, and the simulator as the
        # run command starts it: its own reply supplies every line.
        first = self.PRODUCTS[0]
        with OrderServer("--sessions", "1", name="new-user") as server:
            values = {"Host": "127.0.0.1", "Port": str(server.port), "UserName": ACCOUNT, "CnxType": "0"}
            with CarveloApp("new-user", settings=values) as app:
                before = time.time()
                app.start()
                main = app.main_window()
                app.type(first[4].split()[0], to=main)
                app.key("Return", to=main)
                search = wait_until(app.owned_windows, None, "the search dialog")[0]["hwnd"]
                rows = app.list_rows(1006, search)["rows"]
                self.assertEqual(rows[0][4], first[0])
                app.type("2", to=search)
                app.key("Return", to=search)
                wait_until(lambda: not app.owned_windows(), None, "the search dialog to close")
                app.wait_file("Current.dat", order_line(first, 2))

                self.send_order(app)
                response = app.window_titled("Response to Order ")
                number = app.window(response)["title"][len("Response to Order "):]
                self.assertRegex(number, r"^\d+$")
                self.assertEqual([(r[4], r[7], r[9]) for r in app.list_rows(1053, response)["rows"]],
                                 [(first[0], "2", "Ok")])
                app.click_element(1, "[OrderResponseDialog]", response)
                wait_until(lambda: app.window(response) is None, None, "the response dialog to close")
                server.wait()
                self.check_message(server.sessions()[0]["messages"][0], app, before, "*INET", lines=[(first, 2)])
                # Supplied in full: the line leaves the order, and the history keeps it.
                app.wait_file("Current.dat", "")
                self.assertEqual(self.history_file(app, before, number), order_line(first, 2, "Ok"))
                self.assertEqual(app.quit(), 0)

    def test_abort_sends_its_text_and_leaves_the_order_as_it_was(self):
        # The server takes the bid and then answers nothing: the program sends its block (the whole
        # order) again every 15 seconds and gives the exchange up after a minute. The user aborts
        # before that. The order's last block went to the line, so Quelp may have the order: it is
        # kept as unconfirmed.
        with OrderServer("--sessions", "1", "--fault", "silence=bid", name="abort") as server:
            with CarveloApp("abort", order=self.order(), settings=settings(server.port)) as app:
                app.start()
                main = app.main_window()
                dialog = self.send_order(app)
                status = app.control(STATUS, dialog)["hwnd"]
                wait_until(lambda: app.text(status) == SENDING, None, "the order to go out")
                # The Abort button asks first; No changes nothing.
                app.click_element(1, "[PlaceOrderDialog]", dialog)
                question = app.window_titled(ABORT_TITLE, in_front=True)
                app.screenshot("abort-question")
                app.key("n", to=question)
                wait_until(lambda: not [w for w in app.windows() if w["title"] == ABORT_TITLE], None,
                           "the abort question to close")
                app.window_becomes(dialog, "the transmission dialog once the question closed", enabled=True)
                self.assertEqual(app.text(status), SENDING)
                self.assertFalse(os.path.exists(server.record))

                app.click_element(1, "[PlaceOrderDialog]", dialog)
                question = app.window_titled(ABORT_TITLE, in_front=True)
                app.key("y", to=question)
                wait_until(lambda: app.window(dialog) is None, None, "the transmission dialog to end")
                server.wait()
                app.window_becomes(main, "the main window once the transmission ended", enabled=True)
                # No response and the order untouched; the history keeps it as unconfirmed, and it is counted.
                self.assertEqual([w["title"] for w in app.windows() if w["title"].startswith("Response")], [])
                self.assertEqual(app.read("Current.dat"), self.order())
                self.assertEqual(len(app.list_rows()["rows"]), len(self.PRODUCTS) + 1)
                self.assertEqual([n.endswith(" (unconfirmed).dat") for n in os.listdir(app.path("History"))], [True])
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertFalse(os.path.exists(app.path("InFlight.dat")))
                self.assertEqual(app.quit(), 0)
                self.assertEqual(app.read("Current.dat"), self.order())
            session = server.sessions()[0]
            self.assertEqual(session["result"], "client closed")
            self.assertEqual(session["messages"], [])
            self.assertTrue(session["received"].startswith("{ENQ}"), session["received"])
            self.assertTrue(session["received"].endswith(ABORT_TEXT), session["received"])
            self.assertEqual(session["received"].count(ABORT_TEXT), 1)

    def test_server_closing_after_taking_the_order_leaves_it_unconfirmed(self):
        # The server takes the order, then closes the connection instead of replying: it may
        # have the order, so no line is "Failed".
        with OrderServer("--sessions", "1", "--fault", "drop=order", name="drop") as server:
            with CarveloApp("drop", order=self.order(), settings=settings(server.port)) as app:
                before = time.time()
                app.start()
                self.send_order(app)
                self.check_response(app, "<unconfirmed>", ["Not Confirmed"] * len(self.PRODUCTS),
                                    shot="response-unconfirmed")
                server.wait()
                session = server.sessions()[0]
                self.assertEqual(session["result"], "dropped")
                self.check_message(session["messages"][0], app, before, "*INET")
                # The order stays as it was, is still counted, and has its history file.
                self.assertEqual(app.read("Current.dat"), self.order())
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertEqual(self.history_file(app, before, "unconfirmed"),
                                 "".join(order_line(p, n, "Not Confirmed")
                                         for p, n in zip(self.PRODUCTS, self.QUANTITIES)))
                self.assertFalse(os.path.exists(app.path("InFlight.dat")))
                _, entries = trace_log(app)
                self.assertEqual(messages(entries, "Server"), [])
                self.assertNotIn("Disconnected from the server.", statuses(entries))
                rows = app.list_rows()["rows"]
                self.assertEqual([(r[4], r[7]) for r in rows[:-1]], [(p[0], str(n)) for p, n in
                                                                     zip(self.PRODUCTS, self.QUANTITIES)])

    def test_refused_connection_retried_up_to_the_fifth_attempt(self):
        # Nothing listens: every attempt is refused at once, and 11 seconds pass before the next.
        port = free_port()
        with CarveloApp("refused", order=self.order(), settings=settings(port)) as app:
            app.start()
            dialog = self.send_order(app)
            status = app.control(STATUS, dialog)["hwnd"]
            give_up = "Given up after 5 attempts\r\nCheck Settings, or contact Quelp on 0808 1570123"
            shown = {"text": "", "shot": False}

            def given_up():
                shown["text"] = app.text(status)
                if not shown["shot"] and shown["text"].endswith("Attempt 2, Retrying in 7 seconds"):
                    shown["shot"] = True
                    app.screenshot("retry-countdown")
                return shown["text"].endswith(give_up)
            # Four retries 11 seconds apart.
            wait_until(given_up, 120, "the program to give up", interval=0.05)
            text = shown["text"]
            failure = text[:-len(give_up)]
            self.assertTrue(failure.startswith("Failed - ") and failure.endswith("\r\n"), failure)
            app.screenshot("given-up")
            # It stays with that text, making no further attempt, for longer than a retry's 11 seconds
            # and until the user aborts.
            stays(lambda: app.text(status) == text, 12, "the given-up text")
            app.key("Escape", to=dialog)
            question = app.window_titled(ABORT_TITLE, in_front=True)
            app.key("y", to=question)
            wait_until(lambda: app.window(dialog) is None, None, "the transmission dialog to end")
            _, entries = trace_log(app)
            self.assertEqual(sum(e == "* Connecting" for e in entries), 5)
            shown = statuses(entries)
            connecting = "Connecting to server '127.0.0.1' port %d" % port
            self.assertEqual(shown.count(connecting), 5)
            # Each retry counted down from 10 to 0, one status a second, as the log keeps them.
            failure = failure.replace("\r\n", "\n")
            for attempt in range(2, 6):
                prefix = failure + "Attempt %d, Retrying in " % attempt
                counted = [int(t[len(prefix):].split()[0]) for t in shown if t.startswith(prefix)]
                self.assertEqual(counted, list(range(10, -1, -1)), shown)
            self.assertEqual(shown[-1], failure + give_up.replace("\r\n", "\n"))
            self.assertEqual(app.read("Current.dat"), self.order())
            self.assertFalse(os.path.exists(app.path("History")))


if __name__ == "__main__":
    unittest.main()
