#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, address and undefined-behaviour sanitizers) if needed
# and runs one fuzz target for as long as asked, from its corpus in fuzz/corpus/<TARGET>/.
#
#   tools/fuzz.sh TARGET [SECONDS [LIBFUZZER_FLAG...]]      e.g. tools/fuzz.sh SessionFuzzer 600
#
# SECONDS 0 sets no time: the flags end the run (-runs=N replays N inputs, however long they
# take), and a run that has not ended after FUZZ_TIME_OUT seconds (default 3600) fails.
# New inputs go to a scratch corpus, never into the repository's; a finding (crash, leak,
# sanitizer report, hang) leaves its input under the scratch folder's artifacts/, is named on
# the last lines, and makes the script fail. FUZZ_BUILD_DIR (default build-fuzz) is the tree,
# FUZZ_WORK_DIR (default <tree>/fuzz-work/TARGET) the scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)); then
  targets=$(cd fuzz && ls -- *Fuzzer.cpp | sed 's/\.cpp$//' | tr '\n' ' ')
  echo "usage: tools/fuzz.sh TARGET [SECONDS [LIBFUZZER_FLAG...]]; targets: $targets" >&2
  exit 2
fi
target=$1
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "fuzz: SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
time_out=${FUZZ_TIME_OUT:-3600}

build=${FUZZ_BUILD_DIR:-build-fuzz}
work=${FUZZ_WORK_DIR:-$build/fuzz-work/$target}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DVONARI_FUZZ=ON -DBUILD_TESTING=OFF -DVONARI_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target "$target"

mkdir -p "$work/corpus" "$work/artifacts"
log=$work/last-run.log
if ((seconds > 0)); then
  length="for ${seconds}s"
  bounds=(-max_total_time="$seconds")
  # libFuzzer's own time ends the run; a time-out of 0 sets none.
  time_out=0
else
  length="within ${time_out}s"
  bounds=()
fi
echo "fuzz: $target $length${*:+ ($*)}, new inputs to $work/corpus"
# -close_fd_mask=2 silences the server's own lines on standard error; libFuzzer's and the
# sanitizers' reports go on. SessionFuzzer ends a hung input itself after 5 s; -timeout backs
# every target up. The lines for each new input stay in the log only.
quiet='^#[0-9]*\s*\(NEW\|REDUCE\)\|^\s*NEW_FUNC'
status=0
timeout --kill-after=10 "$time_out" \
  "$build/fuzz/$target" "${bounds[@]}" -timeout=10 -close_fd_mask=2 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "fuzz/corpus/$target" \
  2>&1 | tee "$log" | grep --line-buffered -v "$quiet" || status=${PIPESTATUS[0]}
if ((status == 124 || status == 137)); then
  echo "fuzz: $target did not finish within ${time_out}s; its log: $log" >&2
  exit 1
fi
if ((status != 0)); then
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  echo "fuzz: $target found a fault (exit $status); reproducer: ${reproducer:-see $log}" >&2
  echo "fuzz: replay it with: $build/fuzz/$target ${reproducer:-<input>}" >&2
  exit 1
fi
