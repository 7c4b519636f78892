#!/usr/bin/env bash
# Builds the server and runs it serving its synthetic test pattern to any RFB client. Arguments
# go on to the server after the script's own, so that a -p among them wins.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}
# Configured once; the build step configures again by itself when a CMakeLists.txt changes.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVONARI_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target VonariServer

# The port the server will take: its last -p or --port, as its command line reads them.
port=5901
arguments=("$@")
for ((i = 0; i < ${#arguments[@]}; i++)); do
  case ${arguments[i]} in
    -p | --port) ((i + 1 < ${#arguments[@]})) && port=${arguments[i + 1]} ;;
    --port=*) port=${arguments[i]#--port=} ;;
  esac
done
echo "Serving the test pattern on port $port: point an RFB viewer at 127.0.0.1::$port. Ctrl+C stops."
exec "$build/server/VonariServer" -T 1584x1184 -p 5901 "$@"
