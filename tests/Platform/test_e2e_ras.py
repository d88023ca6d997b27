"""Dial-up through our rasapi32 stand-in and the fake modem, under Wine.

For each scenario a fake modem is started as COM21 of the test prefix, the
telephony provider's lines are written into the prefix's registry, and one
test of test_rasapi.exe runs against them.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_scenario import UpperEchoServer, import_lines, run_scenario  # noqa: E402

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


class DialUpUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import_lines(LINES_REG)

    def run_scenario(self, test, *modem_args, env=None):
        return run_scenario(self, "test_rasapi.exe", "RasModem." + test, *modem_args, env=env)

    def test_connects_and_hangs_up(self):
        peer = UpperEchoServer()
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


    def test_program_ending_right_after_hang_up(self):
        # The program ends as soon as its second RasHangUpA has returned.
        events = self.run_scenario("HangUpDoneOnReturn", "--answer", "connect", "--dial-delay", "2")
        names = [e["event"] for e in events]
        self.assertEqual(2, names.count("dial"))
        second = len(names) - 1 - names[::-1].index("dial")
        self.assertIn("escape", names[second:])
        self.assertIn("hangup", names[second:])
        self.assertEqual("ATH", [e["text"] for e in events if e["event"] == "command"][-1])

    def test_hang_up_as_the_modem_connects(self):
        # The modem takes no notice of the end of the dial: its CONNECT was on its way.
        events = self.run_scenario("HangUpAsTheModemConnects", "--answer", "connect", "--dial-delay", "0.6",
                                   "--dial-ignores-abort")
        names = [e["event"] for e in events]
        self.assertLess(names.index("escape"), names.index("hangup"))
        self.assertEqual("ATH", [e["text"] for e in events if e["event"] == "command"][-1])

if __name__ == "__main__":
    unittest.main()
