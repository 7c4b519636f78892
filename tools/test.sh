#!/usr/bin/env bash
# Builds everything (tests and benchmarks included); builds the fuzz tree and runs each fuzz
# target over its corpus for a bounded number of inputs; runs the tests; then builds the
# threaded layers' suites under the thread sanitizer and runs them, whose summary closes the
# output.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc)

# The suites of the layers that run threads run once, in a tree of their own built with the
# thread sanitizer (below): the same checks, and a race fails them too. The stand-ins' suite runs
# in both trees, because a few of its checks need the system's own allocator and fault handling,
# which the sanitizer replaces.
tsan_suites=(compat links usb core windows driver)
tsan_only=(links usb core windows driver)
# Line tables are all the debug information a failing test's trace needs, and build the tree
# faster than full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" \
  -DVONARI_SKIP_SUITES="$(IFS=';'; echo "${tsan_only[*]}")"
cmake --build "$build" -j "$jobs"

# Each run starts from the repository's corpus alone, with a fixed seed, and replays the same
# number of inputs however fast the machine is, so that every run replays and explores the same
# inputs: a finding fails the run the same way each time. A run that has not ended within the
# generous time-out fails too. Fresh seeds explore further by hand, in tools/fuzz.sh.
fuzz_build=${FUZZ_BUILD_DIR:-build-fuzz}
for source in fuzz/*Fuzzer.cpp; do
  target=$(basename "$source" .cpp)
  work=$fuzz_build/test-run/$target
  rm -rf "$work"
  FUZZ_BUILD_DIR=$fuzz_build FUZZ_WORK_DIR=$work bash tools/fuzz.sh "$target" 0 -runs=10000 -seed=1
done

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# A race the sanitizer reports makes its test exit non-zero, and so fails the run. Line tables
# are all the debug information its reports need, and with -O1 the tree builds faster than with
# the full optimisation, at little cost to the sanitizer's speed.
tsan_build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVONARI_SANITIZE=thread -DVONARI_BENCH=OFF
cmake --build "$tsan_build" -j "$jobs" --target "${tsan_suites[@]/%/_tests}"
ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" --timeout 300 \
  -L "^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
