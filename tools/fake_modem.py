#!/usr/bin/env python3
"""A Hayes-compatible modem on a pseudo-terminal, for tests.

The client side of the pseudo-terminal is what a program opens as its serial
port; under Wine, --link makes it a COM port through a symlink such as
$WINEPREFIX/dosdevices/com21. The modem answers AT commands (echo, verbose
results), and a dial (ATD...) ends as the script says: CONNECT, BUSY,
NO CARRIER, NO DIALTONE, NO ANSWER, ERROR or nothing at all. Connected, it
carries the call's bytes to a TCP peer (--relay host:port), or echoes them
back when no peer is given; "+++" between guard times returns to command mode
and ATH hangs up. It can send junk right after CONNECT and drop the carrier
mid-call (after a number of bytes or seconds), as a line that fails does, or
close its side of the port mid-call, as a modem that is pulled out.

Prints "READY <client path>" when it listens, and logs every event as one
JSON object a line (--log).
"""
import argparse
import json
import os
import select
import signal
import socket
import sys
import time
import tty

RESULTS = {
    "connect": None,  # the --connect-text
    "busy": "BUSY",
    "no-carrier": "NO CARRIER",
    "no-dialtone": "NO DIALTONE",
    "no-answer": "NO ANSWER",
    "error": "ERROR",
    "silent": "",
}


