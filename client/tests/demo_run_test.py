#!/usr/bin/env python3
"""The demo run driver (client/demo_run.py) leaves no server running when it fails or is ended.

Stand-in programs take the place of the client and the peer; each records its process id.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import demo_run  # noqa: E402

# argv[1]: the file to write the process id to; argv[2]: whether to print the peer's line.
STAND_IN = """#!%s
import os, sys, time
with open(sys.argv[1], "w") as f:
    f.write(str(os.getpid()))
if sys.argv[2] == "listen":
    print("artifact-peer: listening on 127.0.0.1:1", flush=True)
    time.sleep(120)
""" % sys.executable


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child of ours that has ended but was not waited for is gone for this purpose.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except FileNotFoundError:
        return False


def children(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(child) for child in f.read().split()]
    return found


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class DemoRunDriver(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.content = os.path.join(self.dir, "content")
        os.makedirs(os.path.join(self.content, demo_run.DATA_VERSION))

    def tearDown(self):
        self.temp.cleanup()

    def program(self, name, pid_file, mode):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec %s %s %s %s\n" % (
                sys.executable, os.path.join(self.dir, name + ".py"), pid_file, mode))
        with open(path + ".py", "w") as f:
            f.write(STAND_IN)
        os.chmod(path, 0o755)
        return path

    def test_a_peer_that_never_listens_stops_the_content_server(self):
        peer = self.program("peer", os.path.join(self.dir, "peer.pid"), "quiet")
        run = demo_run.DemoRun("unused", peer, self.dir, self.content,
                               os.path.join(self.dir, "work"), echo=False)
        started = time.monotonic()
        with self.assertRaisesRegex(RuntimeError, "did not start listening"):
            with run:
                pass
        self.assertIsNotNone(run.server)
        self.assertIsNotNone(run.server.poll(), "the content server is still running")
        self.assertLess(time.monotonic() - started, 20, "the ended peer was waited for")

    def test_sigterm_stops_the_client_and_both_servers(self):
        peer_pid = os.path.join(self.dir, "peer.pid")
        client_pid = os.path.join(self.dir, "client.pid")
        peer = self.program("peer", peer_pid, "listen")
        client = self.program("client", client_pid, "listen")
        driver = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "..", "demo_run.py"), "--artifact", client,
             "--peer", peer, "--shipped", self.dir, "--content", self.content, "--work",
             os.path.join(self.dir, "work")], stdout=subprocess.DEVNULL)
        leftover = []
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(client_pid)
                                       and os.path.getsize(client_pid) > 0))
            # The content server, the peer and the client.
            pids = children(driver.pid)
            leftover += pids
            self.assertEqual(len(pids), 3, pids)
            driver.send_signal(signal.SIGTERM)
            self.assertEqual(driver.wait(30), 128 + signal.SIGTERM)
            for pid in pids:
                self.assertTrue(wait_until(lambda: not alive(pid), 15), "%d still runs" % pid)
        finally:
            if driver.poll() is None:
                driver.kill()
                driver.wait()
            for pid in leftover:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


if __name__ == "__main__":
    unittest.main()
