#!/usr/bin/env bash
# Builds the server and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVONARI_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
if [[ ! -x "$build/server/VonariServer" ]]; then
  echo "VonariServer is not part of this build yet: the libraries built, there is nothing to serve."
  exit 0
fi
exec "$build/server/VonariServer" "$@"
