#!/usr/bin/env python3
"""The demo run: the client against a content server and a game server on loopback.

A copy of the built content tree is served by Python's http.server on 127.0.0.1 (a port of the
system's choosing, read from its first line); artifact-peer stands in for the game server (its
port read from its "listening on" line); the server list R/<data version>/ServerList.json that
names the peer is written into the copy; then the client runs with the copy as its content
root and debug mode on. The client's output and the peer's share one pipe, so their lines
keep the order in which they were written; every line is echoed to stdout as it comes and
kept for the caller.

As a command (scripts/run):
  demo_run.py --artifact A --peer P --shipped DIR --content DIR --work DIR [CLIENT_ARGS...]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

DATA_VERSION = "1001"
MARK = "\x00demo_run: drained"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                   "all_proxy")


def loopback_environment():
    env = dict(os.environ)
    for name in PROXY_VARIABLES:
        env.pop(name, None)
    env["NO_PROXY"] = env["no_proxy"] = "127.0.0.1"
    return env


class Output:
    """Lines read from one pipe by a thread of their own, echoed and kept."""

    def __init__(self, echo=True):
        self.read_end, self.write_end = os.pipe()
        self.lines = []
        self.marks = 0
        self.echo = echo
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        with os.fdopen(self.read_end, "r", encoding="utf-8", errors="replace") as stream:
            for line in stream:
                line = line.rstrip("\n")
                if line.startswith(MARK):
                    with self.changed:
                        self.marks += 1
                        self.changed.notify_all()
                    continue
                if self.echo:
                    print(line, flush=True)
                with self.changed:
                    self.lines.append(line)
                    self.changed.notify_all()

    def wait_for(self, pattern, seconds):
        """The first match of `pattern` in a line, waiting at most `seconds`; None if none."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for line in self.lines:
                    found = regex.search(line)
                    if found:
                        return found
                left = deadline - time.monotonic()
                if left <= 0 or not self.thread.is_alive():
                    return None
                self.changed.wait(left)

    def drain(self):
        """Waits until every line written to the pipe so far has been read."""
        with self.changed:
            expected = self.marks + 1
        os.write(self.write_end, (MARK + "\n").encode())
        with self.changed:
            self.changed.wait_for(lambda: self.marks >= expected, 30)

    def close(self):
        """Ends the pipe once every writer has gone, and waits for the last line."""
        os.close(self.write_end)
        self.thread.join(30)

    def text(self):
        with self.changed:
            return "\n".join(self.lines) + "\n"


class DemoRun:
    """One content tree copy with its two servers, for one or more client runs."""

    def __init__(self, artifact, peer, shipped, content, work, echo=True):
        self.artifact = artifact
        self.peer_program = peer
        self.shipped = shipped
        self.work = work
        self.echo = echo
        self.root = os.path.join(work, "content")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        shutil.copytree(content, self.root)
        self.server = None
        self.peer = None
        self.output = None
        self.content_port = None
        self.peer_port = None

    def path(self, *parts):
        """A path inside the served copy of the content tree."""
        return os.path.join(self.root, *parts)

    def start(self):
        self.output = Output(self.echo)
        env = loopback_environment()
        log_path = os.path.join(self.work, "content-server.log")
        with open(log_path, "w") as log:
            self.server = subprocess.Popen(
                [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                 "--directory", self.root], stdout=log, stderr=subprocess.STDOUT, env=env)
        self.content_port = self._server_port(log_path)
        self.peer = subprocess.Popen([self.peer_program], stdout=self.output.write_end,
                                     stderr=self.output.write_end, env=env)
        found = self._peer_listening(30)
        if not found:
            raise RuntimeError("artifact-peer did not start listening")
        self.peer_port = int(found.group(1))
        server_list = [{"Id": 1, "address": "127.0.0.1", "port": self.peer_port, "name": "Demo",
                        "state": 5}]
        with open(self.path(DATA_VERSION, "ServerList.json"), "w") as f:
            json.dump(server_list, f, indent=2)
        return self

    def _peer_listening(self, seconds):
        """The peer's "listening on" match; None once it has ended or `seconds` have passed."""
        pattern = r"^artifact-peer: listening on 127\.0\.0\.1:(\d+)$"
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.output.wait_for(pattern, 0.2)
            if found:
                return found
            if self.peer.poll() is not None:
                self.output.drain()
                return self.output.wait_for(pattern, 0)
        return None

    def _server_port(self, log_path):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open(log_path) as log:
                found = re.search(r" port (\d+) ", log.read())
            if found:
                return int(found.group(1))
            if self.server.poll() is not None:
                break
            time.sleep(0.05)
        with open(log_path) as log:
            raise RuntimeError("the content server did not start:\n" + log.read())

    def run_client(self, persistent, extra_args=(), timeout=240):
        """Runs the client once; returns (exit status, the output of this run)."""
        first = len(self.output.lines)
        os.makedirs(persistent, exist_ok=True)
        data = os.path.join(self.work, "data")
        os.makedirs(data, exist_ok=True)
        command = [self.artifact, "--persistent", persistent, "--shipped", self.shipped,
                   "--data", data, "--content", "http://127.0.0.1:%d/" % self.content_port,
                   "--frames", "1800", "--debug", *extra_args]
        status = subprocess.call(command, stdout=self.output.write_end,
                                 stderr=self.output.write_end, env=loopback_environment(),
                                 timeout=timeout)
        self.output.drain()
        with self.output.changed:
            lines = self.output.lines[first:]
        return status, "\n".join(lines) + "\n"

    def stop(self):
        for process in (self.peer, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.output:
            self.output.close()

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
        return False


def exit_on_terminate():
    """SIGTERM unwinds like SIGINT, so the servers started here are stopped on the way out."""
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def main():
    exit_on_terminate()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], allow_abbrev=False)
    for name in ("artifact", "peer", "shipped", "content", "work"):
        parser.add_argument("--" + name, required=True)
    options, client_args = parser.parse_known_args()
    with DemoRun(options.artifact, options.peer, options.shipped, options.content,
                 options.work) as run:
        status, _ = run.run_client(os.path.join(options.work, "persistent"), client_args,
                                   timeout=None)
    return status


if __name__ == "__main__":
    sys.exit(main())
