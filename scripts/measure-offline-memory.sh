#!/usr/bin/env bash
# The resident memory a minute after start with no network at all, against the machine as it is:
# runs the start-up benchmark's resident-memory figure twice, first as the machine is, then in a
# private network namespace (only a loopback that is down: no route anywhere) with an empty
# resolv.conf bound over the real one (no resolver). Each run prints the application's and the bare
# window's medians, their ratio and "tls_loaded" (1 when OpenSSL was mapped a minute after start).
#
#   bash scripts/measure-offline-memory.sh              a minute after start
#   bash scripts/measure-offline-memory.sh 20           20 s after start
#
# Needs root (unshare and a bind mount) and a built build/default/bench/korvo_startup_bench
# (KORVO_BUILD names another build folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVO_BUILD:-$root/build/default}"
bench="$build/bench/korvo_startup_bench"
after="${1:-60}"
if [ ! -x "$bench" ]; then
  echo "no $bench: build the korvo_startup_bench target first" >&2
  exit 1
fi
if [ "$(id -u)" != "0" ]; then
  echo "needs root: a private network namespace and a bind mount over /etc/resolv.conf" >&2
  exit 1
fi

run() {
  "$bench" --benchmark_filter='^BM_ResidentMemoryAfterStart/' --resident-after="$after" \
    --benchmark_counters_tabular=true 2>&1 | grep -v '^\*\*\*'
}

echo "== as the machine is (resolver: $(grep -m1 -s nameserver /etc/resolv.conf || echo none))"
run

echo "== no resolver, no network"
empty="$(mktemp)"
trap 'rm -f "$empty"' EXIT
export -f run
export bench after
unshare --mount --net bash -c "mount --bind '$empty' /etc/resolv.conf && run"
