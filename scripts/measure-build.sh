#!/usr/bin/env bash
# Measures a clean build the way CI meets it: a fresh clone in a temporary folder, configured,
# built and tested on two cores without the compiler cache. Prints the configure, build and suite
# times (wall, user and system), the machine's load before and after each step, the build folder's
# size and its largest parts, and the slowest build steps.
#
#   bash scripts/measure-build.sh              the checkout's HEAD (committed state only)
#   bash scripts/measure-build.sh REV          another revision of this checkout
#
# KORVO_MEASURE_CPUS (0,1) picks the cores, KORVO_MEASURE_KEEP=1 keeps the clone and prints where,
# KORVO_MEASURE_TESTS=0 skips the suite. The figures are only comparable on a quiet machine: the
# load is printed beside each so a loaded run can be told apart.
set -euo pipefail
source_repo="$(cd "$(dirname "$0")/.." && pwd)"
revision="${1:-HEAD}"
cpus="${KORVO_MEASURE_CPUS:-0,1}"
jobs="$(awk -F, '{ n = 0; for (i = 1; i <= NF; ++i) { if ($i ~ /-/) { split($i, r, "-"); n += r[2] - r[1] + 1 } else n++ } print n }' <<<"$cpus")"

work="$(mktemp -d "${TMPDIR:-/tmp}/korvo-measure.XXXXXX")"
if [ "${KORVO_MEASURE_KEEP:-0}" != "1" ]; then
  trap 'rm -rf "$work"' EXIT
fi
clone="$work/korvo"
git clone --quiet --no-hardlinks "$source_repo" "$clone"
git -C "$clone" checkout --quiet --detach "$(git -C "$source_repo" rev-parse "$revision")"
cd "$clone"

export CCACHE_DISABLE=1
summary=()
load() { cut -d' ' -f1-3 /proc/loadavg; }
# step NAME COMMAND...: runs the command pinned to the cores, keeps its wall, user and system time.
step() {
  local name="$1"
  shift
  local before after times status=0
  before="$(load)"
  /usr/bin/time -f '%e %U %S' -o "$work/$name.time" taskset -c "$cpus" "$@" >"$work/$name.log" 2>&1 || status=$?
  after="$(load)"
  # A failed command's time file starts with a line saying so.
  read -r wall user sys < <(tail -1 "$work/$name.time") || true
  summary+=("$(printf '%-10s wall %8s s  user %8s s  sys %7s s  load before %s, after %s' \
    "$name" "$wall" "$user" "$sys" "$before" "$after")")
  if [ "$status" -ne 0 ]; then
    echo "measure: $name failed (exit $status); its output: $work/$name.log" >&2
    tail -40 "$work/$name.log" >&2
    trap - EXIT
    # A failed configure or build leaves nothing to measure; a failed suite still has its figures.
    [ "$name" = suite ] || exit "$status"
    failed="$name"
  fi
}
failed=

echo "measure: $(git log -1 --format='%h %s') on cores $cpus ($jobs jobs), $(nproc --all) cores in the machine"
step configure cmake --preset default
step build cmake --build --preset default -j "$jobs"
if [ "${KORVO_MEASURE_TESTS:-1}" != "0" ]; then
  step suite ctest --preset default -j "$jobs" --timeout 300
fi

# The report's pipelines end in head: the commands before it may see a closed pipe, which is no
# failure of the measurement.
set +e +o pipefail
build=build/default
mib() { du -sm "$@" 2>/dev/null | awk '{ s += $1 } END { printf "%d MiB", s }'; }
sum_files() { find "$build" -type f "$@" -printf '%s\n' | awk '{ s += $1 } END { printf "%d MiB", s / 1048576 }'; }

echo
printf '%s\n' "${summary[@]}"
# User plus system time is what the build costs whatever else runs (a loaded machine still adds a
# little); on as many idle cores as it had, the build's wall time is about that divided by their
# number. The suite waits on sockets and processes, so its own wall time is the figure for it.
awk -v jobs="$jobs" '{ cpu += $2 + $3 } END { printf "configure and build, user + sys: %d s; on %d idle cores about %d min %d s\n", cpu, jobs, cpu / jobs / 60, (cpu / jobs) % 60 }' \
  < <(for name in configure build; do [ -f "$work/$name.time" ] && tail -1 "$work/$name.time"; done)
if [ -f "$work/suite.log" ]; then
  grep -E 'tests passed|Total Test time' "$work/suite.log" || true
fi
echo
echo "build folder: $(mib "$build")"
echo "  precompiled headers: $(sum_files -name '*.gch') in $(find "$build" -name '*.gch' | wc -l) files"
echo "  objects (.o):        $(sum_files -name '*.o')"
echo "  split debug (.dwo):  $(sum_files -name '*.dwo')"
echo "  programs, modules:   $(find "$build" -type f -perm -u+x \( -name 'tests_*' -o -name 'korvo_*' -o -name 'Korvo' -o -name '*.so' \) \
  -printf '%s\n' | awk '{ s += $1 } END { printf "%d MiB", s / 1048576 }')"
echo "  largest folders:"
du -sm "$build"/* "$build"/CMakeFiles/* "$build"/tests/CMakeFiles/* 2>/dev/null | sort -rn | head -12 |
  awk '{ printf "    %6d MiB  %s\n", $1, $2 }' | sed "s|$build/||"
echo "  largest files:"
find "$build" -type f -printf '%s %P\n' | sort -rn | head -8 | awk '{ printf "    %6d MiB  %s\n", $1 / 1048576, $2 }'

# .ninja_log: start and end (ms) of every step of the last build; the slowest ones, and the time
# by kind of step.
echo
echo "slowest build steps (s):"
awk -F'\t' 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$build/.ninja_log" | sort -rn | head -15
echo "build time by kind of step (s, summed over steps):"
awk -F'\t' 'NR > 1 {
    t = ($2 - $1) / 1000; out = $4
    if (out ~ /\.gch$/) kind = "precompiled headers"
    else if (out ~ /unity_[0-9]+_cxx\.cxx\.o$/) kind = "unity batches"
    else if (out ~ /mocs_compilation/) kind = "moc batches"
    else if (out ~ /\.o$/) kind = "single objects"
    else if (out ~ /\.a$/) kind = "archives"
    else if (out ~ /(tests_|korvo_|Korvo|\.so)[^\/]*$/) kind = "links"
    else kind = "other (moc, rcc, scans)"
    s[kind] += t
  } END { for (k in s) printf "%8.1f  %s\n", s[k], k }' "$build/.ninja_log" | sort -rn
echo "compile time by target (s):"
awk -F'\t' 'NR > 1 && $4 ~ /CMakeFiles\/[^\/]+\.dir\// {
    match($4, /CMakeFiles\/[^\/]+\.dir\//); t = substr($4, RSTART + 11, RLENGTH - 16)
    s[t] += ($2 - $1) / 1000
  } END { for (k in s) printf "%8.1f  %s\n", s[k], k }' "$build/.ninja_log" | sort -rn | head -15

if [ "${KORVO_MEASURE_KEEP:-0}" = "1" ] || [ -n "$failed" ]; then
  echo
  echo "clone kept in $clone"
fi
if [ -n "$failed" ]; then
  echo "measure: the $failed failed; its output is in $work/$failed.log" >&2
  exit 1
fi
