"""Shared by the modem scripts: the telephony provider's lines in the test
prefix's registry, a fake modem on COM21 for one GoogleTest scenario, and a
TCP peer on 127.0.0.1 that answers in upper case."""
import json
import os
import socket
import subprocess
import sys
import threading

SOURCE = os.environ.get("CARVELO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("CARVELO_BINARY_DIR") or os.path.join(SOURCE, "build")
PREFIX = os.environ["WINEPREFIX"]
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run.sh")
FAKE_MODEM = os.path.join(SOURCE, "tools", "fake_modem.py")
COM_LINK = os.path.join(PREFIX, "dosdevices", "com21")


def import_lines(reg_text):
    """Makes the lines of a REGEDIT4 text the only ones of the provider."""
    reg = "modem-lines.reg"
    with open(reg, "w", newline="\r\n") as f:
        f.write(reg_text)
    subprocess.run([WINE_RUN, "reg", "delete", r"HKCU\Software\Carvelo\Telephony", "/f"], timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    imported = subprocess.run([WINE_RUN, "reg", "import", reg], timeout=120, capture_output=True, text=True)
    if imported.returncode != 0:
        raise RuntimeError("reg import failed: " + imported.stdout + imported.stderr)
    os.unlink(reg)


def run_scenario(case, program, test, *modem_args, env=None):
    """Runs one GoogleTest test of the program (in build/tests) against a
    fake modem started with the given arguments; the modem's events."""
    log = os.path.abspath("modem-%s.log" % test.replace(".", "-"))
    if os.path.exists(log):
        os.unlink(log)
    modem = subprocess.Popen([sys.executable, FAKE_MODEM, "--link", COM_LINK, "--log", log,
                              "--lifetime", "120", *modem_args], stdout=subprocess.PIPE, text=True)
    try:
        case.assertTrue(modem.stdout.readline().startswith("READY "))
        env = dict(os.environ, CARVELO_FAKE_MODEM="1", CARVELO_MODEM_LOG=log, **(env or {}))
        run = subprocess.run([WINE_RUN, os.path.join(BINARY, "tests", program), "--gtest_filter=" + test,
                              "--gtest_color=no"], env=env, capture_output=True, text=True, timeout=180)
    finally:
        modem.terminate()
        modem.wait(10)
        modem.stdout.close()
    output = run.stdout + run.stderr
    case.assertEqual(0, run.returncode, output)
    case.assertIn("[  PASSED  ] 1 test", output)
    case.assertNotIn("SKIPPED", output)
    with open(log) as f:
        return [json.loads(line) for line in f]


class UpperEchoServer:
    """A TCP peer on 127.0.0.1 that answers every byte in upper case."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        with conn:
            conn.settimeout(60)
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                self.received += data
                conn.sendall(data.upper())
