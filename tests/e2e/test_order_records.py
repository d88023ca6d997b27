#!/usr/bin/env python3
"""Records of an order that an earlier run left in the program's folder, made by hand in the
layout the program writes, and what the real program's start does with them: a record that is
not whole, or not as the program writes it (cut inside its last line, a plan naming a device as
its history file, a reply holding a NUL byte), is told and left as it is with the order file and
the history untouched; the same records whole and as written are finished, each order once even
when two files hold it, and a plan puts its order into the order file only while that file is the
one the end began from, unsaved since (a save of the same bytes included); a plan that cannot tell
leaves the order file as it is and says so. While another program holds a record file, the start
finishes none of them and says so once; the start after finishes them."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import CarveloApp, order_line, sample_products, stays, wait_until  # noqa: E402
from order_steps import fnv1a64, settings  # noqa: E402

IN_FLIGHT, SECOND = "InFlight.dat", "InFlight 2.dat"
STATE_REPLY_RECEIVED, STATE_END_PLANNED, STATE_END_DONE = 2, 3, 4
OUTCOME_REPLIED = 2
X, Y = sample_products(2)
# The order as it went: also what the order file holds when the start comes.
SENT_ORDER = order_line(X, 2) + order_line(Y, 1)
# Sent an hour before the test, answered three minutes later.
SENT = int(time.time()) - 3600
REPLIED = SENT + 180
EARLIER_HISTORY = {os.path.join("History", "2026-01-05 09.30.00 (40).dat"): order_line(Y, 3, "Ok")}

NOT_WHOLE = ("Carvelo found the record of an order it was sending or ending when it stopped, \"%s\" in its folder, "
             "but the record is not whole, or not as Carvelo writes it: it may have been cut short, or changed by "
             "another program.")
LEFT = ("Carvelo has done nothing with it and left it as it is: the order history and the order list are as they "
        "were.")
ANSWER_FOUND = "Quelp answered the order sent on %s, but Carvelo stopped before it had recorded the answer."
PLAN_FOUND = "Carvelo had not finished recording Quelp's answer to the last order."
APPLIED = "The answer is now recorded: the order history holds it, and the order list shows what is left to order."
LIST_LEFT = ("The answer is now recorded in the order history. The order file has changed since the answer came, so "
             "Carvelo leaves the order list as it is: please check it against the answer before you send it.")
LIST_LEFT_UNTOLD = ("The answer is now recorded in the order history. Carvelo cannot tell whether the order file has "
                    "changed since the answer came, so it leaves the order list as it is: please check it against the "
                    "answer before you send it.")


def made(t):
    """A time in 100 ns steps since 1601."""
    return (t + 11644473600) * 10 ** 7


def stamp(t):
    return time.strftime("%Y-%m-%d %H.%M.%S", time.localtime(t))


def when(t):
    """A time as the start-up messages give it."""
    return time.strftime("%d-%b-%Y at %H:%M", time.localtime(t))


def section(name, lines):
    return "%s\t%d\n%s" % (name, lines.count("\n"), lines)


def file_state(path, written_offset=0):
    """What an order's record keeps of the order file as its end began: the fingerprint of its bytes, its
    last-write time in 100 ns steps since 1601 and its index (under Wine, the inode), in hexadecimal. An offset
    gives the time of a save other than the last."""
    with open(path, "rb") as f:
        data = f.read()
    st = os.stat(path)
    return "%s %016x %016x" % (fnv1a64(data), st.st_mtime_ns // 100 + made(0) + written_offset, st.st_ino)


def identity(sequence):
    """What a record this version begins is known by: the 64-bit FNV-1a of when it was made and its sequence."""
    return fnv1a64(("made %d, %d" % (made(SENT), sequence)).encode())


def record(state, lines=SENT_ORDER, reply=b"", outcome=0, history="", number="", ended=0, file_was=None,
           response="", order="", sequence=1, layout=4):
    """A record of this version's layout (or of one before it), as bytes."""
    head = ("Carvelo order record %d\n" % layout + "State\t%d\n" % state + "Made\t%d\n" % made(SENT) +
            "Sequence\t%d\n" % sequence + ("Identity\t%s\n" % identity(sequence) if layout >= 4 else "") +
            "Sent\t%d\n" % SENT + "Counter\t42\n" + section("Lines", lines) +
            "Replied\t%d\n" % (REPLIED if reply else 0) + "Reply\t%d\n" % len(reply))
    tail = ("\nOutcome\t%d\n" % outcome + "History\t%s\n" % history + "Number\t%s\n" % number +
            "Order written\t0\n" + "Ended\t%d\n" % ended + "File was\t%s\n" % (file_was or "-") +
            ("Follows\t-\n" if layout >= 4 else "") +
            section("Response", response) + section("Order", order) + "End of record\n")
    return head.encode("cp1252") + reply + tail.encode("cp1252")


