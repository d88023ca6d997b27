"""Dial-up through our rasapi32 stand-in and the fake modem, under Wine.

For each scenario a fake modem is started as COM21 of the test prefix, the
telephony provider's lines are written into the prefix's registry, and one
test of test_rasapi.exe runs against them.
"""
import json
import os
import socket
import subprocess
import sys
import threading
import unittest

SOURCE = os.environ.get("CARVELO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("CARVELO_BINARY_DIR") or os.path.join(SOURCE, "build")
PREFIX = os.environ["WINEPREFIX"]
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run.sh")
FAKE_MODEM = os.path.join(SOURCE, "tools", "fake_modem.py")
PROGRAM = os.path.join(BINARY, "tests", "test_rasapi.exe")
COM_LINK = os.path.join(PREFIX, "dosdevices", "com21")

LINES_REG = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\0]
"Name"="Fake Modem A"
"Port"="COM21"
"DialTimeout"=dword:00000003
"GuardTime"=dword:000000c8

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\1]
"Name"="Fake Modem B"
"Port"="COM22"
"""

# RASCONNSTATE values and RAS error codes.
OPEN_PORT, CONNECT_DEVICE = 0, 2
ERRORS = {"busy": 676, "no-answer": 678, "no-carrier": 679, "no-dialtone": 680, "error": 651,
          "port-not-available": 633}


class UpperEchoPeer:
    """A TCP peer on 127.0.0.1 that answers every byte in upper case."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        with conn:
            conn.settimeout(30)
            try:
                data = conn.recv(4096)
                conn.sendall(data.upper())
            except OSError:
                pass


class DialUpUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reg = "ras-lines.reg"
        with open(reg, "w", newline="\r\n") as f:
            f.write(LINES_REG)
        subprocess.run([WINE_RUN, "reg", "delete", r"HKCU\Software\Carvelo\Telephony", "/f"], timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        imported = subprocess.run([WINE_RUN, "reg", "import", reg], timeout=120, capture_output=True, text=True)
        if imported.returncode != 0:
            raise RuntimeError("reg import failed: " + imported.stdout + imported.stderr)
        os.unlink(reg)

    def run_scenario(self, test, *modem_args, env=None):
        log = os.path.abspath("ras-modem-%s.log" % test)
        if os.path.exists(log):
            os.unlink(log)
        modem = subprocess.Popen([sys.executable, FAKE_MODEM, "--link", COM_LINK, "--log", log,
                                  "--lifetime", "120", *modem_args], stdout=subprocess.PIPE, text=True)
        try:
            self.assertTrue(modem.stdout.readline().startswith("READY "))
            env = dict(os.environ, CARVELO_FAKE_MODEM="1", CARVELO_MODEM_LOG=log, **(env or {}))
            run = subprocess.run([WINE_RUN, PROGRAM, "--gtest_filter=RasModem." + test, "--gtest_color=no"],
                                 env=env, capture_output=True, text=True, timeout=180)
        finally:
            modem.terminate()
            modem.wait(10)
            modem.stdout.close()
        output = run.stdout + run.stderr
        self.assertEqual(0, run.returncode, output)
        self.assertIn("[  PASSED  ] 1 test", output)
        self.assertNotIn("SKIPPED", output)
        with open(log) as f:
            return [json.loads(line) for line in f]

    def test_connects_and_hangs_up(self):
        peer = UpperEchoPeer()
        events = self.run_scenario("ConnectsWithStatesInOrder", "--answer", "connect",
                                   env={"CARVELO_PEER_PORT": str(peer.port)})
        names = [e["event"] for e in events]
        self.assertEqual(1, names.count("dial"))
        self.assertLess(names.index("dial"), names.index("escape"))
        self.assertLess(names.index("escape"), names.index("hangup"))

    def test_failed_dials(self):
        cases = [
            ("busy", CONNECT_DEVICE, ERRORS["busy"]),
            ("no-carrier", CONNECT_DEVICE, ERRORS["no-carrier"]),
            ("no-dialtone", CONNECT_DEVICE, ERRORS["no-dialtone"]),
            ("no-answer", CONNECT_DEVICE, ERRORS["no-answer"]),
            ("silent", CONNECT_DEVICE, ERRORS["no-answer"]),  # once DialTimeout has run out
            ("error", CONNECT_DEVICE, ERRORS["error"]),
        ]
        for answer, state, error in cases:
            with self.subTest(answer=answer):
                events = self.run_scenario("DialFails", "--answer", answer, env={
                    "CARVELO_DEVICE": "Fake Modem A", "CARVELO_EXPECT_STATE": str(state),
                    "CARVELO_EXPECT_ERROR": str(error)})
                commands = [e["text"] for e in events if e["event"] == "command"]
                self.assertEqual("ATH", commands[-1])

    def test_port_not_available(self):
        # Fake Modem B is configured on COM22, which does not exist.
        events = self.run_scenario("DialFails", env={
            "CARVELO_DEVICE": "Fake Modem B", "CARVELO_EXPECT_STATE": str(OPEN_PORT),
            "CARVELO_EXPECT_ERROR": str(ERRORS["port-not-available"])})
        self.assertFalse(any(e["event"] == "command" for e in events))

    def test_hang_up_while_dialling(self):
        events = self.run_scenario("HangUpWhileDialling", "--answer", "connect", "--dial-delay", "2")
        names = [e["event"] for e in events]
        self.assertEqual(2, names.count("dial"))
        # The first dial was ended and hung up before the second began.
        first, second = [i for i, n in enumerate(names) if n == "dial"]
        between = [e for e in events[first:second] if e["event"] in ("result", "command")]
        self.assertIn({"result": "NO CARRIER"}, [{"result": e.get("text")} for e in between])
        self.assertIn("ATH", [e.get("text") for e in between if e["event"] == "command"])


if __name__ == "__main__":
    unittest.main()
