#!/usr/bin/env python3
"""The transmission dialog against the order-server simulator over 127.0.0.1,
and over a fake modem and our telephony provider. For each case the simulator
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


class Transmission(unittest.TestCase):
    def run_case(self, case, sim_args, sessions=1, modem_args=None):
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
                modem = subprocess.Popen(
                    [sys.executable, FAKE_MODEM, "--link", os.path.join(PREFIX, "dosdevices", MODEM_PORT.lower()),
                     "--log", os.path.join(work, "modem.log"), "--lifetime", "150", "--relay",
                     "127.0.0.1:" + port] + modem_args, stdout=subprocess.PIPE, text=True)
                self.assertTrue(modem.stdout.readline().startswith("READY "))
                env["CARVELO_MODEM_PORT"] = MODEM_PORT
            run = subprocess.run([WINE_RUN, PROGRAM, "--gtest_color=no", "--gtest_filter=" + case], cwd=work, env=env,
                                 capture_output=True, text=True, timeout=200)
            out = run.stdout + run.stderr
            self.assertEqual(run.returncode, 0, out)
            self.assertIn("[  PASSED  ] 1 test", out)
            self.assertNotIn("SKIPPED", out)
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

    def test_server_closes_mid_exchange(self):
        sessions, order, _ = self.run_case("OrderServer.ServerClosesMidExchange", ["--fault", "drop=order"])
        s = sessions[0]
        self.assertEqual(s["result"], "dropped")
        self.assertEqual(s["messages"], [order])

    def test_modem_call_dropped_while_the_reply_comes_in(self):
        sessions, order, work = self.run_case(
            "Modem.CallDroppedWhileTheReplyComesIn",
            ["--block-size", "8", "--fault", "drop=reply-start", "--fault-sessions", "1"], sessions=2,
            modem_args=["--answer", "connect", "--guard", "0.1"])
        self.assertEqual([s["result"] for s in sessions], ["dropped", "orderly"])
        self.assertEqual([s["messages"] for s in sessions], [[order], [order]])
        self.assertEqual(sessions[1]["answers"], ["OK"])
        with open(os.path.join(work, "modem.log")) as f:
            events = [json.loads(line) for line in f]
        dials = [e for e in events if e["event"] == "dial"]
        self.assertEqual(["T5550100", "T5550100"], [d["number"] for d in dials])
        self.assertTrue(any(e["event"] == "carrier-lost" for e in events))


if __name__ == "__main__":
    unittest.main()
