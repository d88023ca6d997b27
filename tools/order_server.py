#!/usr/bin/env python3
"""Order-server simulator: the supplier's end of the Carvelo block protocol.

The client bids with ENQ; the server answers ACK0, acknowledges each block
(STX data ETB|ETX BCC, BCC = XOR of data and ETB/ETX) with ACK1, ACK0, ... and
takes the client's EOT as the end of the order. It then bids itself (ENQ),
sends its reply message cut into blocks, waits for the acknowledgements
(answering a WACK with ENQ after a pause), sends EOT, receives the client's
answer ("OK" or "BAD") the same way, and closes with EOTs: EOT, the client's
EOT, EOT again, then it waits for the client to hang up.

Start it (Python 3, standard library only):

    python3 tools/order_server.py --port 0 --port-file port.txt \
        --record received.json --sessions 1 \
        --reply 'REPLY~X1*5*3~ORDER NUMBER 77~'

    --port 0          any free port on 127.0.0.1; the port is printed as
                      "PORT <n>" on stdout and written to --port-file
    --sessions N      serve N connections, then exit (0: until killed)
    --reply TEXT      a message to send after the order; repeat for several
                      (default: "REPLY~" with every order line "code*qty*0"
                      and "ORDER NUMBER <n>~", built from the order received)
    --block-size N    data bytes per reply block (default 243, 1 to 266)
    --fault F         (repeatable)
                      nak-first      NAK the client's first block once
                      bad-bcc        send the first reply block with a wrong BCC
                      wack=N         N WACKs before acknowledging the order's
                                     last block
                      junk=TEXT      send TEXT as soon as the client connects
                      silence        answer nothing at all
                      silence=bid    acknowledge the client's bid, then answer
                                     nothing more
                      drop=POINT     close the connection at POINT: connect
                                     (after any junk), enq (the client's bid),
                                     last-block (the order's last block taken,
                                     before it is acknowledged), order (after
                                     the order's EOT), reply-start
                                     (after the reply's first block is sent),
                                     reply (after the reply's last block is sent),
                                     answer (after the client's answer to the
                                     reply and its EOT), close (after the server's
                                     EOT of the close, before the client's)
                      pause=POINT    at POINT (as for drop) print "PAUSED POINT"
                                     on stdout and answer nothing more
                      wait=POINT     at POINT print "WAITING POINT" on stdout and
                                     go on once a line comes on stdin (not with
                                     --stdio)
    --fault-sessions N  the faults apply to the first N sessions only
                      (default 0: to every session)
    --record FILE     JSON record of every session (rewritten after each one):
                      messages received, answers, blocks, events, result
    --stdio           run one session over stdin/stdout instead of TCP

The protocol end (ServerProtocol) talks to a Link: anything with
read(timeout) -> bytes (b"" on time-out, raises LinkClosed at the end),
write(bytes) and close(). SocketLink and FdLink are the ones here; a fake
modem can hand its call's bytes to a ServerProtocol through a Link of its own,
or simply relay them to the TCP listener.
"""

import argparse
import json
import os
import select
import socket
import sys
import threading
import time

STX, ETX, EOT, ENQ, DLE, NAK, ETB = 0x02, 0x03, 0x04, 0x05, 0x10, 0x15, 0x17
ACK0 = bytes([DLE, ord("0")])
ACK1 = bytes([DLE, ord("1")])
WACK = bytes([DLE, ord(";")])
MAX_BLOCK = 266  # data bytes the client accepts in one block

NAMES = {STX: "STX", ETX: "ETX", EOT: "EOT", ENQ: "ENQ", DLE: "DLE", NAK: "NAK", ETB: "ETB"}


def printable(data):
    """Control bytes by name, other unprintable bytes in hex."""
    out = []
    for b in data:
        if b in NAMES:
            out.append("{%s}" % NAMES[b])
        elif 0x20 <= b < 0x7F and b != ord("{"):
            out.append(chr(b))
        else:
            out.append("{x%02x}" % b)
    return "".join(out)


