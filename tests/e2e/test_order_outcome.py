#!/usr/bin/env python3
"""The outcome of an order when the line fails or the program is killed, in the real
program against the order-server simulator on 127.0.0.1, over TCP/IP and over the fake
modem. The simulator drops the line at each step of the exchange: before the order,
after the order's last block was acknowledged, during the reply, after the reply was
answered, and during the close. Its record and the program's ("Current.dat", the
history, the order counter, the response) must agree: a complete reply answered is the
outcome, an order the server took without one is unconfirmed, an order that never left
failed, and nothing is applied twice. The program killed at the same steps and started
again leaves "Current.dat" whole, never applies a reply without its history file, and
announces an order that left without its answer."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import WM_QUIT_REQUEST, CarveloApp, order_line, wait_until  # noqa: E402
from order_links import FakeModem, OrderServer, set_modem_lines  # noqa: E402
from order_steps import ABORT_TITLE, STATUS, OrderTest, settings  # noqa: E402
from test_modem_order import DIALLED, FAKE_MODEM_ENTRY, LINES, MODEM_PORT  # noqa: E402

IN_FLIGHT = "InFlight.dat"
END_PLAN = "Carvelo order end\n"
REPLIED, UNCONFIRMED, FAILED = "replied", "unconfirmed", "failed"
ANNOUNCEMENT = "An order was sent on "


class Outcome(OrderTest):
    # The reply of the order tests without its memo: nothing stands between the end and the response.
    REPLY = OrderTest.REPLY[:OrderTest.REPLY.index("MEMO ")]

    def check_outcome(self, app, before, outcome, shot=None):
        """The response, "Current.dat", the counter and the history file of an exchange that ended."""
        lines = list(zip(self.PRODUCTS, self.QUANTITIES))
        if outcome == REPLIED:
            number, shown, current = "4711", list(self.STATUS_TEXTS), self.applied_order()
        elif outcome == UNCONFIRMED:
            number, shown, current = "unconfirmed", ["Not Confirmed"] * len(lines), self.order()
        else:
            number, shown, current = "failed", ["Failed"] * len(lines), self.order()
        self.check_response(app, number if outcome == REPLIED else "<%s>" % number, shown, shot=shot)
        app.wait_file("Current.dat", current)
        self.assertEqual(app.setting("OrderNumber"), "42")
        self.assertEqual(self.history_file(app, before, number),
                         "".join(order_line(p, n, s) for (p, n), s in zip(lines, shown)))
        self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))


class LineDroppedOverTcp(Outcome):
    def drop_at(self, point, outcome, shot=None):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, "--block-size", "40", "--fault", "drop=" + point,
                         name="tcp-" + point) as server:
            with CarveloApp("tcp-" + point, order=self.order(), settings=settings(server.port)) as app:
                before = time.time()
                app.start()
                self.send_order(app)
                self.check_outcome(app, before, outcome, shot)
                server.wait()
                session, = server.sessions()
                self.assertEqual(session["result"], "dropped", session["events"])
                self.assertEqual(len(session["messages"]), 0 if point == "enq" else 1)
                if session["messages"]:
                    self.check_message(session["messages"][0], app, before, "*INET")
                self.assertEqual(session.get("answers", []), ["OK"] if outcome == REPLIED else [])
                self.assertEqual(app.quit(), 0)

    def test_before_the_order(self):
        self.drop_at("enq", FAILED)

    def test_after_the_orders_last_block_was_acknowledged(self):
        self.drop_at("order", UNCONFIRMED, shot="response-unconfirmed")

    def test_during_the_reply(self):
        self.drop_at("reply-start", UNCONFIRMED)

    def test_after_the_reply_was_answered(self):
        self.drop_at("answer", REPLIED)

    def test_during_the_close(self):
        self.drop_at("close", REPLIED)


class LineDroppedOverTheModem(Outcome):
    """A call dropped before the server took the order is redialled and the whole order sent
    again; once the server has acknowledged the order's last block no call sends it again: a
    drop then ends the exchange as unconfirmed, or with the reply when it came whole."""

    @classmethod
    def setUpClass(cls):
        set_modem_lines(LINES)

    @classmethod
    def tearDownClass(cls):
        set_modem_lines(None)

    def drop_at(self, point, outcome, redialled=False, shot=None):
        sessions = "2" if redialled else "1"
        with OrderServer("--sessions", sessions, "--reply", self.REPLY, "--block-size", "40", "--fault",
                         "drop=" + point, "--fault-sessions", "1", name="modem-" + point) as server:
            with FakeModem(MODEM_PORT, server.port, "--guard", "0.1", name="modem-" + point) as modem:
                values = settings(server.port, CnxType="1", Device=str(FAKE_MODEM_ENTRY))
                with CarveloApp("modem-" + point, order=self.order(), settings=values) as app:
                    before = time.time()
                    app.start()
                    self.send_order(app)
                    self.check_outcome(app, before, outcome, shot)
                    server.wait()
                    recorded = server.sessions()
                    self.assertEqual([s["result"] for s in recorded],
                                     ["dropped", "orderly"] if redialled else ["dropped"])
                    # The simulator has the order once.
                    taken = [m for s in recorded for m in s["messages"]]
                    self.assertEqual(len(taken), 1)
                    self.check_message(taken[0], app, before, "*MODEM")
                    self.assertEqual([a for s in recorded for a in s.get("answers", [])],
                                     ["OK"] if outcome == REPLIED else [])
                    self.assertEqual(app.quit(), 0)
                dials = [e["number"] for e in modem.events() if e["event"] == "dial"]
        self.assertEqual(dials, [DIALLED] * int(sessions))

    def test_before_the_order(self):
        self.drop_at("enq", REPLIED, redialled=True)

    def test_after_the_orders_last_block_was_acknowledged(self):
        self.drop_at("order", UNCONFIRMED, shot="modem-response-unconfirmed")

    def test_during_the_reply(self):
        self.drop_at("reply-start", UNCONFIRMED)

    def test_after_the_reply_was_answered(self):
        self.drop_at("answer", REPLIED)

    def test_during_the_close(self):
        self.drop_at("close", REPLIED)

    def test_refused_call_is_a_failed_attempt(self):
        # No number to dial: the telephony provider refuses the call at once.
        values = settings(1, CnxType="1", Device=str(FAKE_MODEM_ENTRY), Number=" ")
        with CarveloApp("modem-refused", order=self.order(), settings=values) as app:
            app.start()
            dialog = self.send_order(app)
            status = app.control(STATUS, dialog)["hwnd"]
            text = wait_until(lambda: (lambda t: t if "Attempt 2, Retrying in " in t else None)(app.text(status)), None,
                              "the retry countdown")
            self.assertTrue(text.startswith("Failed - "), text)
            app.key("Escape", to=dialog)
            question = app.window_titled(ABORT_TITLE, in_front=True)
            app.key("y", to=question)
            wait_until(lambda: app.window(dialog) is None, None, "the transmission dialog to end")
            self.assertEqual(app.read("Current.dat"), self.order())
            self.assertFalse(os.path.exists(app.path("History")))
            self.assertEqual(app.quit(), 0)


class QuitDuringAModemCall(Outcome):
    """A quit request that comes while the modem call is up ends the program once the exchange
    has ended, and only after the call is hung up, however long the modem's guard times make it."""

    # The line's guard time, which the program waits before and after the escape; the modem takes an
    # escape after a shorter silence.
    GUARD = 3.0

    @classmethod
    def setUpClass(cls):
        lines = {key: dict(values) for key, values in LINES.items()}
        lines["0"]["GuardTime"] = int(cls.GUARD * 1000)
        set_modem_lines(lines)

    @classmethod
    def tearDownClass(cls):
        set_modem_lines(None)

    def test_the_call_is_hung_up_before_the_program_ends(self):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, name="modem-quit") as server:
            with FakeModem(MODEM_PORT, server.port, "--guard", str(self.GUARD / 2), name="modem-quit") as modem:
                values = settings(server.port, CnxType="1", Device=str(FAKE_MODEM_ENTRY))
                with CarveloApp("modem-quit", order=self.order(), settings=values) as app:
                    before = time.time()
                    app.start()
                    main = app.main_window()
                    self.send_order(app)
                    app.post(main, WM_QUIT_REQUEST, 10)
                    self.check_response(app, "4711", self.STATUS_TEXTS)
                    self.assertEqual(app.wait_exit(), 0)
                    self.assertEqual(self.history_file(app, before, "4711"), "".join(
                        order_line(p, n, s) for p, n, s in zip(self.PRODUCTS, self.QUANTITIES, self.STATUS_TEXTS)))
                events = modem.events()
        names = [e["event"] for e in events]
        self.assertIn("escape", names)
        self.assertIn("hangup", names)
        self.assertTrue(any(e["event"] == "command" and e["text"] == "ATH" for e in events))


