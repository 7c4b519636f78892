#pragma once

#include <sim/Modules.h>

namespace Vonari {

// cfgmgr32.dll as a Windows with device notifications has it. The USB code looks its functions
// up once per process, so every test that starts a USB host calls this first: whichever such
// test runs first, the host then finds the notifications. The machine's reset after each test
// removes the module again.
inline void installConfigManager(sim::ModulePlace place = sim::ModulePlace::Loaded)
{
    sim::setModule(u"cfgmgr32.dll", place,
                   {"CM_Register_Notification", "CM_Unregister_Notification"});
}

} // namespace Vonari