def bcc(data):
    v = 0
    for b in data:
        v ^= b
    return v


def frame(data, last):
    """STX data ETB|ETX, and the check byte."""
    body = bytes(data) + bytes([ETX if last else ETB])
    return bytes([STX]) + body, bcc(body)


def cut(message, size):
    """The message's blocks of at most size bytes (one empty block for an empty message)."""
    if not message:
        return [b""]
    return [message[i:i + size] for i in range(0, len(message), size)]


def default_reply(order, order_number):
    """REPLY with every order line ("code*qty~") supplied in full."""
    fields = [f for f in order.split("~") if f]
    lines = []
    for f in fields:
        parts = f.split("*")
        if len(parts) == 2 and parts[0] and parts[1].lstrip("-").isdigit() and not f.startswith("QUELP"):
            lines.append("%s*%s*0" % (parts[0], parts[1]))
    return "REPLY~" + "".join(l + "~" for l in lines) + "ORDER NUMBER %d~" % order_number


# The steps of a session at which a fault can drop the connection or pause.
POINTS = ("connect", "enq", "last-block", "order", "reply-start", "reply", "answer", "close")


class LinkClosed(Exception):
    pass


class Timeout(Exception):
    pass


class Drop(Exception):
    pass


class Paused(Exception):
    pass


