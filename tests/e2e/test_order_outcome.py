#!/usr/bin/env python3
"""The outcome of an order when the line fails or the program is killed, in the real
program against the order-server simulator on 127.0.0.1, over TCP/IP and over the fake
modem. The simulator drops the line at each step of the exchange: before the order,
once the order's last block went and before it was acknowledged, after it was
acknowledged, during the reply, after the reply was answered, and during the close. Its
record and the program's ("Current.dat", the history, the order counter, the response)
must agree: a complete reply answered is the outcome, an order whose last block went
without one is unconfirmed, an order that never left whole failed, and nothing is applied
twice. The program killed at the same steps and started again finishes what the record
says: an order that never left whole is filed as failed, one that left without its answer
is announced as unconfirmed, and an answer that came is applied, once."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import WM_QUIT_REQUEST, CarveloApp, order_line, wait_until  # noqa: E402
from order_links import FakeModem, OrderServer, set_modem_lines  # noqa: E402
from order_steps import ABORT_TITLE, STATUS, OrderTest, settings  # noqa: E402
from test_modem_order import DIALLED, FAKE_MODEM_ENTRY, LINES, MODEM_PORT  # noqa: E402

IN_FLIGHT = "InFlight.dat"
RECORD_HEAD, RECORD_END = "Carvelo order record 4\n", "End of record\n"
# The states of a record that a start tells of once it has finished them.
STATE_REPLY_RECEIVED, STATE_END_PLANNED = 2, 3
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

    def test_after_the_orders_last_block_went_before_it_was_acknowledged(self):
        self.drop_at("last-block", UNCONFIRMED)

    def test_after_the_orders_last_block_was_acknowledged(self):
        self.drop_at("order", UNCONFIRMED, shot="response-unconfirmed")

    def test_during_the_reply(self):
        self.drop_at("reply-start", UNCONFIRMED)

    def test_after_the_reply_was_answered(self):
        self.drop_at("answer", REPLIED)

    def test_during_the_close(self):
        self.drop_at("close", REPLIED)


class LineDroppedOverTheModem(Outcome):
    """A call dropped before the order's last block went is redialled and the whole order sent
    again; once the last block went no call sends it again, whether or not the server
    acknowledged it: a drop then ends the exchange as unconfirmed, or with the reply when it
    came whole."""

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

    def test_after_the_orders_last_block_went_before_it_was_acknowledged(self):
        self.drop_at("last-block", UNCONFIRMED)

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
    """Killed while the simulator holds the exchange at a step, then started again: the start
    does what the order's record says, once, and says only what is true."""

    def test_killed_at_each_step_and_started_again(self):
        shot = True
        for point in ("connect", "enq", "order", "reply-start", "answer", "close"):
            with self.subTest(point=point):
                shot = self.kill_at(point, shot)

    def history(self, app):
        """The history files (a kill while one was written leaves its temporary file, which is none)."""
        folder = app.path("History")
        return sorted(n for n in os.listdir(folder) if n.endswith(".dat")) if os.path.isdir(folder) else []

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

                # Nothing of the end is written before the close: the order and the history are untouched, and
                # the record says how far the order got.
                current = app.read("Current.dat")
                record = app.read(IN_FLIGHT) if os.path.exists(app.path(IN_FLIGHT)) else ""
                state = int(re.search(r"^State\t(\d)$", record, re.M).group(1)) if record else None
                if point != "close":
                    self.assertEqual(current, self.order())
                    self.assertEqual(self.history(app), [])
                    self.assertTrue(record.startswith(RECORD_HEAD) and record.endswith(RECORD_END), record)
                    self.assertEqual(app.setting("OrderNumber"), "41")
                    sent = time.localtime(int(re.search(r"^Sent\t(\d+)$", record, re.M).group(1)))

                app.start()
                if point in ("connect", "enq"):
                    # The order never left whole: filed as failed, and still in the order list.
                    box, text = self.box_text(app)
                    self.assertIn("before the whole order had gone to Quelp: Quelp did not receive it.", text)
                    self.assertIn("the order list still holds it: you can send it again", text)
                    self.assertNotIn(ANNOUNCEMENT, text)
                    if point == "connect":
                        app.screenshot("start-up-message-order-not-sent")
                    self.close_box(app, box)
                    names = self.history(app)
                    self.assertEqual(len(names), 1)
                    self.assertTrue(names[0].endswith(" (failed).dat"), names)
                    self.assertEqual(app.read("Current.dat"), self.order())
                elif point in ("order", "reply-start"):
                    # The order went, its answer did not come: Quelp may have it.
                    box, text = self.box_text(app)
                    self.assertIn(ANNOUNCEMENT + time.strftime("%d-%b-%Y at %H:%M", sent), text)
                    self.assertIn("Quelp may already have this order", text)
                    if shot:
                        app.screenshot("start-up-message")
                        shot = False
                    self.close_box(app, box)
                    names = self.history(app)
                    self.assertEqual(len(names), 1)
                    self.assertTrue(names[0].endswith(" (unconfirmed).dat"), names)
                    self.assertEqual(app.read(os.path.join("History", names[0])), "".join(
                        order_line(p, n, "Not Confirmed") for p, n in zip(self.PRODUCTS, self.QUANTITIES)))
                    self.assertEqual(app.read("Current.dat"), self.order())
                elif point == "answer":
                    # The answer came and was answered while the simulator held its close: the start applies it.
                    box, text = self.box_text(app)
                    self.assertIn("Quelp answered the order sent on ", text)
                    self.assertIn("The answer is now recorded", text)
                    self.assertNotIn(ANNOUNCEMENT, text)
                    self.assertNotIn("ended before it had recorded an answer", text)
                    app.screenshot("start-up-message-answer-recorded")
                    self.close_box(app, box)
                    self.assertEqual(self.history(app), [n for n in self.history(app) if n.endswith(" (4711).dat")])
                    self.assertEqual(len(self.history(app)), 1)
                    self.assertEqual(app.read("Current.dat"), self.applied_order())
                else:
                    # At the close the end may have run, whole or in part: it is finished, once, and never
                    # announced as an order without its answer. A record marked done is only removed.
                    if state in (STATE_REPLY_RECEIVED, STATE_END_PLANNED):
                        box, text = self.box_text(app)
                        self.assertNotIn(ANNOUNCEMENT, text)
                        self.close_box(app, box)
                    names = self.history(app)
                    self.assertEqual(len(names), 1)
                    self.assertTrue(names[0].endswith(" (4711).dat"), names)
                    self.assertEqual(app.read("Current.dat"), self.applied_order())
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                history = app.path("History")
                if os.path.isdir(history):
                    self.assertEqual([n for n in os.listdir(history) if n.lower().endswith(".tmp")], [])
                self.assertEqual(app.quit(), 0)
        return shot


if __name__ == "__main__":
    unittest.main()
