"""What a whole-program order test puts at the other end of the line, and how it reads
what the program wrote down.

    with OrderServer("--reply", REPLY) as server:      # tools/order_server.py on 127.0.0.1
        ... settings Host 127.0.0.1, Port server.port ...
    sessions = server.sessions()                       # its record, once it has ended

    with FakeModem("COM5", server.port) as modem:      # tools/fake_modem.py as COM5 of the prefix
        ...
    modem.events()                                     # the modem's log, one dict an event

    set_modem_lines({"0": {"Name": ..., "Port": "COM5"}})   # our telephony provider's lines
    trace_log(app)                                     # the one log file in "Logs": its entries
    messages(entries, "Server")                        # the block messages one side sent

Both helpers stay on 127.0.0.1 and end with the with block (terminated, then killed).
"""

import json
import os
import re
import select
import subprocess
import sys
import tempfile
import time

from carvelo_app import SOURCE, WAIT_SCALE, first_line, limit, wait_until, wine_env

SIMULATOR = os.path.join(SOURCE, "tools", "order_server.py")
FAKE_MODEM = os.path.join(SOURCE, "tools", "fake_modem.py")
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run.sh")
LINES_KEY = r"HKCU\Software\Carvelo\Telephony\Lines"
TRANSMISSION_TITLE = "Sending Order"


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(limit())
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    process.stdout.close()
    if process.stdin:
        process.stdin.close()