class SocketLink:
    def __init__(self, sock):
        self.sock = sock

    def read(self, timeout):
        self.sock.settimeout(max(timeout, 0.001))
        try:
            data = self.sock.recv(4096)
        except socket.timeout:
            return b""
        except OSError:
            raise LinkClosed()
        if not data:
            raise LinkClosed()
        return data

    def write(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            raise LinkClosed()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class FdLink:
    """A byte stream on file descriptors (a pipe pair, a pseudo-terminal)."""

    def __init__(self, fd_in, fd_out):
        self.fd_in, self.fd_out = fd_in, fd_out

    def read(self, timeout):
        ready, _, _ = select.select([self.fd_in], [], [], max(timeout, 0))
        if not ready:
            return b""
        try:
            data = os.read(self.fd_in, 4096)
        except OSError:
            raise LinkClosed()
        if not data:
            raise LinkClosed()
        return data

    def write(self, data):
        try:
            while data:
                n = os.write(self.fd_out, data)
                data = data[n:]
        except OSError:
            raise LinkClosed()

    def close(self):
        pass


class Script:
    """What the server answers, and which faults it plays."""

    def __init__(self, replies=None, block_size=243, faults=(), wack_pause=1.0, timeout=30.0):
        self.replies = list(replies or [])
        self.block_size = max(1, min(int(block_size), MAX_BLOCK))
        self.nak_first = False
        self.bad_bcc = False
        self.wacks = 0
        self.junk = b""
        self.silence = None  # "start" or "bid": from where on nothing is answered
        self.drop = None
        self.pause = None
        self.wait = None
        self.wack_pause = wack_pause
        self.timeout = timeout  # longest wait for any one answer
        for f in faults:
            name, _, value = f.partition("=")
            if name == "nak-first":
                self.nak_first = True
            elif name == "bad-bcc":
                self.bad_bcc = True
            elif name == "wack":
                self.wacks = int(value or "1")
            elif name == "junk":
                self.junk = value.encode("latin-1")
            elif name == "silence":
                if value not in ("", "bid"):
                    raise ValueError("silence takes no value or bid")
                self.silence = value or "start"
            elif name in ("drop", "pause", "wait"):
                if value not in POINTS:
                    raise ValueError("%s point must be one of %s" % (name, ", ".join(POINTS)))
                setattr(self, name, value)
            else:
                raise ValueError("unknown fault: " + f)


class ServerProtocol:
    """One session of the server's end over a Link."""

    ORDER_NUMBER = [1000]

    def __init__(self, link, script, record=None):
        self.link = link
        self.script = script
        self.rec = record if record is not None else {}
        self.rec.setdefault("messages", [])  # whole messages from the client
        self.rec.setdefault("blocks", [])  # data of every accepted block
        self.rec.setdefault("events", [])
        self.rec.setdefault("received", "")  # every byte, printable
        self.rec["result"] = "running"
        self.buf = bytearray()
        self.start = time.monotonic()
        self.session_end = self.start + max(120.0, 4 * script.timeout)  # bounds a peer that never stops talking
        self.nak_pending = script.nak_first
        self.order_taken = []
        self.bad_bcc_pending = script.bad_bcc

    # ---- bytes ----

    def event(self, text):
        self.rec["events"].append("%7.3f %s" % (time.monotonic() - self.start, text))

    def at(self, point):
        """A step of the session: drops the connection or pauses there when a fault says so."""
        if self.script.drop == point:
            raise Drop()
        if self.script.wait == point:
            self.event("waiting at " + point)
            print("WAITING " + point, flush=True)
            sys.stdin.readline()
            self.event("going on from " + point)
        if self.script.pause == point:
            self.event("paused at " + point)
            self.rec["result"] = "paused"
            print("PAUSED " + point, flush=True)
            try:
                self.hold()
            except (Timeout, LinkClosed):
                pass
            raise Paused()

    def send(self, data, what):
        self.event("send " + what)
        self.link.write(bytes(data))

    def next_byte(self, timeout):
        deadline = min(time.monotonic() + timeout, self.session_end)
        while not self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout()
            data = self.link.read(min(left, 0.5))
            if data:
                self.rec["received"] += printable(data)
                self.buf.extend(data)
        return self.buf.pop(0)

    def next_response(self, timeout):
        """The client's next response: "ACK0", "ACK1", "WACK", "NAK", "ENQ", "EOT" (other bytes skipped)."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            b = self.next_byte(max(deadline - time.monotonic(), 0))
            if last == DLE and b in (ord("0"), ord("1"), ord(";")):
                return {ord("0"): "ACK0", ord("1"): "ACK1", ord(";"): "WACK"}[b]
            if b == NAK:
                return "NAK"
            if b == ENQ:
                return "ENQ"
            if b == EOT:
                return "EOT"
            last = b

    # ---- receiving a message from the client ----

    def wait_bid(self):
        while True:
            b = self.next_byte(self.script.timeout)
            if b == ENQ:
                self.event("client bids")
                return
            if b == EOT:
                self.event("client EOT while waiting for a bid")

    def receive_message(self, order=False):
        """Answers the bid and takes blocks up to the client's EOT; returns the texts of the messages. For
        the order, the step "last-block" comes once its last block is taken, before it is acknowledged."""
        self.send(ACK0, "ACK0 (bid)")
        acks = [ACK1, ACK0]
        parity = 0
        last_response = (ACK0, "ACK0 (bid)")
        message = bytearray()
        messages = []
        wacks_left = 0
        held_ack = None
        while True:
            b = self.next_byte(self.script.timeout)
            if b == EOT:
                self.event("client EOT")
                if message:
                    messages.append(message.decode("latin-1"))
                return messages
            if b == ENQ:
                if wacks_left > 0:
                    wacks_left -= 1
                    self.send(WACK, "WACK")
                elif held_ack is not None:
                    last_response = held_ack
                    self.send(*held_ack)
                    held_ack = None
                else:
                    self.send(*last_response)
                continue
            if b != STX:
                continue
            data = bytearray()
            while True:
                c = self.next_byte(self.script.timeout)
                if c in (ETB, ETX):
                    break
                data.append(c)
                if len(data) > 4 * MAX_BLOCK:
                    raise ValueError("block without end")
            check = self.next_byte(self.script.timeout)
            if check != bcc(bytes(data) + bytes([c])):
                self.event("bad BCC 0x%02x" % check)
                self.send([NAK], "NAK (bad BCC)")
                continue
            if self.nak_pending:
                self.nak_pending = False
                self.event("NAK of the first block")
                self.send([NAK], "NAK (scripted)")
                continue
            self.rec["blocks"].append(data.decode("latin-1"))
            message.extend(data)
            ack = (acks[parity], "ACK%d" % (1 - parity))
            parity ^= 1
            if c == ETX:
                messages.append(message.decode("latin-1"))
                self.event("message: " + printable(message))
                message = bytearray()
                if order:
                    self.order_taken = list(messages)
                    self.at("last-block")
                if self.script.wacks > 0:
                    wacks_left = self.script.wacks - 1
                    self.script.wacks = 0
                    held_ack = ack
                    self.send(WACK, "WACK")
                    continue
            last_response = ack
            self.send(*ack)

    # ---- sending a message to the client ----

    def bid(self):
        for attempt in range(6):
            self.send([ENQ], "ENQ")
            deadline = time.monotonic() + 3.0
            last = None
            while True:
                try:
                    b = self.next_byte(max(deadline - time.monotonic(), 0))
                except Timeout:
                    break
                if last == DLE and b == ord("0"):
                    self.event("bid won")
                    return
                last = b
        raise Timeout()

    def send_message(self, text):
        blocks = cut(text.encode("latin-1"), self.script.block_size)
        expect = ["ACK1", "ACK0"]
        parity = 0
        for i, data in enumerate(blocks):
            last = i == len(blocks) - 1
            head, check = frame(data, last)
            resends = 0
            while True:
                sent_check = check
                if self.bad_bcc_pending:
                    self.bad_bcc_pending = False
                    sent_check = check ^ 0xFF
                self.send(head + bytes([sent_check]), "block %d%s" % (i, " (bad BCC)" if sent_check != check else ""))
                if i == 0:
                    self.at("reply-start")
                if last:
                    self.at("reply")
                answer = self.wait_block_answer(expect[parity])
                if answer == "ok":
                    parity ^= 1
                    break
                resends += 1
                if resends > 5:
                    raise Timeout()
        self.send([EOT], "EOT (end of message)")

    def wait_block_answer(self, expected):
        while True:
            r = self.next_response(self.script.timeout)
            if r == expected:
                return "ok"
            if r == "NAK":
                self.event("NAK from the client")
                return "resend"
            if r == "WACK":
                self.event("WACK from the client")
                time.sleep(self.script.wack_pause)
                self.send([ENQ], "ENQ (after WACK)")
            else:
                self.event("ignored " + r)

    # ---- the session ----

    def close_link(self):
        """EOT, the client's EOT, EOT again; then wait for the client to hang up."""
        self.send([EOT], "EOT (close)")
        # The client hangs up as soon as it has sent its own EOT, which may then never arrive:
        # the step is the server's EOT.
        self.at("close")
        try:
            while self.next_response(5.0) != "EOT":
                pass
            self.event("client EOT (close)")
            self.send([EOT], "EOT (close)")
            while True:
                self.next_byte(5.0)
        except (Timeout, LinkClosed):
            pass

    def keep_order_taken(self):
        """An order whose last block was taken is the server's, though the session ended before its EOT."""
        if "last-block" in (self.script.drop, self.script.pause) and not self.rec["messages"]:
            self.rec["messages"].extend(self.order_taken)

    def hold(self):
        """Answers nothing more: reads until the client goes or the time-out."""
        while True:
            self.next_byte(self.script.timeout)

    def run(self):
        s = self.script
        try:
            if s.junk:
                self.send(s.junk, "junk")
            self.at("connect")
            if s.silence == "start":
                self.hold()
            self.wait_bid()
            if s.silence == "bid":
                self.send(ACK0, "ACK0 (bid)")
                self.hold()
            self.at("enq")
            order = self.receive_message(order=True)
            self.rec["messages"].extend(order)
            self.at("order")
            replies = s.replies
            if not replies:
                ServerProtocol.ORDER_NUMBER[0] += 1
                replies = [default_reply("".join(order), ServerProtocol.ORDER_NUMBER[0])]
            self.rec.setdefault("answers", [])
            for reply in replies:
                self.bid()
                self.send_message(reply)
                self.rec.setdefault("sent", []).append(reply)
                self.wait_bid()
                answer = self.receive_message()
                self.rec["answers"].extend(answer)
            self.at("answer")
            self.close_link()
            self.rec["result"] = "orderly"
        except Drop:
            self.event("dropping the connection")
            self.rec["result"] = "dropped"
            self.keep_order_taken()
        except Paused:
            self.event("the client went while paused")
            self.rec["result"] = "paused"
            self.keep_order_taken()
        except LinkClosed:
            self.event("client hung up")
            self.rec["result"] = "client closed"
        except Timeout:
            self.event("time-out")
            self.rec["result"] = "timeout"
        except ValueError as e:
            self.rec["result"] = "error: %s" % e
        finally:
            self.link.close()
        return self.rec


class Recorder:
    def __init__(self, path):
        self.path = path
        self.sessions = []
        self.lock = threading.Lock()

    def add(self, session):
        with self.lock:
            self.sessions.append(session)

    def save(self):
        if not self.path:
            return
        with self.lock:
            tmp = self.path + ".tmp"
            with open(tmp, "w") as f:
                json.dump({"sessions": self.sessions}, f, indent=1)
            os.replace(tmp, self.path)


def serve_tcp(script_factory, recorder, port=0, sessions=0, port_file=None, ready=None):
    """Listens on 127.0.0.1 and runs one ServerProtocol per connection, one at a time."""
    lsock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lsock.bind(("127.0.0.1", port))
    lsock.listen(4)
    port = lsock.getsockname()[1]
    if port_file:
        with open(port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(port_file + ".tmp", port_file)
    print("PORT %d" % port, flush=True)
    if ready:
        ready(port)
    served = 0
    try:
        while sessions == 0 or served < sessions:
            conn, peer = lsock.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            rec = {"peer": "%s:%d" % peer}
            recorder.add(rec)
            ServerProtocol(SocketLink(conn), script_factory(), rec).run()
            recorder.save()
            served += 1
    finally:
        lsock.close()


def main(argv=None):
    p = argparse.ArgumentParser(description="Order-server simulator (block protocol, 127.0.0.1)")
    p.add_argument("--port", type=int, default=7410)
    p.add_argument("--port-file")
    p.add_argument("--sessions", type=int, default=0)
    p.add_argument("--reply", action="append", default=[])
    p.add_argument("--block-size", type=int, default=243)
    p.add_argument("--fault", action="append", default=[])
    p.add_argument("--fault-sessions", type=int, default=0)
    p.add_argument("--wack-pause", type=float, default=1.0)
    p.add_argument("--timeout", type=float, default=30.0)
    p.add_argument("--record")
    p.add_argument("--stdio", action="store_true")
    a = p.parse_args(argv)

    made = [0]

    def script_factory():
        made[0] += 1
        faulty = a.fault_sessions <= 0 or made[0] <= a.fault_sessions
        return Script(a.reply, a.block_size, a.fault if faulty else (), a.wack_pause, a.timeout)

    Script(a.reply, a.block_size, a.fault, a.wack_pause, a.timeout)  # check the faults before listening
    recorder = Recorder(a.record)
    if a.stdio and any(f.startswith("wait=") for f in a.fault):
        p.error("--fault wait takes stdin, which --stdio gives to the session")
    if a.stdio:
        rec = {"peer": "stdio"}
        recorder.add(rec)
        ServerProtocol(FdLink(sys.stdin.fileno(), sys.stdout.fileno()), script_factory(), rec).run()
        recorder.save()
        return 0
    serve_tcp(script_factory, recorder, a.port, a.sessions, a.port_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
