"""The fake modem, driven from its client side of the pseudo-terminal."""
import os
import select
import socket
import subprocess
import sys
import threading
import time
import tty
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class EchoServer:
    """A TCP echo peer on 127.0.0.1 that records what it received."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(20)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(20)
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                self.received += data
                conn.sendall(data.upper())

    def close(self):
        self.listener.close()


class ModemClient:
    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(TOOLS, "fake_modem.py"), "--lifetime", "60",
                                      "--dial-delay", "0.1", *args], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("READY "), line
        self.fd = os.open(line.split(" ", 1)[1].strip(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.pending = b""

    def send(self, data):
        os.write(self.fd, data)

    def read_until(self, needle, timeout=5.0):
        deadline = time.time() + timeout
        while needle not in self.pending and time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                self.pending += os.read(self.fd, 4096)
        if needle not in self.pending:
            raise AssertionError("%r not in %r" % (needle, self.pending))
        before, _, self.pending = self.pending.partition(needle)
        return before

    def close(self):
        os.close(self.fd)
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


class FakeModemTest(unittest.TestCase):
    def modem(self, *args):
        m = ModemClient(*args)
        self.addCleanup(m.close)
        return m

    def test_commands_echo_and_results(self):
        m = self.modem()
        m.send(b"ATZ\r")
        self.assertIn(b"ATZ", m.read_until(b"\r\nOK\r\n"))
        m.send(b"ATE0\r")
        m.read_until(b"OK\r\n")
        m.send(b"AT&F\r")
        self.assertEqual(b"\r\n", m.read_until(b"OK\r\n"))  # no echo any more

    def test_scripted_dial_answers_in_turn(self):
        m = self.modem("--answer", "busy,no-dialtone,no-carrier,no-answer,error")
        for result in (b"BUSY", b"NO DIALTONE", b"NO CARRIER", b"NO ANSWER", b"ERROR", b"ERROR"):
            m.send(b"ATDT555\r")
            m.read_until(b"\r\n" + result + b"\r\n")

    def test_silent_dial_then_abort(self):
        m = self.modem("--answer", "silent", "--dial-delay", "0.1")
        m.send(b"ATE0\r")
        m.read_until(b"OK\r\n")
        m.send(b"ATDT1\r")
        time.sleep(0.5)
        m.send(b"ATH\r")
        m.read_until(b"OK\r\n")
        self.assertNotIn(b"CONNECT", m.pending)

    def test_connect_relays_to_tcp_peer_and_escape_hangs_up(self):
        server = EchoServer()
        self.addCleanup(server.close)
        m = self.modem("--relay", "127.0.0.1:%d" % server.port, "--junk", "~junk~", "--guard", "0.1")
        m.send(b"ATE0\r")
        m.read_until(b"OK\r\n")
        m.send(b"ATDT123\r")
        m.read_until(b"CONNECT 57600\r\n")
        m.read_until(b"~junk~")
        m.send(b"hello")
        m.read_until(b"HELLO")
        time.sleep(0.3)
        m.send(b"+++")
        m.read_until(b"\r\nOK\r\n")
        m.send(b"ATH\r")
        m.read_until(b"OK\r\n")
        self.assertEqual(b"hello", server.received)

    def test_carrier_dropped_after_bytes(self):
        m = self.modem("--drop-after-bytes", "4")
        m.send(b"ATDT1\r")
        m.read_until(b"CONNECT")
        m.send(b"ab")
        m.read_until(b"ab")
        m.send(b"cd")
        m.read_until(b"\r\nNO CARRIER\r\n")
        m.send(b"AT\r")  # back in command mode
        m.read_until(b"OK\r\n")

    def test_carrier_dropped_after_seconds_and_next_call(self):
        m = self.modem("--drop-after", "0.3", "--answer", "connect,busy")
        m.send(b"ATE0\r")
        m.read_until(b"OK\r\n")
        m.send(b"ATDT1\r")
        m.read_until(b"CONNECT 57600\r\n")
        m.read_until(b"\r\nNO CARRIER\r\n")
        m.send(b"ATDT1\r")
        m.read_until(b"\r\nBUSY\r\n")

    def test_port_closed_after_seconds(self):
        m = self.modem("--close-after", "0.3")
        m.send(b"ATDT1\r")
        m.read_until(b"CONNECT 57600\r\n")
        self.assertEqual(0, m.proc.wait(10))
        # The client side reads the end of the port: end of file or EIO.
        self.assertTrue(select.select([m.fd], [], [], 5)[0])
        try:
            self.assertEqual(b"", os.read(m.fd, 4096))
        except OSError:
            pass

    def test_plus_signs_inside_data_are_data(self):
        m = self.modem("--guard", "0.5")
        m.send(b"ATDT1\r")
        m.read_until(b"CONNECT 57600\r\n")
        m.send(b"x+++y")
        m.read_until(b"x+++y")


if __name__ == "__main__":
    unittest.main()
