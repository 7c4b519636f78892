#!/usr/bin/env bash
# Builds the server and runs it serving its synthetic test pattern to any RFB client.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVONARI_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target VonariServer
echo "Serving the test pattern on port 5901: point an RFB viewer at 127.0.0.1::5901. Ctrl+C stops."
exec "$build/server/VonariServer" -T 1584x1184 -p 5901 "$@"
