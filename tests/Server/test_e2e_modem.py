"""Modem calls through our tapi32 provider and the fake modem, under Wine.

For each scenario a fake modem is started as COM21 of the test prefix, the
provider's lines are written into the prefix's registry, and one test of
test_tapi_modem.exe runs against them.
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from modem_scenario import UpperEchoServer, import_lines, run_scenario  # noqa: E402

ORDER_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "order_server.py")

LINES_REG = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\0]
"Name"="Fake Modem A"
"Port"="COM21"
"Init"="ATZ"
"DialTimeout"=dword:00000003
"GuardTime"=dword:000000c8

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\1]
"Name"="Fake Modem B"
"Port"="COM22"

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\2]
"Name"="Not A Port"
"Port"="C:\\windows"

[HKEY_CURRENT_USER\Software\Carvelo\Telephony\Lines\3]
"Name"="Fake Modem Slow"
"Port"="COM21"
"DialTimeout"=dword:00000003
"GuardTime"=dword:000005dc
"""


class ModemCallsUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import_lines(LINES_REG)

    def run_scenario(self, test, *modem_args, env=None):
        return run_scenario(self, "test_tapi_modem.exe", "ModemE2E." + test, *modem_args, env=env)

    def test_lists_configured_lines(self):
        self.run_scenario("ListsConfiguredLines")

    def test_connect_carries_data_to_the_peer(self):
        server = UpperEchoServer()
        events = self.run_scenario("ConnectCarriesDataBothWays", "--answer", "connect",
                                   "--relay", "127.0.0.1:%d" % server.port)
        dials = [e for e in events if e["event"] == "dial"]
        self.assertEqual(["T5550199"], [d["number"] for d in dials])
        names = [e["event"] for e in events]
        # Hung up by escape and ATH, after the data.
        self.assertIn("escape", names)
        self.assertIn("hangup", names)
        self.assertLess(names.index("data-in"), names.index("escape"))
        self.assertTrue(any(e["event"] == "command" and e["text"] == "ATH" for e in events))
        self.assertTrue(server.received.startswith(b"block 0: aaaa"))
        self.assertIn(b"block 7: hhhh", server.received)

    def test_failed_dials(self):
        # Modem answer, and the LINEDISCONNECTMODE_ the call must end with.
        cases = [
            ("busy", 0x20),  # BUSY
            ("no-dialtone", 0x1000),  # NODIALTONE
            ("no-carrier", 0x100),  # UNREACHABLE
            ("no-answer", 0x40),  # NOANSWER
            ("error", 0x80),  # BADADDRESS
            ("silent", 0x40),  # NOANSWER once DialTimeout has run out
        ]
        for answer, mode in cases:
            with self.subTest(answer=answer):
                events = self.run_scenario("DialFails", "--answer", answer, env={"CARVELO_EXPECT_MODE": str(mode)})
                self.assertTrue(any(e["event"] == "dial" for e in events))

    def test_carrier_lost_mid_call(self):
        events = self.run_scenario("CarrierLostMidCall", "--answer", "connect", "--junk", "~junk~",
                                   "--drop-after-bytes", "5")
        self.assertTrue(any(e["event"] == "carrier-lost" for e in events))

    def test_port_gone_mid_call(self):
        # The modem's side of the port closes with the call up: the carrier is
        # lost as well.
        events = self.run_scenario("CarrierLostMidCall", "--answer", "connect", "--close-after", "1")
        names = [e["event"] for e in events]
        self.assertEqual("port-closed", names[-1])
        self.assertNotIn("carrier-lost", names)

    def test_close_leaves_hang_up_to_the_call(self):
        events = self.run_scenario("CloseLeavesHangUpToTheCall", "--answer", "connect")
        self.assertTrue(any(e["event"] == "command" and e["text"] == "ATH" for e in events))

    def test_shutdown_waits_for_the_hang_up(self):
        events = self.run_scenario("ShutdownWaitsForTheHangUp", "--answer", "connect")
        self.assertTrue(any(e["event"] == "command" and e["text"] == "ATH" for e in events))

    def exchange(self, *server_args, env=None):
        record = os.path.abspath("order-server.json")
        if os.path.exists(record):
            os.unlink(record)
        server = subprocess.Popen([sys.executable, ORDER_SERVER, "--port", "0", "--sessions", "1",
                                   "--record", record, *server_args], stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            self.assertTrue(line.startswith("PORT "), line)
            port = int(line.split()[1])
            events = self.run_scenario("BlockExchangeOverModem", "--answer", "connect",
                                       "--relay", "127.0.0.1:%d" % port, env=env)
            server.wait(60)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait(10)
            server.stdout.close()
        with open(record) as f:
            session = json.load(f)["sessions"][0]
        self.assertEqual("orderly", session["result"], session)
        self.assertEqual(["QUELP~ACCOUNT 4711~1234567*2~7654321*1~"], session["messages"])
        self.assertEqual(["OK"], session["answers"])
        self.assertTrue(any(e["event"] == "hangup" for e in events))

    def test_block_exchange_over_modem(self):
        self.exchange()

    def test_reply_holding_the_modem_result_passes(self):
        # The memo holds the words of the modem's carrier-lost result.
        reply = "REPLY~1234567*2*0~7654321*1*0~MEMO CALL US, NO CARRIER FEES~ORDER NUMBER 12~"
        self.exchange("--reply", reply, env={"CARVELO_EXPECT_REPLY": reply})


if __name__ == "__main__":
    unittest.main()
