#!/usr/bin/env bash
# scripts/run as an operator uses it, on the win32 build given (ctest runs it in its build folder):
# the README's server recipe in two homes side by side, each with its own port, both answering
# getstatus and rcon and each ending on its own; a second run refused in a home that is in use; a
# fatal error and a crash ending the run with their message and a non-zero exit code, without a
# display and with the script's own virtual one; a relative home; the earlier run's log kept.
#   tests/scripts/run_test.sh BUILD
set -uo pipefail
build=$(cd "${1:?usage: tests/scripts/run_test.sh BUILD}" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
run=$top/scripts/run
query=$top/scripts/query
work=$build/run_test
mkdir -p "$work"
# the script's own prefixes and displays, not those of the test run around it
unset WINEPREFIX DISPLAY
export VRELL3_BUILD=$build
scale=${VRELL3_WAIT_SCALE:-3}

failures=0
pass() { echo "ok: $1"; }
fail() { # what, output file
  echo "FAILED: $1"
  [ -n "${2:-}" ] && tail -n 30 "$2" | sed 's/^/    /'
  failures=$((failures + 1))
}

# A run that must end by itself: its exit code (124 when it did not end in time).
ends() { # output home engine arguments...
  local out=$1 home=$2
  shift 2
  (cd "$work" && VRELL3_HOME=$home timeout $((40 * scale)) "$run" "$@" </dev/null >"$out" 2>&1)
}

# A UDP port nobody uses now on the loopback address.
free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# == the README's recipe, twice side by side (loopback only: the tests' rule)
servers=()
declare -A ports
for name in a b; do
  ports[$name]=$(free_port)
  (cd "$work" && VRELL3_HOME=$work/$name timeout $((100 * scale)) "$run" --test-game +set dedicated 1 +set net_ip 127.0.0.1 \
     +set net_port ${ports[$name]} +set rconPassword pass$name +map varooms </dev/null >"$work/$name.out" 2>&1) &
  servers+=($!)
done
for name in a b; do
  port=${ports[$name]}
  status=
  for _ in $(seq $((40 * scale))); do
    status=$("$query" --port $port --wait 1 getstatus 2>/dev/null) && break
    sleep 1
  done
  if grep -q '\\mapname\\varooms' <<<"$status" && grep -q '\\g_vagame\\1' <<<"$status"; then
    pass "server $name answers getstatus on port $port"
  else
    fail "server $name answers getstatus on port $port" "$work/$name.out"
  fi
done

ends "$work/busy.out" "$work/a" +set dedicated 1
rc=$?
if [ $rc = 1 ] && grep -q 'another scripts/run .* uses VRELL3_HOME' "$work/busy.out"; then
  pass "a second run in a home in use is refused"
else
  fail "a second run in a home in use is refused (exit code $rc)" "$work/busy.out"
fi

"$query" --port ${ports[a]} rcon passa status >"$work/rcon.out" 2>&1
if grep -q '^map: varooms' "$work/rcon.out"; then pass "rcon status"; else fail "rcon status" "$work/rcon.out"; fi

"$query" --port ${ports[a]} rcon passa quit >/dev/null 2>&1
wait "${servers[0]}"
rc=$?
[ $rc = 0 ] && pass "server a ends with its quit" || fail "server a ends with its quit (exit code $rc)" "$work/a.out"
sleep 2
if "$query" --port ${ports[b]} getinfo 2>/dev/null | grep -q '\\mapname\\varooms'; then
  pass "server b runs on after a ended"
else
  fail "server b runs on after a ended" "$work/b.out"
fi
sleep 1  # one rcon a sender every 500 ms
"$query" --port ${ports[b]} rcon passb quit >/dev/null 2>&1
wait "${servers[1]}"
rc=$?
[ $rc = 0 ] && pass "server b ends with its quit" || fail "server b ends with its quit (exit code $rc)" "$work/b.out"

# == fatal errors and crashes end the run (home b, given relative to the folder the script runs in)
check_end() { # what output expected-text
  local what=$1 out=$2 text=$3 rc=$4
  if [ "$rc" != 0 ] && [ "$rc" != 124 ] && grep -qF -- "$text" "$out"; then
    pass "$what ends the run (exit code $rc)"
  else
    fail "$what ends the run with \"$text\" (exit code $rc)" "$out"
  fi
}
ends "$work/fatal-ded.out" b +set dedicated 1 +set com_hunkMegs 100000
check_end "a dedicated server's fatal error" "$work/fatal-ded.out" "run: fatal error: Hunk data failed to allocate 100000 megs" $?
ends "$work/fatal-cl.out" b +set com_hunkMegs 100000
check_end "a fatal error on the script's own display" "$work/fatal-cl.out" "run: fatal error: Hunk data failed to allocate 100000 megs" $?
rm -f "$work/b/basev3/vm/vagame.vvm"
ends "$work/nogame.out" b +set dedicated 1 +map varooms
check_end "a server without its game module" "$work/nogame.out" "VM_Create on game failed: tried " $?
ends "$work/crash-ded.out" b +set dedicated 1 +set developer 1 +crash
check_end "a dedicated server's crash" "$work/crash-ded.out" "run: the engine crashed" $?
ends "$work/crash-cl.out" b +set developer 1 +crash
check_end "a crash on the script's own display" "$work/crash-cl.out" "run: the engine crashed" $?

# every run started its log afresh and kept the one before
if [ -f "$work/b/basev3/vconsole.log.1" ] && grep -q 'VM_Create on game failed' "$work/b/basev3/vconsole.log.2"; then
  pass "earlier runs' logs are kept"
else
  fail "earlier runs' logs are kept"
  ls -l "$work/b/basev3" | sed 's/^/    /'
fi

echo "$failures failed"
[ $failures = 0 ]
