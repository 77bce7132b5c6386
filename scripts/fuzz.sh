#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the "fuzz" preset: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, Qt asserts live) and runs each over its committed seed corpus, then
# fuzzes it for a short while. Without clang and libFuzzer it says so and succeeds.
#
#   bash scripts/fuzz.sh                  every target, KORVO_FUZZ_SECONDS (15) seconds each
#   bash scripts/fuzz.sh terminal 3600    one target for an hour
#
# Inputs the fuzzer finds go to build/fuzz/corpus/<target>/ (kept between runs, never into
# fuzz/corpus/); a crashing input is kept in build/fuzz/artifacts/<target>/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
only="${1:-}"
seconds="${2:-${KORVO_FUZZ_SECONDS:-15}}"

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
  echo "fuzz: clang++ with libFuzzer not found; the fuzz targets are skipped"
  exit 0
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/korvo-ccache}"
cmake --preset fuzz >/dev/null
# One compile per core: instrumented clang jobs are large, and a small machine has little memory.
cmake --build --preset fuzz -j "$(nproc)"

# Per input: long enough that a loaded machine stalling a process for a while is not a finding,
# short enough that a real hang ends the run. Per target: the time box, plus replaying the corpus
# and that per-input limit; past it the target is stopped and counted as failed.
per_input=60
per_target=$((seconds + 2 * per_input + 120))

# A target's own limits, after the common ones (the later flag wins). The decoder's are its bounds:
# no allocation past the coefficients one JPEG may keep (64 MiB, and the JPEG reader's chunk
# header), no input past a few times the second of work its scans may cost.
target_flags() {
  case "$1" in
    jpeg_decoding) echo "-malloc_limit_mb=65 -timeout=5" ;;
  esac
}

# run_target NAME: replays the target's corpus and fuzzes it for its time box, then says how it
# went; its exit status is the target's.
run_target() {
  local name="$1" target="build/fuzz/fuzz/$1_fuzz"
  local corpus="build/fuzz/corpus/$name" artifacts="build/fuzz/artifacts/$name" log="build/fuzz/$name.log"
  mkdir -p "$corpus" "$artifacts"
  # The first folder receives new inputs; the committed seeds are only read.
  local status=0
  timeout --kill-after=10 "$per_target" \
    "$target" -max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2048 $(target_flags "$name") \
    -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name ok ($(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#') runs in ${seconds}s)"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "fuzz: $name FAILED: still running after ${per_target}s; the whole output is in $log"
  else
    echo "fuzz: $name FAILED; the input is in $artifacts, the whole output in $log"
    grep -E "ERROR|SUMMARY|runtime error|Qt fatal|#[0-9]+ 0x" "$log" | head -30 || true
  fi
  return "$status"
}

# The targets run side by side, one per core: each is one process on one thread, and its time box
# is wall time, so on a small machine they would otherwise take a core's share each in turn.
failed=0
ran=0
running=0
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  if [ -n "$only" ] && [ "$name" != "$only" ]; then continue; fi
  ran=$((ran + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$ran" -eq 0 ]; then
  echo "fuzz: no target named \"$only\"" >&2
  exit 2
fi
exit "$failed"
