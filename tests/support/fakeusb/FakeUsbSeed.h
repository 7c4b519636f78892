#pragma once

// The bus of a program that runs with the real libusb linked, as a test seeds it: the program
// starts with the seed library (fakeusb_seed) loaded ahead of libusb through LD_PRELOAD, and
// with the variables below (SeededUsbVariables.h gives them for a test). Without them its bus is
// empty; a value the seed cannot read ends the program as the simulated machine ends one it
// cannot seed (sim::kRefusedSettingExitCode).

namespace Vonari {

// A libusb code (such as "-12", LIBUSB_ERROR_NOT_SUPPORTED): a tablet is on the bus, already in
// accessory mode as its app leaves it, and every open of it fails with that code, as on a PC
// where no driver Windows can route USB requests through is bound to its accessory interface.
inline constexpr char kFakeUsbRefusedOpensVariable[] = "VONARI_FAKEUSB_REFUSED_OPENS";

} // namespace Vonari