def reply_received(reply, lines=SENT_ORDER):
    return record(STATE_REPLY_RECEIVED, lines, reply=reply)


# The plan of an end that applies "REPLY~X*2*0~Y*0*7~ORDER NUMBER 77~" to SENT_ORDER.
PLAN_REPLY = b"REPLY~%s*2*0~%s*0*7~ORDER NUMBER 77~" % (X[0].encode(), Y[0].encode())
PLAN_HISTORY = "History\\%s (77).dat" % stamp(REPLIED)
PLAN_RESPONSE = order_line(X, 2, "Ok") + order_line(Y, 1, "Out Of Stock")
PLAN_ORDER = order_line(Y, 1, "2")


def plan(history=PLAN_HISTORY, file_was=None, layout=4, state=STATE_END_PLANNED):
    return record(state, reply=PLAN_REPLY, outcome=OUTCOME_REPLIED, history=history, number="77",
                  ended=REPLIED, file_was=file_was, response=PLAN_RESPONSE, order=PLAN_ORDER, layout=layout)


def plan_from(written_offset=0):
    """A plan made from the order file the program folder holds (or from a save of the same bytes at
    another time), written once the folder is laid out."""
    return lambda app: plan(file_was=file_state(app.path("Current.dat"), written_offset))


# X supplied, Y not named: "REPLY~X*2*0~~ORDER NUMBER 5~", and the same with a NUL byte in its empty field.
REPLY = b"REPLY~%s*2*0~~ORDER NUMBER 5~" % X[0].encode()
REPLY_WITH_NUL = REPLY.replace(b"~~", b"~\0~")
# X part supplied: 1 of the 4 ordered comes, 3 remain.
PART_REPLY = b"REPLY~%s*1*3~ORDER NUMBER 6~" % X[0].encode()
PART_ORDER = order_line(X, 4) + order_line(Y, 1)


