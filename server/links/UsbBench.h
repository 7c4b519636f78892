#pragma once

namespace Vonari {

// Measures the cable's round-trip latency and bulk throughput with a connected tablet.
// 0 the bench ran, 1 no USB host, pipe or accessory, 2 no client session came.
int usbBench(int seconds, int frameKiB);

} // namespace Vonari
