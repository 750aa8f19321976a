#!/usr/bin/env python3
"""Holds N keep-alive connections open to a server, each idle after one request.

usage: idle_clients.py PORT COUNT
Prints "ready N" once every connection has had its answer, then sleeps until killed.
"""
import resource
import socket
import sys
import time


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, count + 64)), hard))
    conns = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET /viewer.css HTTP/1.1\r\nHost: bench\r\n\r\n")
        conns.append(s)
    answered = 0
    for s in conns:
        s.settimeout(10)
        if s.recv(65536).startswith(b"HTTP/1.1 200"):
            answered += 1
    print(f"ready {answered}", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