class FakeModem:
    def __init__(self, args):
        self.args = args
        self.answers = args.answer.split(",")
        self.calls = 0
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.log_file = open(args.log, "a", buffering=1) if args.log else None
        self.echo = True
        self.line = b""
        self.state = "command"  # command, dialing, online, escaped
        self.dial_at = 0.0
        self.dial_result = None
        self.peer = None
        self.online_since = 0.0
        self.relayed = 0
        self.last_rx = 0.0
        self.escape_at = None

    def log(self, event, **fields):
        if self.log_file:
            fields["event"] = event
            fields["time"] = round(time.time(), 3)
            self.log_file.write(json.dumps(fields) + "\n")

    def send(self, data):
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def result(self, text):
        self.log("result", text=text)
        self.send(b"\r\n" + text.encode("ascii") + b"\r\n")

    # ---- command mode ----

    def command_bytes(self, data):
        for byte in data:
            ch = bytes([byte])
            if self.state == "dialing" and self.args.dial_ignores_abort:
                continue  # the dial's answer is already on its way
            if self.state == "dialing":
                # Any character ends the dialling.
                self.state = "command"
                self.result("NO CARRIER")
                continue
            if self.echo:
                self.send(ch)
            if ch in (b"\r", b"\n"):
                line, self.line = self.line.strip(), b""
                if line:
                    self.command(line.decode("latin-1"))
            else:
                self.line += ch

    def command(self, line):
        self.log("command", text=line)
        upper = line.upper()
        at = upper.find("AT")
        if at < 0:
            return
        body = upper[at + 2:]
        if body.startswith("D"):
            self.dial(line[at + 3:])
            return
        if "E0" in body:
            self.echo = False
        elif "E1" in body:
            self.echo = True
        if body.startswith("H") or body.startswith("Z"):
            self.hang_up()
        if body.startswith("O") and self.peer is not None:
            self.result(self.args.connect_text)
            self.state = "online"
            return
        self.result("OK")

    def dial(self, number):
        answer = self.answers[min(self.calls, len(self.answers) - 1)]
        self.calls += 1
        self.log("dial", number=number.strip(), answer=answer)
        self.state = "dialing"
        self.dial_at = time.time() + self.args.dial_delay
        self.dial_result = answer

    def dial_done(self):
        answer = self.dial_result
        if answer == "silent":
            self.state = "command"  # keeps quiet; the caller gives up
            self.dial_at = 0.0
            return
        if answer != "connect":
            self.state = "command"
            self.result(RESULTS[answer])
            return
        if self.args.relay:
            host, port = self.args.relay.rsplit(":", 1)
            try:
                self.peer = socket.create_connection((host, int(port)), timeout=5)
            except OSError as e:
                self.log("relay-failed", error=str(e))
                self.state = "command"
                self.result("NO CARRIER")
                return
        else:
            self.peer = "echo"
        self.state = "online"
        self.online_since = time.time()
        self.relayed = 0
        self.result(self.args.connect_text)
        if self.args.junk:
            self.send(self.args.junk.encode("latin-1"))
            self.log("junk", text=self.args.junk)

    def hang_up(self):
        if self.peer is not None:
            self.log("hangup")
            if self.peer != "echo":
                self.peer.close()
            self.peer = None
        if self.state in ("online", "escaped"):
            self.state = "command"

    def drop_carrier(self, why):
        self.log("carrier-lost", why=why)
        self.hang_up()
        self.state = "command"
        self.result("NO CARRIER")

    # ---- online ----

    def online_bytes(self, data, now):
        if self.escape_at is not None:
            # More data within the guard time: the "+++" was data after all.
            data = b"+++" + data
            self.escape_at = None
        elif data == b"+++" and now - self.last_rx >= self.args.guard:
            self.escape_at = now
            return
        self.relayed += len(data)
        self.log("data-in", size=len(data), text=data.decode("latin-1"))
        if self.peer == "echo":
            self.send(data)
        else:
            try:
                self.peer.sendall(data)
            except OSError:
                self.drop_carrier("peer gone")
                return
        if self.args.drop_after_bytes and self.relayed >= self.args.drop_after_bytes:
            self.drop_carrier("scripted after bytes")

    def peer_bytes(self):
        try:
            data = self.peer.recv(4096)
        except OSError:
            data = b""
        if not data:
            self.drop_carrier("peer closed")
            return
        self.log("data-out", size=len(data), text=data.decode("latin-1"))
        self.send(data)

    # ---- loop ----

    def run(self):
        if self.args.link:
            if os.path.lexists(self.args.link):
                os.unlink(self.args.link)
            os.symlink(self.path, self.args.link)
        print("READY " + self.path, flush=True)
        self.log("ready", path=self.path)
        deadline = time.time() + self.args.lifetime
        try:
            while time.time() < deadline and self.master is not None:
                self.step()
        finally:
            if self.args.link and os.path.islink(self.args.link):
                os.unlink(self.args.link)

    def step(self):
        now = time.time()
        timeout = 0.05
        readers = [self.master]
        if self.state == "online" and self.peer not in (None, "echo"):
            readers.append(self.peer)
        ready, _, _ = select.select(readers, [], [], timeout)
        now = time.time()
        if self.master in ready:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                data = b""
            if data:
                if self.state in ("online",):
                    self.online_bytes(data, now)
                else:
                    self.command_bytes(data)
                self.last_rx = now
        if self.peer not in (None, "echo") and self.peer in ready and self.state == "online":
            self.peer_bytes()
        if self.escape_at is not None and now - self.escape_at >= self.args.guard:
            self.escape_at = None
            self.state = "escaped"
            self.log("escape")
            self.result("OK")
        if self.state == "dialing" and self.dial_at and now >= self.dial_at:
            self.dial_done()
        if (self.state == "online" and self.args.drop_after
                and now - self.online_since >= self.args.drop_after):
            self.drop_carrier("scripted after seconds")
        if (self.state == "online" and self.args.close_after
                and now - self.online_since >= self.args.close_after):
            self.hang_up()
            self.log("port-closed")
            os.close(self.master)
            self.master = None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--link", help="symlink to create to the client side (a Wine comN)")
    parser.add_argument("--answer", default="connect",
                        help="dial answers, one per call, the last repeated: " + ", ".join(RESULTS))
    parser.add_argument("--connect-text", default="CONNECT 57600")
    parser.add_argument("--dial-delay", type=float, default=0.3, help="seconds before the dial's answer")
    parser.add_argument("--dial-ignores-abort", action="store_true",
                        help="a character while dialling does not end the dial, as when its answer crossed it")
    parser.add_argument("--junk", default="", help="bytes sent right after CONNECT")
    parser.add_argument("--relay", help="host:port to carry a connected call to (else echo)")
    parser.add_argument("--drop-after-bytes", type=int, default=0, help="drop the carrier after this many bytes")
    parser.add_argument("--drop-after", type=float, default=0.0, help="drop the carrier after seconds online")
    parser.add_argument("--close-after", type=float, default=0.0,
                        help="close the modem's side of the port after seconds online, and end")
    parser.add_argument("--guard", type=float, default=0.1, help="escape guard time in seconds")
    parser.add_argument("--lifetime", type=float, default=600.0, help="seconds before the modem ends itself")
    parser.add_argument("--log", help="file to append JSON event lines to")
    args = parser.parse_args()
    for answer in args.answer.split(","):
        if answer not in RESULTS:
            parser.error("unknown answer " + answer)
    if args.relay and not args.relay.startswith("127.0.0.1:"):
        parser.error("the relay stays on 127.0.0.1")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    FakeModem(args).run()


if __name__ == "__main__":
    main()
