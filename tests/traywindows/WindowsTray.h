#pragma once

#include "support/HelperTray.h"

#include <gtest/gtest.h>

namespace Vonari {

// A controller with the real native helpers over a settings store of the test's own.
class WindowsTrayTest : public testing::Test
{
protected:
    HelperTray helper;
    Tray& tray = helper.tray();
};

} // namespace Vonari
