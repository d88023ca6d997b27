#!/usr/bin/env python3
"""The real program when its own writes fail: "Current.dat" held by another program after
start-up (a backup or virus-scanning tool), with an edit, with an order whose reply supplies
lines and with two such orders, the order's record "InFlight.dat" held from before the answer comes or once the
end's writes are made until the program has quit, and a "History" that is a plain file. The
user is told, a quit says what leaving means, nothing that was typed or answered is lost, and
the record of the order stays until what it stands for is written."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from carvelo_app import WM_QUIT_REQUEST, CarveloApp, order_line, stays, wait_until  # noqa: E402
from order_links import OrderServer  # noqa: E402
from order_steps import OrderTest, fnv1a64, settings  # noqa: E402

IN_FLIGHT, SECOND = "InFlight.dat", "InFlight 2.dat"
SAVE_FAILED = 'The order could not be saved: Carvelo cannot write the order file "Current.dat".'
IDCANCEL, IDRETRY = 2, 4
NOT_FINISHED = "Carvelo has not finished recording the last order: "
QUIT_CHOICE = "Close the program that may be holding the file and choose Retry, or choose Cancel to quit now."


def windows_path(app, relative):
    return "Z:" + app.path(relative).replace("/", "\\")


class OwnWrites(OrderTest):
    # The reply of the order tests without its memo: nothing stands between the end and the response.
    REPLY = OrderTest.REPLY[:OrderTest.REPLY.index("MEMO ")]

    def quit_question(self, app, shot=None):
        """Asks the program to quit, which it cannot do without a question: its text (line ends as
        spaces), once it is up."""
        app.post(app.main_window(), WM_QUIT_REQUEST, 10)
        box, text = self.box_text(app)
        if shot:
            app.screenshot(shot)
        return box, text.replace("\r\n", " ")

    def answer(self, app, box, button):
        app.click_control(button, box)
        wait_until(lambda: app.window(box) is None, None, "the question to close")

    def send_while_the_order_file_is_held(self, app):
        """Another program holds "Current.dat" while the order is sent and answered: the response shows,
        then the failed save is told."""
        app.probe("hold", windows_path(app, "Current.dat"))
        self.send_order(app)
        self.check_response(app, "4711", self.STATUS_TEXTS)
        box, text = self.box_text(app)
        self.assertIn(SAVE_FAILED, text)
        self.close_box(app, box)

    def test_an_edit_is_told_and_saved_once_the_file_is_free(self):
        product = self.PRODUCTS[0]
        with CarveloApp("held-edit", order=order_line(self.PRODUCTS[1], 5), settings=settings(1)) as app:
            app.start()
            main = app.main_window()
            app.probe("hold", windows_path(app, "Current.dat"))
            # The user adds a product from the blank row.
            app.type(product[0], to=main)
            app.key("Return", to=main)
            search = wait_until(app.owned_windows, None, "the search dialog")[0]["hwnd"]
            app.type("2", to=search)
            app.key("Return", to=search)
            box, text = self.box_text(app)
            self.assertIn(SAVE_FAILED, text)
            self.assertIn("Another program, such as a backup, synchronisation or virus-scanning program, may be "
                          "holding the file.", text)
            app.screenshot("order-save-failed")
            self.close_box(app, box)
            self.assertEqual(app.read("Current.dat"), order_line(self.PRODUCTS[1], 5))
            # The other program lets go: the change is saved without a word.
            app.probe("release")
            app.wait_file("Current.dat", order_line(self.PRODUCTS[1], 5) + order_line(product, 2))
            self.assertEqual(app.owned_windows(), [])
            self.assertEqual(app.quit(), 0)

            app.start()
            rows = app.list_rows()["rows"]
            self.assertEqual([(r[4], r[7]) for r in rows], [(self.PRODUCTS[1][0], "5"), (product[0], "2"), ("", "")])
            self.assertEqual(app.quit(), 0)

    def test_supplied_lines_stay_out_of_the_order_once_the_file_is_free(self):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, name="held-reply") as server:
            with CarveloApp("held-reply", order=self.order(), settings=settings(server.port)) as app:
                app.start()
                self.send_while_the_order_file_is_held(app)
                # The answer is in the history; the order file and the record wait for the other program.
                self.assertEqual(app.read("Current.dat"), self.order())
                self.assertTrue(os.path.exists(app.path(IN_FLIGHT)))
                rows = app.list_rows()["rows"]
                self.assertEqual([r[4] for r in rows], [p[0] for p in self.PRODUCTS[1:4]] + [""])

                app.probe("release")
                app.wait_file("Current.dat", self.applied_order())
                wait_until(lambda: not os.path.exists(app.path(IN_FLIGHT)), None, "the record to go")
                self.assertEqual(app.quit(), 0)

                # After a restart the supplied lines do not come back, and nothing is said.
                app.start()
                rows = app.list_rows()["rows"]
                self.assertEqual([r[4] for r in rows], [p[0] for p in self.PRODUCTS[1:4]] + [""])
                self.assertEqual(app.owned_windows(), [])
                self.assertEqual(len(os.listdir(app.path("History"))), 1)
                self.assertEqual(app.quit(), 0)

    def test_quit_after_two_answers_that_wait_for_the_order_file_speaks_of_the_last(self):
        p = self.PRODUCTS
        # The second order carries what the first left; the same reply brings 2 more of the part-supplied line.
        after_second = order_line(p[1], 1, "1") + order_line(p[2], 2, "2") + order_line(p[3], 3, "3")
        rows_after_second = [(p[1][0], "1"), (p[2][0], "2"), (p[3][0], "3"), ("", "")]
        with OrderServer("--sessions", "2", "--reply", self.REPLY, name="held-twice") as server:
            with CarveloApp("held-twice", order=self.order(), settings=settings(server.port)) as app:
                app.start()
                self.send_while_the_order_file_is_held(app)
                # The first reply showed the prices.
                self.send_order(app, prices_shown=True)
                response = app.window_titled("Response to Order ")
                rows = app.list_rows(1053, response)["rows"]
                self.assertEqual([(r[4], r[9]) for r in rows],
                                 [(p[1][0], "2 Ordered"), (p[2][0], "Out Of Stock"), (p[3][0], "Item Not Found")])
                app.click_element(1, "[OrderResponseDialog]", response)
                wait_until(lambda: app.window(response) is None, None, "the response dialog to close")
                rows = app.list_rows()["rows"]
                self.assertEqual([(r[4], r[7]) for r in rows], rows_after_second)
                self.assertEqual(app.read("Current.dat"), self.order())

                # Both ends wait for the order file; the next start puts back the second's order, which is the order
                # list as it stands: nothing is lost.
                box, text = self.quit_question(app, "quit-two-ends-held")
                self.assertIn("If you quit now, no change to the order is lost: when Carvelo next starts, it puts the "
                              "order back as the last sending left it, from its record of that order.", text)
                self.answer(app, box, IDCANCEL)
                self.assertEqual(app.wait_exit(), 0)
                app.probe("release")

                app.start()
                for _ in range(2):
                    box, text = self.box_text(app)
                    self.assertIn("The answer is now recorded", text)
                    self.close_box(app, box)
                stays(lambda: not app.owned_windows(), 2, "no third start-up message")
                self.assertEqual(app.read("Current.dat"), after_second)
                rows = app.list_rows()["rows"]
                self.assertEqual([(r[4], r[7]) for r in rows], rows_after_second)
                self.assertEqual(len(os.listdir(app.path("History"))), 2)
                self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                self.assertFalse(os.path.exists(app.path(SECOND)))
                self.assertEqual(app.setting("OrderNumber"), "43")
                self.assertEqual(app.quit(), 0)

    def test_answer_that_comes_while_the_record_is_held_is_applied_once(self):
        # The simulator waits once it has the order's last block; meanwhile another program takes the order's
        # record, and holds it until the program has quit.
        started = time.time()
        with OrderServer("--sessions", "1", "--reply", self.REPLY, "--fault", "wait=last-block",
                         name="held-record") as server:
            with CarveloApp("held-record", order=self.order(), settings=settings(server.port)) as app:
                app.start()
                self.send_order(app)
                server.wait_paused("last-block", word="WAITING")
                # That the last block was going was on record before it went.
                self.assertIn("State\t1\n", app.read(IN_FLIGHT))
                app.probe("hold", windows_path(app, IN_FLIGHT))
                server.go_on()
                # The answer, which the record cannot take, goes on record under another name; the end goes on
                # from there without a word.
                self.check_response(app, "4711", self.STATUS_TEXTS)
                app.wait_file("Current.dat", self.applied_order())
                wait_until(lambda: "State\t4\n" in (app.read(SECOND) if os.path.exists(app.path(SECOND)) else ""),
                           None, "the record under another name to be marked done")
                self.assertIn("State\t1\n", app.read(IN_FLIGHT))
                self.assertEqual(app.owned_windows(), [])

                # Quit: what leaving means, from what the records on disk hold.
                box, text = self.quit_question(app, "quit-answer-while-record-held")
                self.assertIn(NOT_FINISHED + 'it cannot clear its record "InFlight.dat" in its folder. The system '
                              "says: ", text)
                self.assertIn("If you quit now, nothing is lost: the order is recorded, and when Carvelo next starts "
                              "it clears the record and leaves the order list as it is.", text)
                self.answer(app, box, IDCANCEL)
                self.assertEqual(app.wait_exit(), 0)
                app.probe("release")

                # The next start finds one order in two files, finished: it says nothing, applies nothing again
                # and clears both.
                app.start()
                stays(lambda: not app.owned_windows(), 2, "no start-up message")
                self.assertEqual(self.history_file(app, started, "4711"), "".join(
                    order_line(p, n, st) for p, n, st in zip(self.PRODUCTS, self.QUANTITIES, self.STATUS_TEXTS)))
                self.assertEqual(app.read("Current.dat"), self.applied_order())
                rows = app.list_rows()["rows"]
                self.assertEqual([r[4] for r in rows], [p[0] for p in self.PRODUCTS[1:4]] + [""])
                self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                self.assertFalse(os.path.exists(app.path(SECOND)))
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertEqual(app.quit(), 0)

    def test_history_that_cannot_be_written_is_told_and_the_record_stays(self):
        with OrderServer("--sessions", "1", "--reply", self.REPLY, name="history-file") as server:
            with CarveloApp("history-file", order=self.order(), settings=settings(server.port),
                            files={"History": "not a folder"}) as app:
                app.start()
                self.send_order(app)
                box, text = self.box_text(app)
                self.assertIn("This order could not be written to the order history.", text)
                self.assertIn('Carvelo keeps its record as "InFlight.dat" in its folder', text)
                app.screenshot("history-not-written")
                self.close_box(app, box)
                self.check_response(app, "4711", self.STATUS_TEXTS)
                app.wait_file("Current.dat", self.applied_order())
                self.assertTrue(os.path.exists(app.path(IN_FLIGHT)))
                self.assertEqual(app.read("History"), "not a folder")
                box, text = self.quit_question(app, "quit-history-not-written")
                self.assertIn(NOT_FINISHED + "it cannot write the order to the order history. The system says: ", text)
                self.assertIn("If you quit now, the order history does not hold this order until Carvelo next starts, "
                              "which writes it from its record \"InFlight.dat\".", text)
                self.assertIn(QUIT_CHOICE, text)
                self.answer(app, box, IDCANCEL)
                self.assertEqual(app.wait_exit(), 0)

                # The next start tries again and says where the record is.
                record = app.read(IN_FLIGHT)
                app.start()
                box, text = self.box_text(app)
                self.assertIn("Carvelo had not finished recording Quelp's answer to the last order.", text)
                self.assertIn('Its record stays in Carvelo\'s folder as "InFlight.dat"', text)
                self.close_box(app, box)
                self.assertEqual(app.read(IN_FLIGHT), record)
                self.assertEqual(app.read("Current.dat"), self.applied_order())
                box, text = self.quit_question(app)
                self.assertIn(NOT_FINISHED + "it cannot write the order to the order history.", text)
                self.answer(app, box, IDCANCEL)
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(app.read(IN_FLIGHT), record)

                # Once the history can be written, the start after puts the answer into it.
                os.unlink(app.path("History"))
                app.start()
                box, text = self.box_text(app)
                self.assertIn("The answer is now recorded", text)
                self.close_box(app, box)
                self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                self.assertEqual(self.history_file(app, 0, "4711"), "".join(
                    order_line(p, n, s) for p, n, s in zip(self.PRODUCTS, self.QUANTITIES, self.STATUS_TEXTS)))
                self.assertEqual(app.quit(), 0)

    def test_quit_while_the_record_is_held_keeps_the_change_saved_after_the_end(self):
        p = self.PRODUCTS
        changed = self.applied_order().replace(order_line(p[2], 2, "2"), order_line(p[2], 9, "2"))
        with OrderServer("--sessions", "1", "--reply", self.REPLY, name="held-at-quit") as server:
            with CarveloApp("held-at-quit", order=self.order(), settings=settings(server.port)) as app:
                app.start()
                main = app.main_window()
                # The end writes the history and the counter; the order file waits for another program.
                self.send_while_the_order_file_is_held(app)
                record = app.read(IN_FLIGHT)
                self.assertIn("State\t3\nMade\t", record)
                self.assertIn("\nOrder written\t0\n", record)
                self.assertIn("\nFile was\t%s " % fnv1a64(self.order().encode("cp1252")), record)

                # The record is held from before the order file is free until the program has quit: the order
                # file takes the end's order, and the record is marked done under another name.
                app.probe("hold", windows_path(app, IN_FLIGHT))
                app.probe("release", windows_path(app, "Current.dat"))
                app.wait_file("Current.dat", self.applied_order())
                wait_until(lambda: "State\t4\n" in (app.read(SECOND) if os.path.exists(app.path(SECOND)) else ""),
                           None, "the record under another name to be marked done")

                # The user makes the out-of-stock line's 2 a 9; it is saved.
                focused = app.list_rows()["focused"]
                for _ in range(len(self.PRODUCTS)):
                    if focused <= 1:
                        break
                    app.key("Up", to=main)
                    wait_until(lambda: app.list_rows()["focused"] == focused - 1, None, "the row above to be current")
                    focused -= 1
                self.assertEqual(app.list_rows()["focused"], 1)
                app.type("9", to=main)
                app.key("Return", to=main)
                app.wait_file("Current.dat", changed)

                # Quit: what leaving means; Retry while the record is held asks again.
                box, text = self.quit_question(app, "quit-record-held")
                self.assertIn(NOT_FINISHED + 'it cannot clear its record "InFlight.dat" in its folder. The system '
                              "says: ", text)
                self.assertIn("If you quit now, nothing is lost: the order is recorded, and when Carvelo next starts "
                              "it clears the record and leaves the order list as it is.", text)
                self.assertIn(QUIT_CHOICE, text)
                self.answer(app, box, IDRETRY)
                box, again = self.box_text(app)
                self.assertEqual(again.replace("\r\n", " "), text)
                self.answer(app, box, IDCANCEL)
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(app.read(IN_FLIGHT), record)
                self.assertEqual(app.read("Current.dat"), changed)
                app.probe("release")

                # The next start clears both files of the record and leaves the saved change, as the quit said.
                app.start()
                stays(lambda: not app.owned_windows(), 2, "no start-up message")
                self.assertEqual(app.read("Current.dat"), changed)
                rows = app.list_rows()["rows"]
                self.assertEqual([(r[4], r[7]) for r in rows],
                                 [(self.PRODUCTS[1][0], "3"), (self.PRODUCTS[2][0], "9"), (self.PRODUCTS[3][0], "3"),
                                  ("", "")])
                self.assertFalse(os.path.exists(app.path(IN_FLIGHT)))
                self.assertFalse(os.path.exists(app.path(SECOND)))
                self.assertEqual([n.endswith(" (4711).dat") for n in os.listdir(app.path("History"))], [True])
                self.assertEqual(app.setting("OrderNumber"), "42")
                self.assertEqual(app.quit(), 0)

if __name__ == "__main__":
    unittest.main()
