#!/usr/bin/env python3
"""Tests of the order-server simulator, driven by a scripted client over a socket pair."""

import contextlib
import io
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import order_server as osv  # noqa: E402

STX, ETX, EOT, ENQ, DLE, NAK, ETB = 0x02, 0x03, 0x04, 0x05, 0x10, 0x15, 0x17
ACK0, ACK1, WACK = b"\x100", b"\x101", b"\x10;"


def block(data, last=True):
    body = data + bytes([ETX if last else ETB])
    return bytes([STX]) + body + bytes([osv.bcc(body)])


class Client:
    """The client's side, written out byte by byte."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(5)
        self.buf = bytearray()

    def send(self, data):
        self.sock.sendall(bytes(data))

    def expect(self, data):
        while len(self.buf) < len(data):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("closed while expecting %r, have %r" % (data, bytes(self.buf)))
            self.buf.extend(chunk)
        got = bytes(self.buf[: len(data)])
        del self.buf[: len(data)]
        if got != data:
            raise AssertionError("expected %r, got %r" % (data, got))

    def read_block(self):
        """One block from the server: (data, last, check byte right)."""
        self.expect(bytes([STX]))
        data = bytearray()
        while True:
            c = self.byte()
            if c in (ETB, ETX):
                break
            data.append(c)
        check = self.byte()
        return bytes(data), c == ETX, check == osv.bcc(bytes(data) + bytes([c]))

    def byte(self):
        while not self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("closed")
            self.buf.extend(chunk)
        return self.buf.pop(0)

    def send_message(self, blocks):
        self.send([ENQ])
        self.expect(ACK0)
        acks = [ACK1, ACK0]
        for i, b in enumerate(blocks):
            self.send(block(b, i == len(blocks) - 1))
            self.expect(acks[i % 2])
        self.send([EOT])

    def receive_message(self):
        self.expect(bytes([ENQ]))
        self.send(ACK0)
        acks = [ACK1, ACK0]
        text, n = b"", 0
        while True:
            data, last, ok = self.read_block()
            assert ok
            text += data
            self.send(acks[n % 2])
            n += 1
            if last:
                self.expect(bytes([EOT]))
                return text

    def close(self):
        self.expect(bytes([EOT]))
        self.send([EOT])
        self.expect(bytes([EOT]))


def start(script):
    a, b = socket.socketpair()
    rec = {}
    t = threading.Thread(target=osv.ServerProtocol(osv.SocketLink(a), script, rec).run)
    t.start()
    return Client(b), rec, t


class Framing(unittest.TestCase):
    def test_bcc_frame_and_cut(self):
        self.assertEqual(osv.bcc(b"OK\x03"), 0x07)
        self.assertEqual(osv.frame(b"AB", True), (b"\x02AB\x03", 0x00))
        self.assertEqual(osv.frame(b"", False), (b"\x02\x17", 0x17))
        self.assertEqual(osv.cut(b"x" * 500, 243), [b"x" * 243, b"x" * 243, b"x" * 14])
        self.assertEqual(osv.cut(b"", 243), [b""])

    def test_default_reply_supplies_every_line(self):
        order = "10~0~QP~1.616~QUELP  1.616*1*2*Win*INET~ORDER SET 666~ACC 42~X1*5~Y2*3~"
        self.assertEqual(osv.default_reply(order, 77), "REPLY~X1*5*0~Y2*3*0~ORDER NUMBER 77~")

    def test_unknown_fault_is_refused(self):
        with self.assertRaises(ValueError):
            osv.Script(faults=["nonsense"])
        with self.assertRaises(ValueError):
            osv.Script(faults=["drop=later"])


class Session(unittest.TestCase):
    def run_client(self, script, body):
        c, rec, t = start(script)
        try:
            body(c)
        finally:
            c.sock.close()
            t.join(10)
        self.assertFalse(t.is_alive())
        return rec

    def test_whole_exchange(self):
        def body(c):
            c.send_message([b"10~0~QP~", b"X1*5~"])
            self.assertEqual(c.receive_message(), b"REPLY~ONE~")
            c.send_message([b"OK"])
            c.close()

        rec = self.run_client(osv.Script(["REPLY~ONE~"]), body)
        self.assertEqual(rec["messages"], ["10~0~QP~X1*5~"])
        self.assertEqual(rec["blocks"], ["10~0~QP~", "X1*5~", "OK"])
        self.assertEqual(rec["answers"], ["OK"])
        self.assertEqual(rec["result"], "orderly")

    def test_reply_is_cut_into_blocks_of_the_given_size(self):
        got = []

        def body(c):
            c.send_message([b"A~"])
            c.expect(bytes([ENQ]))
            c.send(ACK0)
            for i in range(3):
                got.append(c.read_block())
                c.send([ACK1, ACK0][i % 2])
            c.expect(bytes([EOT]))
            c.send_message([b"OK"])
            c.close()

        rec = self.run_client(osv.Script(["REPLY~0123456789"], block_size=6), body)
        self.assertEqual(got, [(b"REPLY~", False, True), (b"012345", False, True), (b"6789", True, True)])
        self.assertEqual(rec["result"], "orderly")

    def test_faults(self):
        def nak_first(c):
            c.send([ENQ])
            c.expect(ACK0)
            c.send(block(b"A~"))
            c.expect(bytes([NAK]))
            c.send(block(b"A~"))
            c.expect(ACK1)
            c.send([EOT])
            c.receive_message()
            c.send_message([b"OK"])
            c.close()

        def bad_bcc(c):
            c.send_message([b"A~"])
            c.expect(bytes([ENQ]))
            c.send(ACK0)
            self.assertEqual(c.read_block(), (b"R", True, False))
            c.send([NAK])
            self.assertEqual(c.read_block(), (b"R", True, True))
            c.send(ACK1)
            c.expect(bytes([EOT]))
            c.send_message([b"OK"])
            c.close()

        def wacks(c):
            c.send([ENQ])
            c.expect(ACK0)
            c.send(block(b"A~"))
            c.expect(WACK)
            c.send([ENQ])
            c.expect(WACK)
            c.send([ENQ])
            c.expect(ACK1)
            c.send([EOT])
            c.receive_message()
            c.send_message([b"OK"])
            c.close()

        cases = {"nak-first": nak_first, "bad-bcc": bad_bcc, "wack=2": wacks}
        for fault, body in cases.items():
            with self.subTest(fault):
                rec = self.run_client(osv.Script(["R"], faults=[fault]), body)
                self.assertEqual(rec["result"], "orderly")
                self.assertEqual(rec["messages"], ["A~"])

    def test_client_wack_is_answered_with_enq(self):
        def body(c):
            c.send_message([b"A~"])
            c.expect(bytes([ENQ]))
            c.send(ACK0)
            c.read_block()
            c.send(WACK)
            c.expect(bytes([ENQ]))
            c.send(ACK1)
            c.expect(bytes([EOT]))
            c.send_message([b"OK"])
            c.close()

        rec = self.run_client(osv.Script(["R"], wack_pause=0.05), body)
        self.assertEqual(rec["result"], "orderly")

    def test_bad_bcc_from_client_is_refused(self):
        def body(c):
            c.send([ENQ])
            c.expect(ACK0)
            c.send(b"\x02A~\x03\x00")
            c.expect(bytes([NAK]))

        rec = self.run_client(osv.Script(["R"], timeout=1), body)
        self.assertEqual(rec["blocks"], [])

    def test_drop_points_and_junk(self):
        def drop_after_order(c):
            c.send_message([b"A~"])
            self.assertEqual(c.sock.recv(10), b"")

        rec = self.run_client(osv.Script(["R"], faults=["drop=order"]), drop_after_order)
        self.assertEqual((rec["result"], rec["messages"]), ("dropped", ["A~"]))

        def drop_at_the_last_block(c):
            c.send([ENQ])
            c.expect(ACK0)
            c.send(block(b"A~", False))
            c.expect(ACK1)
            c.send(block(b"B~"))
            self.assertEqual(c.sock.recv(10), b"")  # no acknowledgement: the server went

        rec = self.run_client(osv.Script(["R"], faults=["drop=last-block"]), drop_at_the_last_block)
        self.assertEqual((rec["result"], rec["messages"]), ("dropped", ["A~B~"]))

        def junk_then_drop(c):
            c.expect(b"+++ATH")
            self.assertEqual(c.sock.recv(10), b"")

        rec = self.run_client(osv.Script(["R"], faults=["junk=+++ATH", "drop=connect"]), junk_then_drop)
        self.assertEqual(rec["result"], "dropped")

        def drop_after_first_reply_block(c):
            c.send_message([b"A~"])
            c.expect(bytes([ENQ]))
            c.send(ACK0)
            self.assertEqual(c.read_block(), (b"RE", False, True))
            self.assertEqual(c.sock.recv(10), b"")

        rec = self.run_client(osv.Script(["REPLY"], block_size=2, faults=["drop=reply-start"]),
                              drop_after_first_reply_block)
        self.assertEqual(rec["result"], "dropped")

    def test_drop_after_the_answer_and_in_the_close(self):
        def answer_then_drop(c):
            c.send_message([b"A~"])
            self.assertEqual(c.receive_message(), b"R")
            c.send_message([b"OK"])
            self.assertEqual(c.sock.recv(10), b"")

        rec = self.run_client(osv.Script(["R"], faults=["drop=answer"]), answer_then_drop)
        self.assertEqual((rec["result"], rec["answers"]), ("dropped", ["OK"]))

        def close_then_drop(c):
            c.send_message([b"A~"])
            self.assertEqual(c.receive_message(), b"R")
            c.send_message([b"OK"])
            c.expect(bytes([EOT]))
            self.assertEqual(c.sock.recv(10), b"")  # gone before the client's EOT

        rec = self.run_client(osv.Script(["R"], faults=["drop=close"]), close_then_drop)
        self.assertEqual(rec["result"], "dropped")

    def test_pause_says_so_and_answers_nothing_more(self):
        out = io.StringIO()

        def order_then_wait(c):
            c.send_message([b"A~"])
            end = time.monotonic() + 5
            while "PAUSED order" not in out.getvalue() and time.monotonic() < end:
                time.sleep(0.05)
            c.sock.settimeout(0.5)
            self.assertRaises(socket.timeout, c.sock.recv, 10)

        with contextlib.redirect_stdout(out):
            rec = self.run_client(osv.Script(["R"], faults=["pause=order"]), order_then_wait)
        self.assertEqual(out.getvalue(), "PAUSED order\n")
        self.assertEqual((rec["result"], rec["messages"]), ("paused", ["A~"]))
        self.assertRaises(ValueError, osv.Script, faults=["pause=later"])

    def test_wait_says_so_and_goes_on_when_told(self):
        out = io.StringIO()
        read, write = os.pipe()

        def order_wait_then_reply(c):
            c.send_message([b"A~"])
            end = time.monotonic() + 5
            while "WAITING order" not in out.getvalue() and time.monotonic() < end:
                time.sleep(0.05)
            self.assertEqual(out.getvalue(), "WAITING order\n")
            c.sock.settimeout(0.5)
            self.assertRaises(socket.timeout, c.sock.recv, 10)
            os.write(write, b"\n")
            c.sock.settimeout(5)
            self.assertEqual(c.receive_message(), b"R")
            c.send_message([b"OK"])
            c.close()

        with contextlib.redirect_stdout(out), open(read, "r") as stdin, mock.patch.object(sys, "stdin", stdin):
            rec = self.run_client(osv.Script(["R"], faults=["wait=order"]), order_wait_then_reply)
        os.close(write)
        self.assertEqual((rec["result"], rec["messages"], rec["answers"]), ("orderly", ["A~"], ["OK"]))
        self.assertRaises(ValueError, osv.Script, faults=["wait=later"])

    def test_silence_answers_nothing(self):
        def body(c):
            c.send([ENQ])
            c.sock.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                c.sock.recv(10)

        rec = self.run_client(osv.Script(["R"], faults=["silence"], timeout=1), body)
        self.assertIn("{ENQ}", rec["received"])
        self.assertIn(rec["result"], ("timeout", "client closed"))

    def test_silence_after_the_bid_acknowledges_it_then_answers_nothing(self):
        def body(c):
            c.send([ENQ])
            c.expect(ACK0)
            c.send(block(b"ORDER"))
            c.sock.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                c.sock.recv(10)

        rec = self.run_client(osv.Script(["R"], faults=["silence=bid"], timeout=1), body)
        self.assertTrue(rec["received"].startswith("{ENQ}{STX}ORDER{ETX}"), rec["received"])
        self.assertEqual(rec["messages"], [])
        self.assertIn(rec["result"], ("timeout", "client closed"))

    def test_unknown_silence_point_is_refused(self):
        with self.assertRaises(ValueError):
            osv.Script(["R"], faults=["silence=reply"])


class CommandLine(unittest.TestCase):
    def serve(self, args, sessions, clients):
        """Runs the simulator with the arguments for that many sessions, calls clients(port)
        and answers the sessions it recorded."""
        here = os.path.dirname(os.path.abspath(__file__))
        with tempfile.TemporaryDirectory() as d:
            record = os.path.join(d, "rec.json")
            proc = subprocess.Popen(
                [sys.executable, os.path.join(here, "..", "order_server.py"), "--port", "0", "--sessions",
                 str(sessions), "--record", record] + args,
                stdout=subprocess.PIPE, text=True)
            try:
                line = proc.stdout.readline()
                self.assertTrue(line.startswith("PORT "), line)
                clients(int(line.split()[1]))
                self.assertEqual(proc.wait(10), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
            with open(record) as f:
                return json.load(f)["sessions"]

    @staticmethod
    def place_order(port, dropped=False):
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        c = Client(s)
        c.send_message([b"ACC 1~"])
        if dropped:
            assert s.recv(10) == b""
        else:
            assert c.receive_message() == b"REPLY~X~"
            c.send_message([b"OK"])
            c.close()
        s.close()

    def test_listens_records_and_exits_after_its_sessions(self):
        sessions = self.serve(["--reply", "REPLY~X~"], 1, self.place_order)
        self.assertEqual(len(sessions), 1)
        self.assertEqual(sessions[0]["messages"], ["ACC 1~"])
        self.assertEqual(sessions[0]["answers"], ["OK"])
        self.assertEqual(sessions[0]["result"], "orderly")

    def test_faults_of_the_first_sessions_only(self):
        def clients(port):
            self.place_order(port, dropped=True)
            self.place_order(port)

        sessions = self.serve(["--reply", "REPLY~X~", "--fault", "drop=order", "--fault-sessions", "1"], 2, clients)
        self.assertEqual([s["result"] for s in sessions], ["dropped", "orderly"])


if __name__ == "__main__":
    unittest.main()