class HandMadeRecords(unittest.TestCase):
    def folder_state(self, app):
        """Every file of the program folder but the program's own (relative name -> bytes)."""
        state = {}
        for top, _, names in os.walk(app.folder):
            for name in names:
                relative = os.path.relpath(os.path.join(top, name), app.folder)
                if not relative.lower().endswith((".exe", ".dll")) and not relative.startswith("Skin" + os.sep):
                    with open(os.path.join(top, name), "rb") as f:
                        state[relative] = f.read()
        return state

    def only_message(self, app, shot):
        """The one start-up message: its text, once it is answered and no other follows."""
        box = app.window_titled("Carvelo", in_front=True)
        text = "\n".join(c["text"] for c in app.children(box)).replace("\r\n", " ")
        app.screenshot(shot)
        app.key("Return", to=box)
        wait_until(lambda: app.window(box) is None, None, "the message to close")
        stays(lambda: not app.owned_windows(), 2, "no second start-up message")
        return text

    def order_shown(self, app, order):
        rows = [(r[4], r[7]) for r in app.list_rows()["rows"]]
        lines = [line.split("\t") for line in order.splitlines()]
        self.assertEqual(rows, [(fields[0], fields[3]) for fields in lines] + [("", "")])

    def test_a_record_not_whole_or_not_as_written_is_told_and_left(self):
        cut = reply_received(REPLY)
        for name, content, history in (
                # Cut inside its last line: a few bytes before its end, and only its last line end.
                ("cut-short", cut[:-5], EARLIER_HISTORY),
                ("cut-before-last-line-end", cut[:-1], EARLIER_HISTORY),
                # A device for a history file, with and without a History folder.
                ("device-history", plan(history="History\\CON.dat"), EARLIER_HISTORY),
                ("device-history-no-folder", plan(history="History\\CON.dat"), {}),
                ("reply-with-nul", reply_received(REPLY_WITH_NUL), EARLIER_HISTORY)):
            with self.subTest(name=name), CarveloApp(name, order=SENT_ORDER, settings=settings(1),
                                                      files=dict(history, **{IN_FLIGHT: content})) as app:
                before = self.folder_state(app)
                log = os.path.join(os.getcwd(), name + "-wine.log")
                log_from = os.path.getsize(log)
                app.start()
                text = self.only_message(app, "not-whole-" + name)
                self.assertIn(NOT_WHOLE % IN_FLIGHT, text)
                self.assertIn(LEFT, text)
                self.assertNotIn("Quelp answered", text)
                self.assertNotIn("now recorded", text)
                # The record, the order file and the history as they were, and nothing more.
                self.assertEqual(self.folder_state(app), before)
                self.assertEqual(os.path.isdir(app.path("History")), bool(history))
                self.assertEqual(app.setting("OrderNumber"), "41")
                self.order_shown(app, SENT_ORDER)
                self.assertEqual(app.quit(), 0)
                self.assertEqual(self.folder_state(app), before)
                # Nothing of the record's lines went to a device either (the program's output goes to the log).
                with open(log, "rb") as f:
                    f.seek(log_from)
                    self.assertNotIn(X[4].encode("cp1252"), f.read())

    def test_a_whole_record_is_finished_once(self):
        # The end's order with a change the user saved after it.
        changed = order_line(Y, 5, "2")
        for name, records, current, history, after, said in (
                # The reply without its NUL byte: X supplied, Y left in the order.
                ("reply", {IN_FLIGHT: reply_received(REPLY)}, SENT_ORDER,
                 ("%s (5).dat" % stamp(REPLIED), order_line(X, 2, "Ok") + order_line(Y, 1, "Failed")),
                 order_line(Y, 1), (ANSWER_FOUND % when(SENT), APPLIED)),
                # A plan with a history name an end makes, the order file as the end found it.
                ("plan", {IN_FLIGHT: plan_from()}, SENT_ORDER, (PLAN_HISTORY[len("History\\"):], PLAN_RESPONSE),
                 PLAN_ORDER, (PLAN_FOUND, APPLIED)),
                # The same plan when the order file changed after the end began: the change stays.
                ("plan-file-changed", {IN_FLIGHT: plan(file_was=fnv1a64(SENT_ORDER.encode("cp1252")) +
                                                       " 01dc6ff3b5b4d780 0000000000001f2e")},
                 changed, (PLAN_HISTORY[len("History\\"):], PLAN_RESPONSE), changed, (PLAN_FOUND, LIST_LEFT)),
                # ... and when a save after the end began wrote the same bytes again: the saved order stays.
                ("plan-saved-again", {IN_FLIGHT: plan_from(-10 ** 7)}, SENT_ORDER,
                 (PLAN_HISTORY[len("History\\"):], PLAN_RESPONSE), SENT_ORDER, (PLAN_FOUND, LIST_LEFT)),
                # A plan of the layout before this one keeps the bytes' fingerprint alone, which cannot tell such
                # a save: the order file stays as it is, and the start says why.
                ("plan-second-layout", {IN_FLIGHT: plan(file_was=fnv1a64(SENT_ORDER.encode("cp1252")), layout=2)},
                 SENT_ORDER, (PLAN_HISTORY[len("History\\"):], PLAN_RESPONSE), SENT_ORDER,
                 (PLAN_FOUND, LIST_LEFT_UNTOLD)),
                # One record under two names: applied once, 3 of X remain.
                ("copies", {IN_FLIGHT: reply_received(PART_REPLY, PART_ORDER),
                            SECOND: reply_received(PART_REPLY, PART_ORDER)}, PART_ORDER,
                 ("%s (6).dat" % stamp(REPLIED), order_line(X, 4, "1 Ordered") + order_line(Y, 1, "Failed")),
                 order_line(X, 3, "1") + order_line(Y, 1), (ANSWER_FOUND % when(SENT), APPLIED))):
            made_now = {k: v for k, v in records.items() if callable(v)}
            with self.subTest(name=name), CarveloApp(name, order=current, settings=settings(1), files={
                    k: v for k, v in records.items() if k not in made_now}) as app:
                for record_name, make in made_now.items():
                    with open(app.path(record_name), "wb") as f:
                        f.write(make(app))
                app.start()
                text = self.only_message(app, "finished-" + name)
                for words in said:
                    self.assertIn(words, text)
                self.assertNotIn("not whole", text)
                self.assertEqual(app.read("Current.dat"), after)
                self.order_shown(app, after)
                self.assertEqual(os.listdir(app.path("History")), [history[0]])
                self.assertEqual(app.read(os.path.join("History", history[0])), history[1])
                for record_name in records:
                    self.assertFalse(os.path.exists(app.path(record_name)), record_name)
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertEqual(app.quit(), 0)

    def test_a_start_finishes_nothing_while_a_record_file_cannot_be_read(self):
        # One order in two files: the reply received in "InFlight.dat", and its end, done, in "InFlight 2.dat",
        # where it went on while another program held the first. The end wrote the history file, the counter and
        # the order file; the user then ordered X again.
        ordered_again = PLAN_ORDER + order_line(X, 2)
        history = PLAN_HISTORY[len("History\\"):]
        files = {IN_FLIGHT: reply_received(PLAN_REPLY), SECOND: plan(state=STATE_END_DONE),
                 os.path.join("History", history): PLAN_RESPONSE}
        with CarveloApp("record-unread", order=ordered_again, settings=settings(1, OrderNumber="42"),
                        files=files) as app:
            # At the next start another program holds the file that says the order is finished.
            app.probe("hold", "Z:" + app.path(SECOND).replace("/", "\\"))
            before = self.folder_state(app)
            app.start()
            text = self.only_message(app, "record-unread")
            self.assertIn('Carvelo found the record of an order it was sending or ending when it stopped, '
                          '"InFlight 2.dat" in its folder, but it cannot read it.', text)
            self.assertIn("so Carvelo has done nothing with any of them and leaves them all as they are: the order "
                          "history and the order list are as they were. It finishes those orders when it next starts "
                          "and can read this file.", text)
            self.assertNotIn("Quelp answered", text)
            self.order_shown(app, ordered_again)
            self.assertEqual(app.quit(), 0)
            self.assertEqual(self.folder_state(app), before)
            self.assertEqual(app.setting("OrderNumber"), "42")

            # Let go, the next start finishes the order once: nothing applied again, nothing said.
            app.probe("release")
            app.start()
            stays(lambda: not app.owned_windows(), 2, "no start-up message")
            self.order_shown(app, ordered_again)
            self.assertEqual(app.read("Current.dat"), ordered_again)
            self.assertEqual(os.listdir(app.path("History")), [history])
            self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
            self.assertFalse(os.path.exists(app.path(SECOND)))
            self.assertEqual(app.setting("OrderNumber"), "42")
            self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