class ProgramKilled(Outcome):
    """Killed while the simulator holds the exchange at a step, then started again."""

    def test_killed_at_each_step_and_started_again(self):
        shot = True
        for point in ("enq", "order", "reply-start", "answer", "close"):
            with self.subTest(point=point):
                shot = self.kill_at(point, shot)

    def kill_at(self, point, shot):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, "--block-size", "40", "--fault", "pause=" + point,
                         name="kill-" + point) as server:
            with CarveloApp("kill-" + point, order=self.order(), settings=settings(server.port)) as app:
                app.start()
                self.send_order(app)
                server.wait_paused(point)
                app.process.kill()
                app.process.wait()
                wait_until(lambda: not app.main_windows(), None, "the killed program's windows to go")

                # Whole, and either untouched or with the reply applied together with its history file.
                current = app.read("Current.dat")
                self.assertIn(current, (self.order(), self.applied_order()))
                history = app.path("History")
                # A kill in the middle of writing a history file leaves its temporary file, which is no
                # history file and is gone after the next start.
                names = [n for n in os.listdir(history) if not n.lower().endswith(".tmp")] \
                    if os.path.isdir(history) else []
                replied = [n for n in names if n.endswith(" (4711).dat")]
                if current == self.applied_order():
                    self.assertEqual((replied, len(names)), (names, 1))
                    self.assertEqual(app.setting("OrderNumber"), "42")
                else:
                    # The end writes the history file, then the counter, then the order file: a kill
                    # between them leaves the history file and perhaps the counter, never the order
                    # file without them.
                    self.assertEqual(replied, names)
                    self.assertLessEqual(len(names), 1)
                    self.assertIn(app.setting("OrderNumber"), ("42", "41") if names else ("41",))
                # Until the answer came the order was on its way; at the close its end may have begun (its
                # record then holds the end's plan) or ended.
                recorded = os.path.exists(app.path(IN_FLIGHT))
                ending = recorded and app.read(IN_FLIGHT).startswith(END_PLAN)
                if point != "close":
                    self.assertTrue(recorded)
                    self.assertFalse(ending)
                    self.assertEqual(current, self.order())
                if recorded and not ending:
                    self.assertEqual(app.read(IN_FLIGHT), "".join(order_line(p, n, "Not Confirmed") for p, n in
                                                                  zip(self.PRODUCTS, self.QUANTITIES)))

                sent = os.path.getmtime(app.path(IN_FLIGHT)) if recorded else None
                app.start()
                if ending:
                    # The end is finished, and said so: the answer had arrived.
                    box = app.window_titled("Carvelo", in_front=True)
                    text = "\n".join(c["text"] for c in app.children(box))
                    self.assertIn("The answer is now recorded", text)
                    self.assertNotIn(ANNOUNCEMENT, text)
                    app.key("Return", to=box)
                    wait_until(lambda: app.window(box) is None, None, "the message to close")
                    self.assertEqual([n for n in os.listdir(history) if n.endswith(".dat")],
                                     [n for n in os.listdir(history) if n.endswith(" (4711).dat")])
                    self.assertEqual(len([n for n in os.listdir(history) if n.endswith(".dat")]), 1)
                    self.assertEqual(app.read("Current.dat"), self.applied_order())
                    self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                elif recorded:
                    box = app.window_titled("Carvelo", in_front=True)
                    text = "\n".join(c["text"] for c in app.children(box))
                    self.assertIn(ANNOUNCEMENT + time.strftime("%d-%b-%Y at %H:%M", time.localtime(sent)), text)
                    self.assertIn("Quelp may already have this order", text)
                    if shot:
                        app.screenshot("start-up-message")
                        shot = False
                    app.key("Return", to=box)
                    wait_until(lambda: app.window(box) is None, None, "the message to close")
                    stamp = time.strftime("%Y-%m-%d %H.%M.%S", time.localtime(sent))
                    unconfirmed = os.path.join("History", "%s (unconfirmed).dat" % stamp)
                    # Kept once the message is closed.
                    app.wait_file(unconfirmed, "".join(
                        order_line(p, n, "Not Confirmed") for p, n in zip(self.PRODUCTS, self.QUANTITIES)))
                    self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                    # The order stays, for the pharmacist to check before sending it again.
                    self.assertEqual(app.read("Current.dat"), self.order())
                if os.path.isdir(history):
                    self.assertEqual([n for n in os.listdir(history) if n.lower().endswith(".tmp")], [])
                self.assertEqual(app.quit(), 0)
        return shot


if __name__ == "__main__":
    unittest.main()
