#!/usr/bin/env python3
"""The transmission dialog against the order-server simulator over 127.0.0.1,
over a fake modem and our telephony provider, and over a dial-up connection
through our dial-up stand-in and a fake modem. For each case the simulator
(and the modem) are started in a folder of the case's own, the case of
test_transmission.exe runs under Wine there, and what the simulator recorded
is checked against the order the program sent."""

import json
import os
import shutil
import subprocess
import sys
import unittest

SOURCE = os.environ.get("CARVELO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("CARVELO_BINARY_DIR") or os.path.join(SOURCE, "build")
PREFIX = os.environ["WINEPREFIX"]
PROGRAM = os.path.join(BINARY, "tests", "test_transmission.exe")
SIMULATOR = os.path.join(SOURCE, "tools", "order_server.py")
FAKE_MODEM = os.path.join(SOURCE, "tools", "fake_modem.py")
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run.sh")
# A COM port of the prefix that no other test uses.
MODEM_PORT = "COM23"
REPLY = "REPLY~X1*5*3~X2*0*7~X3*2*0~X4*1*1~ORDER NUMBER 77~FLAGS +P~MEMO Thank you~"
DIALUP_REPLY = "REPLY~X1*8*0~X2*3*0~ORDER NUMBER 88~"
# The dial-up password of the DialUp cases.
SECRET = b"wxyz"


class Transmission(unittest.TestCase):
    def run_case(self, case, sim_args, sessions=1, modem_args=None, relay=True):
        """Runs one case; the simulator's sessions (none when it expects none), the order the case sent and
        the case's folder. The modem relays its calls to the simulator unless relay is false."""
        work = os.path.join(os.getcwd(), case.replace(".", "-"))
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        shutil.copytree(os.path.join(SOURCE, "sample", "Skin"), os.path.join(work, "Skin"))
        record = os.path.join(work, "record.json")
        sim = subprocess.Popen([sys.executable, SIMULATOR, "--port", "0", "--sessions", str(sessions), "--record",
                                record, "--wack-pause", "0.2", "--timeout", "20"] + sim_args,
                               stdout=subprocess.PIPE, text=True)
        modem = None
        try:
            line = sim.stdout.readline()
            self.assertTrue(line.startswith("PORT "), line)
            port = line.split()[1]
            env = dict(os.environ, CARVELO_ORDER_SERVER_PORT=port)
            if modem_args is not None:
                modem_log = os.path.join(work, "modem.log")
                modem = subprocess.Popen(
                    [sys.executable, FAKE_MODEM, "--link", os.path.join(PREFIX, "dosdevices", MODEM_PORT.lower()),
                     "--log", modem_log, "--lifetime", "150"] + (["--relay", "127.0.0.1:" + port] if relay else [])
                    + modem_args, stdout=subprocess.PIPE, text=True)
                self.assertTrue(modem.stdout.readline().startswith("READY "))
                env["CARVELO_MODEM_PORT"] = MODEM_PORT
                env["CARVELO_MODEM_LOG"] = "modem.log"
            try:
                run = subprocess.run([WINE_RUN, PROGRAM, "--gtest_color=no", "--gtest_filter=" + case], cwd=work,
                                     env=env, capture_output=True, text=True, timeout=200)
            except subprocess.TimeoutExpired as e:
                # What the case had printed by then says where it stood.
                seen = [part.decode(errors="replace") if isinstance(part, bytes) else part
                        for part in (e.stdout, e.stderr) if part]
                self.fail("%s did not end within %d s; it printed:\n%s" % (case, e.timeout, "".join(seen)))
            out = run.stdout + run.stderr
            self.assertEqual(run.returncode, 0, out)
            self.assertIn("[  PASSED  ] 1 test", out)
            self.assertNotIn("SKIPPED", out)
            self.assertNotIn(SECRET.decode(), out)
            if sessions:
                sim.wait(timeout=30)
        finally:
            for proc in (sim, modem):
                if proc is None:
                    continue
                if proc.poll() is None:
                    proc.terminate()
                    try:
                        proc.wait(10)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
                proc.stdout.close()
        if not sessions:
            self.assertFalse(os.path.exists(record))
            return [], None, work
        with open(record) as f:
            sessions = json.load(f)["sessions"]
        order = None
        if os.path.exists(os.path.join(work, "order.txt")):
            with open(os.path.join(work, "order.txt"), encoding="latin-1") as f:
                order = f.read()
        return sessions, order, work

    def test_whole_exchange(self):
        sessions, order, work = self.run_case("OrderServer.WholeExchange", ["--reply", REPLY, "--block-size", "20"])
        self.assertEqual(len(sessions), 1)
        s = sessions[0]
        self.assertEqual(s["result"], "orderly", s["events"])
        self.assertEqual(s["messages"], [order])
        self.assertIn("X4*1~", order)
        self.assertEqual(s["answers"], ["OK"])
        self.assertEqual(s["sent"], [REPLY])
        self.assertEqual(len(os.listdir(os.path.join(work, "History"))), 1)

    def test_abort(self):
        sessions, _, work = self.run_case("OrderServer.AbortWhileTheServerIsSilent", ["--fault", "silence"])
        s = sessions[0]
        self.assertIn("{ENQ}", s["received"])
        self.assertTrue(s["received"].endswith("User Clicked 'Abort' Button."), s["received"])
        self.assertEqual(s["messages"], [])
        self.assertEqual(s["result"], "client closed")
        self.assertFalse(os.path.exists(os.path.join(work, "History")))

    def test_server_closes_after_taking_the_order(self):
        sessions, order, _ = self.run_case("OrderServer.ServerClosesAfterTakingTheOrder", ["--fault", "drop=order"])
        s = sessions[0]
        self.assertEqual(s["result"], "dropped")
        self.assertEqual(s["messages"], [order])

    def test_modem_call_dropped_while_the_reply_comes_in(self):
        # The server has the order: the call is not made again, and the order went once.
        sessions, order, work = self.run_case(
            "Modem.CallDroppedWhileTheReplyComesInEndsUnconfirmed",
            ["--block-size", "8", "--fault", "drop=reply-start"], sessions=1,
            modem_args=["--answer", "connect", "--guard", "0.1"])
        self.assertEqual([s["result"] for s in sessions], ["dropped"])
        self.assertEqual([s["messages"] for s in sessions], [[order]])
        self.assertEqual(sessions[0].get("answers", []), [])
        with open(os.path.join(work, "modem.log")) as f:
            events = [json.loads(line) for line in f]
        dials = [e for e in events if e["event"] == "dial"]
        self.assertEqual(["T5550100"], [d["number"] for d in dials])
        self.assertTrue(any(e["event"] == "carrier-lost" for e in events))

    # ---- dial-up ----

    def modem_events(self, work):
        with open(os.path.join(work, "modem.log")) as f:
            return [json.loads(line) for line in f]

    def assert_no_secret(self, work):
        """No file the case left, its trace log among them, holds the password."""
        for folder, _, files in os.walk(work):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(SECRET, f.read(), os.path.join(folder, name))

    def run_dialup(self, case, sessions, *modem_args):
        sessions, order, work = self.run_case("DialUp." + case, ["--reply", DIALUP_REPLY], sessions=sessions,
                                              modem_args=list(modem_args), relay=False)
        self.assert_no_secret(work)
        return sessions, order, self.modem_events(work)

    def test_dialup_order(self):
        sessions, order, events = self.run_dialup("OrderOverDialUp", 1, "--answer", "connect")
        self.assertEqual(len(sessions), 1)
        self.assertEqual(sessions[0]["result"], "orderly", sessions[0]["events"])
        self.assertEqual(sessions[0]["messages"], [order])
        self.assertIn("*RAS~", order)
        self.assertEqual(sessions[0]["sent"], [DIALUP_REPLY])
        names = [e["event"] for e in events]
        self.assertEqual(["T9,5550199"], [e["number"] for e in events if e["event"] == "dial"])
        self.assertLess(names.index("dial"), names.index("hangup"))

    def test_dialup_busy_then_retried(self):
        sessions, order, events = self.run_dialup("BusyDialIsRetried", 1, "--answer", "busy,connect")
        self.assertEqual([s["result"] for s in sessions], ["orderly"])
        self.assertEqual(sessions[0]["messages"], [order])
        self.assertEqual(["T9,5550199", "T9,5550199"], [e["number"] for e in events if e["event"] == "dial"])

    def test_dialup_abort_while_dialling(self):
        _, _, events = self.run_dialup("AbortWhileDiallingHangsUp", 0, "--answer", "connect", "--dial-delay", "5")
        dial = next(i for i, e in enumerate(events) if e["event"] == "dial")
        after = events[dial + 1:]
        self.assertIn("ATH", [e.get("text") for e in after if e["event"] == "command"])
        self.assertFalse(any(e["event"] == "result" and e.get("text", "").startswith("CONNECT") for e in after))

    def test_dialup_flag_with_the_modem_type(self):
        sessions, order, work = self.run_case(
            "DialUp.ModemTypeMakesAModemCall", ["--reply", DIALUP_REPLY], modem_args=["--answer", "connect"])
        self.assertEqual(sessions[0]["result"], "orderly", sessions[0]["events"])
        self.assertEqual(sessions[0]["messages"], [order])
        self.assertEqual(["T5550100"], [e["number"] for e in self.modem_events(work) if e["event"] == "dial"])


if __name__ == "__main__":
    unittest.main()
