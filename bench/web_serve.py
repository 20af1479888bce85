#!/usr/bin/env python3
"""What serving the station's page costs a board: quillet-cli --repeat --serve
on 4 simulated devices for a count of boards, its CPU time (user + system)
per board with no browser and with 10 event streams open (read as a browser
reads them). Usage: bench/web_serve.py BUILD_DIR [BOARDS]."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
boards = int(sys.argv[2]) if len(sys.argv) > 2 else 60
cli = os.path.join(build, "cli", "quillet-cli")
devsim = os.path.join(build, "sim", "quillet-devsim")


def run(streams):
    root = tempfile.mkdtemp(prefix="quillet-webbench-")
    env = dict(os.environ, QUILLET_PORT_DIR=root + "/ports", XDG_DATA_HOME=root + "/data")
    image = root + "/app.cry"
    subprocess.run([devsim, "--make-image", "app", image, "--size", "24000"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    devices = []
    for i in range(4):
        devices.append(subprocess.Popen([devsim, "--image", image, "--publish", "s%d" % i, "--repeat",
                                         "--baud", "921600", "--power-on-delay", "200"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    while not all(os.path.lexists(root + "/ports/s%d" % i) for i in range(4)):
        time.sleep(0.05)
    err = open(root + "/err", "w+")
    args = [cli, "--file", image, "--repeat", "--count", str(boards), "--baud", "921600",
            "--db", root + "/r.sqlite", "--serve", "127.0.0.1:0"]
    for i in range(4):
        args += ["--port", "s%d" % i]
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=err)
    port = None
    while port is None:
        err.seek(0)
        m = re.search(r"page is at http://127.0.0.1:(\d+)/", err.read())
        port = int(m.group(1)) if m else None
        time.sleep(0.02)
    events = [0]

    def reader():
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n")
            while True:
                data = s.recv(65536)
                if not data:
                    return
                events[0] += data.count(b"event: station")
        except OSError:
            return

    for _ in range(streams):
        threading.Thread(target=reader, daemon=True).start()
    start = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    for d in devices:
        d.terminate()
        d.wait()
    cpu = usage.ru_utime + usage.ru_stime
    return cpu, wall, events[0]


for streams in (0, 10):
    cpu, wall, events = run(streams)
    print("%2d event streams: %d boards in %.1f s, CPU %.3f s = %.1f ms a board, %d events read"
          % (streams, boards, wall, cpu, 1000 * cpu / boards, events))