class OrderServer:
    """The order-server simulator on a free port of 127.0.0.1, with the given arguments
    (--reply, --fault, --sessions, ...); its record goes to <name>-record.json. It waits at most
    timeout seconds (scaled by CARVELO_WAIT_SCALE) for any one answer of the program."""

    def __init__(self, *args, name="order-server", timeout=20):
        self.record = os.path.abspath(name + "-record.json")
        if os.path.exists(self.record):
            os.unlink(self.record)
        self.process = subprocess.Popen([sys.executable, SIMULATOR, "--port", "0", "--record", self.record,
                                         "--timeout", str(timeout * WAIT_SCALE), *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = first_line(self.process, "the simulator to start")
        if not line.startswith("PORT "):
            _stop(self.process)
            raise RuntimeError("the simulator did not start: " + line)
        self.port = int(line.split()[1])

    def wait(self, timeout=None):
        """Waits for the simulator to end (after its --sessions)."""
        self.process.wait(limit(timeout))

    def wait_paused(self, point, timeout=None, word="PAUSED"):
        """Waits for the simulator to say that it paused at a step (--fault pause=POINT), or that it waits
        there (--fault wait=POINT, with word WAITING)."""
        end = time.monotonic() + limit(timeout)
        while True:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise TimeoutError("the simulator did not pause at " + point)
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the simulator ended before pausing at " + point)
            if line.strip() == word + " " + point:
                return

    def go_on(self):
        """Lets a simulator waiting at a step (--fault wait=POINT) go on."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def sessions(self):
        """The sessions it recorded: messages, answers, sent, received, result, events."""
        with open(self.record) as f:
            return json.load(f)["sessions"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _stop(self.process)
        return False


class FakeModem:
    """A Hayes modem on a pseudo-terminal, linked as a COM port of the test's prefix,
    that carries a connected call to the simulator's port (None: the call carries
    nothing); its log is <name>-modem.log."""

    def __init__(self, port_name, server_port, *args, name="fake"):
        self.log = os.path.abspath(name + "-modem.log")
        if os.path.exists(self.log):
            os.unlink(self.log)
        link = os.path.join(wine_env()["WINEPREFIX"], "dosdevices", port_name.lower())
        relay = ["--relay", "127.0.0.1:%d" % server_port] if server_port is not None else []
        self.process = subprocess.Popen([sys.executable, FAKE_MODEM, "--link", link, "--log", self.log,
                                         "--lifetime", "300", *relay, *args],
                                        stdout=subprocess.PIPE, text=True)
        line = first_line(self.process, "the fake modem to start")
        if not line.startswith("READY "):
            _stop(self.process)
            raise RuntimeError("the fake modem did not start: " + line)

    def events(self):
        """The events the modem has logged so far (a line still being written left out)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _stop(self.process)
        return False


def set_modem_lines(lines):
    """Makes the given lines the only ones of our telephony provider in the test's prefix:
    subkey name -> {value name: text, or int for a DWORD}. None removes every line."""
    env = wine_env()
    subprocess.run([WINE_RUN, "reg", "delete", LINES_KEY, "/f"], env=env, timeout=limit(120),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not lines:
        return
    text = ["REGEDIT4", ""]
    for key, values in lines.items():
        text.append("[%s\\%s]" % (LINES_KEY.replace("HKCU", "HKEY_CURRENT_USER"), key))
        for name, value in values.items():
            text.append('"%s"=%s' % (name, "dword:%08x" % value if isinstance(value, int) else '"%s"' % value))
        text.append("")
    with tempfile.NamedTemporaryFile("w", suffix=".reg", dir=os.getcwd(), delete=False, newline="\r\n") as f:
        f.write("\n".join(text) + "\n")
    try:
        done = subprocess.run([WINE_RUN, "reg", "import", os.path.basename(f.name)], env=env, timeout=limit(120),
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("reg import failed: " + done.stdout + done.stderr)
    finally:
        os.unlink(f.name)


# ---- the trace log ----

ENTRY = re.compile(r"^\s*(\d+) <[^>]*> (.*)$")
TOKEN = re.compile(r"\{\{\}|\{[A-Z]{3}\}|\{x[ 0-9a-f]{2}\}|.", re.S)


def trace_log(app, timeout=None):
    """The name of the one trace log the program wrote in "Logs", and its entries: a list of
    texts, line ends as "\\n". The log is complete once the transmission dialog, which writes
    it, has ended: while the program runs, that is waited for."""
    if app.running():
        wait_until(lambda: not [w for w in app.windows() if w["title"] == TRANSMISSION_TITLE], timeout,
                   "the transmission dialog to end, and its log with it")
    folder = app.path("Logs")
    names = os.listdir(folder) if os.path.isdir(folder) else []
    if len(names) != 1:
        raise AssertionError("one log file expected in Logs: %r" % names)
    with open(os.path.join(folder, names[0]), "rb") as f:
        # Lines of "\r\n" written in text mode end in "\r\r\n".
        lines = f.read().decode("cp1252").replace("\r\r\n", "\n").replace("\r\n", "\n").split("\n")
    entries = []
    for line in lines:
        match = ENTRY.match(line)
        if match:
            entries.append(match.group(2))
        elif entries and line:
            entries[-1] += "\n" + line
    return names[0], entries


def messages(entries, side):
    """The block messages one side ("Client" or "Server") sent, as the log shows its bytes:
    the data of STX ... ETB|ETX blocks, a message ending with ETX. A message cut short by
    the end of its connection is left out."""
    found, message, block, check = [], "", None, False
    for entry in entries:
        if entry == "* Connecting":
            message, block, check = "", None, False
        if not entry.startswith(side + ": "):
            continue
        for token in TOKEN.findall(entry[len(side) + 2:]):
            if check:
                check = False  # the block's check byte, which may come in the next piece
            elif block is None:
                if token == "{STX}":
                    block = ""
            elif token in ("{ETB}", "{ETX}"):
                message += block
                block, check = None, True
                if token == "{ETX}":
                    found.append(message)
                    message = ""
            else:
                block += "{" if token == "{{}" else token
    return found


def statuses(entries):
    """The status texts in the order the transmission dialog showed them (repeats kept; line
    ends as "\\n")."""
    return [e[len("-- status - '"):-1] for e in entries if e.startswith("-- status - '")]
