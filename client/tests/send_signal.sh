#!/usr/bin/env bash
# Runs a command in the background and sends it a signal (ctest helper for run_client.cmake).
#   send_signal.sh SIGNAL OUTPUT READY QUITTING -- COMMAND...
# The signal goes once READY exists (empty: once OUTPUT holds the client's first line); with
# QUITTING, a second signal goes once that file exists. Prints "status=N" (N: the command's exit
# status, 128 + the signal when it was killed by one).
set -u
signal=$1 output=$2 ready=$3 quitting=$4
shift 5
set -m  # job control: the background command does not ignore SIGINT

wait_for() {  # a test of the condition, up to 60 s
  for _ in $(seq 1 600); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

"$@" >"$output" 2>&1 &
pid=$!
if [ -n "$ready" ]; then
  wait_for '[ -e "$ready" ]' || { echo "not ready"; kill -KILL "$pid"; exit 1; }
else
  wait_for 'grep -q "^artifact (" "$output"' || { echo "no first line"; kill -KILL "$pid"; exit 1; }
fi
kill -s "$signal" "$pid"
if [ -n "$quitting" ]; then
  wait_for '[ -e "$quitting" ]' || { echo "not quitting"; kill -KILL "$pid"; exit 1; }
  kill -s "$signal" "$pid"
fi
wait "$pid"
echo "status=$?"
