#!/usr/bin/env python3
"""Whole block-protocol exchanges between the engine and the order-server
simulator over 127.0.0.1: for each case the simulator is started on a free
port with its faults, the test program's Exchange case runs under Wine against
it, and what the simulator recorded and the trace log are checked."""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE = os.environ.get("CARVELO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("CARVELO_BINARY_DIR") or os.path.join(SOURCE, "build")
PROGRAM = os.path.join(BINARY, "tests", "test_internetsocket.exe")
SIMULATOR = os.path.join(SOURCE, "tools", "order_server.py")
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run.sh")
REPLY = "REPLY~X1*5*3~ORDER NUMBER 77~FLAGS +P~MEMO Thank you~"
LINE = re.compile(r"^(?:\{\d+\})* *(\d+) <\d\d:\d\d\.\d\d : \d\d\.\d\d\d> ")


class Exchange(unittest.TestCase):
    def run_case(self, name, *sim_args, folder=None):
        work = os.path.join(os.getcwd(), folder or name)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        record = os.path.join(work, "record.json")
        sim = subprocess.Popen(
            [sys.executable, SIMULATOR, "--port", "0", "--sessions", "1", "--record", record, "--reply", REPLY,
             "--wack-pause", "0.2", "--timeout", "20"] + list(sim_args),
            stdout=subprocess.PIPE, text=True)
        try:
            line = sim.stdout.readline()
            self.assertTrue(line.startswith("PORT "), line)
            env = dict(os.environ, CARVELO_ORDER_SERVER_PORT=line.split()[1])
            run = subprocess.run([WINE_RUN, PROGRAM, "--gtest_color=no", "--gtest_filter=Exchange." + name],
                                 cwd=work, env=env, capture_output=True, text=True, timeout=150)
            out = run.stdout + run.stderr
            self.assertEqual(run.returncode, 0, out)
            self.assertIn("[  PASSED  ] 1 test", out)
            self.assertNotIn("SKIPPED", out)
            sim.wait(timeout=30)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.wait()
            sim.stdout.close()
        with open(record) as f:
            session = json.load(f)["sessions"][0]
        with open(os.path.join(work, "order.txt"), encoding="latin-1") as f:
            order = f.read()
        logs = glob.glob(os.path.join(work, "Logs", "12345 *.log"))
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0], encoding="latin-1") as f:
            log = f.read()
        return session, order, log

    def check_log(self, log, orderly):
        numbers = [int(m.group(1)) for m in map(LINE.match, log.splitlines()) if m]
        self.assertGreater(len(numbers), 20)
        self.assertEqual(numbers, list(range(1, len(numbers) + 1)))  # every header line, in order
        for text in ("Client: {ENQ}", "Server: ", "7. Enquiring", "A. Sending", "A.6. Waiting for Reply",
                     "1. Disconnected"):
            self.assertIn(text, log)
        self.assertEqual("B. Disconnecting (Ignoring EOF Junk)" in log, orderly)

    def check_orderly(self, session, order, log):
        self.assertEqual(session["result"], "orderly")
        self.assertEqual(session["messages"], [order])
        self.assertEqual(session["answers"], ["OK"])
        self.assertEqual(session["sent"], [REPLY])
        self.assertGreater(len(order), 243)  # more than one block
        self.check_log(log, True)
        self.assertIn("9.3. Data end", log)

    def test_orderly(self):
        session, order, log = self.run_case("Orderly", "--block-size", "20")
        self.check_orderly(session, order, log)
        self.assertGreaterEqual(len(session["blocks"]), 3)

    def test_junk_before_the_bid(self):
        session, order, log = self.run_case("Orderly", "--fault", "junk=RING\r\nCONNECT 9600\r\n", folder="Junk")
        self.check_orderly(session, order, log)
        self.assertIn("Server: RING{x d}{x a}CONNECT", log)

    def test_nak(self):
        session, order, log = self.run_case("NakOfTheFirstBlock", "--fault", "nak-first")
        self.check_orderly(session, order, log)
        self.assertIn("A.3. Resending", log)

    def test_bad_bcc(self):
        session, order, log = self.run_case("BadCheckByteFromTheServer", "--fault", "bad-bcc", "--block-size", "30")
        self.check_orderly(session, order, log)
        self.assertIn("9.5. Rejected block...", log)

    def test_server_wacks(self):
        session, order, log = self.run_case("ServerWacks", "--fault", "wack=3")
        self.check_orderly(session, order, log)
        self.assertEqual(sum("send WACK" in e for e in session["events"]), 3)

    def test_client_wacks(self):
        session, order, log = self.run_case("ClientWacksWhileTheAnswerIsPending")
        self.check_orderly(session, order, log)
        self.assertTrue(any("WACK from the client" in e for e in session["events"]))
        self.assertIn("{8}", log)

    def test_dropped(self):
        session, order, log = self.run_case("DroppedConnection", "--fault", "drop=order")
        self.assertEqual(session["result"], "dropped")
        self.assertEqual(session["messages"], [order])
        self.check_log(log, False)


if __name__ == "__main__":
    unittest.main()
