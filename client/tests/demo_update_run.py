#!/usr/bin/env python3
"""The demo's update run, checked line by line (ctest demo_update_run).

1. A fresh persistent folder: the version check, the script update, the bundle update, two
   assets by name and a command echoed by the game server, in order; exit 0.
2. The same folder again: nothing to download, the same assets and echo; exit 0.
3. A version map without the client's version: the start-up stops short of HotfixRunning and
   restarts after its back-off; exit 3 at the frame cap.
4. On the folder of case 2, a script list naming a digest that its script does not have: the
   script is not updated, its installed copy stays as it was; exit 3.
"""
import argparse
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import demo_run  # noqa: E402

SCRIPTS = ("Lua/Logic/DemoRoad.lua", "Lua/Logic/LuaArtifact.lua")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("demo_update_run: FAILED: " + what, flush=True)


def in_order(output, patterns, case):
    """Each pattern (a regular expression over one line) matches after the one before it."""
    at = 0
    found = []
    for pattern in patterns:
        match = re.compile(pattern, re.MULTILINE).search(output, at)
        check(match is not None, "%s: no line /%s/ after offset %d" % (case, pattern, at))
        if match is None:
            return found
        found.append(match)
        at = match.end()
    return found


def absent(output, pattern, case):
    check(re.search(pattern, output, re.MULTILINE) is None,
          "%s: a line matches /%s/" % (case, pattern))


def state_warnings():
    return [r"^\[Warning\] Initializing$", r"^\[Warning\] RMSInitializing$",
            r"^\[Warning\] LuaInitializing$"]


def assets_and_echo(peer_port):
    return [r"^demo: DemoGreeting = greeting from data version 1001$",
            r"^demo: DemoNotice = only on the content server$",
            r"^demo: connected to 127\.0\.0\.1:%d$" % peer_port,
            r"^artifact-peer: echoed 1_2 \(5 bytes\)$",
            r"^demo: command 1_2 echoed: hello$"]


def summary(state, error):
    return r"^artifact: frames \d+, state %s, start-up error: %s$" % (state, error)


def first_run(run, persistent):
    case = "first run"
    status, out = run.run_client(persistent)
    check(status == 0, "%s: exit status %d, not 0" % (case, status))
    patterns = state_warnings()
    patterns += [r"^\[Log\] Update Lua Complete: http://127\.0\.0\.1:\d+/1001/LuaScripts/%s\?"
                 % re.escape(script) for script in SCRIPTS]
    patterns += [r"Update All Lua Done !! Time = ", r"^\[Warning\] HotfixRunning$",
                 r"^demo: scripts v2 from data version 1001$",
                 r"^demo: bundle list checked \(first download: true\)$",
                 r"^demo: download needs (\d+) bytes$", r"^demo: progress \d+%$",
                 r"^demo: bundles updated$"]
    patterns += assets_and_echo(run.peer_port)
    patterns += [summary("HotfixRunning", "none")]
    found = in_order(out, patterns, case)
    needs = [m for m in found if m.re.pattern.startswith("^demo: download needs")]
    check(needs and int(needs[0].group(1)) > 0, "%s: the download size is not above 0" % case)


def second_run(run, persistent):
    case = "second run"
    status, out = run.run_client(persistent)
    check(status == 0, "%s: exit status %d, not 0" % (case, status))
    patterns = [r"Skip Exist Lua File: .*/%s$" % re.escape(script) for script in SCRIPTS]
    patterns += [r"^\[Warning\] HotfixRunning$",
                 r"^demo: bundle list checked \(first download: false\)$",
                 r"Not Need download!!$"]
    patterns += assets_and_echo(run.peer_port)
    patterns += [summary("HotfixRunning", "none")]
    in_order(out, patterns, case)
    absent(out, r"Update Lua Complete: ", case)
    absent(out, r"^demo: download needs ", case)


def without_client_version(options):
    case = "version map without 1.0.6"
    with demo_run.DemoRun(options.artifact, options.peer, options.shipped, options.content,
                          os.path.join(options.work, "no_version")) as run:
        with open(run.path("ResourcePath_ANDROID.dat"), "w") as f:
            f.write('[\n  {"ExeVer": "1.0.5", "DataVer": "1000"}\n]\n')
        # The start-up configuration is fetched from no data version's folder and retried for
        # 60 s of engine time (1800 frames) before the script update can fail.
        status, out = run.run_client(os.path.join(run.work, "persistent"), ["--frames", "2400"])
    check(status == 3, "%s: exit status %d, not 3" % (case, status))
    in_order(out, [r"GameVersionError$", r"restarting in 5 s$",
                   summary(r"(?!HotfixRunning)\w+", r"(?!none).+")], case)
    absent(out, r"\] HotfixRunning$", case)


def wrong_digest(run, persistent):
    case = "script list with a wrong digest"
    script = SCRIPTS[0]
    installed = os.path.join(persistent, script)
    with open(installed, "rb") as f:
        before = f.read()
    list_path = run.path("1001", "LuaScripts", "LuaScriptPathList.txt")
    with open(list_path) as f:
        lines = f.read().splitlines()
    new_digest = hashlib.md5(b"a script the server does not have").hexdigest().upper()
    with open(list_path, "w") as f:
        for line in lines:
            path, _, digest = line.partition("|")
            f.write("%s|%s\n" % (path, new_digest if path == script else digest))
    status, out = run.run_client(persistent)
    check(status == 3, "%s: exit status %d, not 3" % (case, status))
    in_order(out, [r"scripts not updated: .*%s" % re.escape(script), r"restarting in 5 s$",
                   summary(r"(?!HotfixRunning)\w+",
                           r"KRResource\.UpdateLuaScripts: scripts not updated: .*%s"
                           % re.escape(script))], case)
    absent(out, r"\] HotfixRunning$", case)
    with open(installed, "rb") as f:
        check(f.read() == before, "%s: the installed %s changed" % (case, script))


def main():
    demo_run.exit_on_terminate()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name in ("artifact", "peer", "shipped", "content", "work"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    with demo_run.DemoRun(options.artifact, options.peer, options.shipped, options.content,
                          os.path.join(options.work, "road")) as run:
        persistent = os.path.join(run.work, "persistent")
        first_run(run, persistent)
        second_run(run, persistent)
        without_client_version(options)
        wrong_digest(run, persistent)
    if failures:
        print("demo_update_run: %d check(s) failed" % len(failures), flush=True)
        return 1
    print("demo_update_run: every check passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
