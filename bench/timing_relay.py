#!/usr/bin/env python3
"""A TCP relay between the client and the order-server simulator that splits the
time of each exchange between the two sides, for bench/run_transmission.sh.

    python3 bench/timing_relay.py --upstream PORT --port-file FILE --sessions N --output FILE [--turns FILE]

It listens on 127.0.0.1 (the port goes to --port-file), takes N connections one
after another and passes each on to the simulator at --upstream, bytes unchanged
both ways. Whoever must send next holds the turn: each gap between two chunks of
bytes counts for the side that sent the later one, from the connection to the
last chunk. So the client's own time is everything from the server's bytes to
the client's answer (the client's work and its platform's delivery of the bytes),
and the wait for the server everything from the client's bytes to the server's
answer. Writes one JSON object a session to --output: client_ms, server_ms,
chunks, client_bytes, server_bytes.

With --turns, it also writes one line a session to that file: the session's turns
in order, each the side ("C" the client, "S" the server) and the bytes it sent
before the other side sent anything, in hex ("C 05 S 1030 C 02..."). A bare client
replays them (bench_transmission.exe --replay).
"""

import argparse
import json
import os
import select
import socket
import time


def relay(client, upstream_port):
    server = socket.create_connection(("127.0.0.1", upstream_port))
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    peer = {client: server, server: client}
    spent = {client: 0.0, server: 0.0}
    sent = {client: 0, server: 0}
    turns = []
    last = time.monotonic()
    chunks = 0
    open_ends = [client, server]
    while open_ends:
        ready, _, _ = select.select(open_ends, [], [], 60)
        if not ready:
            break
        for s in ready:
            try:
                data = s.recv(65536)
            except ConnectionResetError:  # a hang-up without the orderly close of the socket
                data = b""
            now = time.monotonic()
            if not data:
                open_ends.remove(s)
                try:
                    peer[s].shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                continue
            spent[s] += now - last
            last = now
            chunks += 1
            sent[s] += len(data)
            side = "C" if s is client else "S"
            if turns and turns[-1][0] == side:
                turns[-1][1] += data
            else:
                turns.append([side, bytearray(data)])
            try:
                peer[s].sendall(data)
            except OSError:
                pass
    server.close()
    client.close()
    result = {"client_ms": spent[client] * 1000, "server_ms": spent[server] * 1000, "chunks": chunks,
              "client_bytes": sent[client], "server_bytes": sent[server]}
    return result, " ".join("%s %s" % (side, data.hex()) for side, data in turns)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--upstream", type=int, required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--sessions", type=int, default=1)
    p.add_argument("--output", required=True)
    p.add_argument("--turns")
    a = p.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(120)
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(tmp, a.port_file)
    with open(a.output, "w") as out:
        turns_file = open(a.turns, "w") if a.turns else None
        for _ in range(a.sessions):
            client, _ = listener.accept()
            result, turns = relay(client, a.upstream)
            # The turns first: whoever waits for a session's line in --output finds its turns written.
            if turns_file:
                turns_file.write(turns + "\n")
                turns_file.flush()
            out.write(json.dumps(result) + "\n")
            out.flush()
        if turns_file:
            turns_file.close()


if __name__ == "__main__":
    main()
