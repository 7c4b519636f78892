#pragma once

#include "core/SysInput.h"
#include "windows/PointerMapping.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace Vonari {

class Clock;
struct SpecialKey;

// The input injector of one client connection: keysyms become virtual keys or Unicode
// characters, framebuffer points absolute positions on the virtual desktop, and everything is
// injected with SendInput on the calling session thread. It keeps what it holds down (keys,
// modifiers, buttons) so that it can let go of it. With stickyKeys a modifier pressed and let
// go alone stays down for the next key. The desktop's metrics it maps onto are kept for a while
// on clock.
class WinInput final : public SysInput
{
public:
    WinInput(bool stickyKeys, Clock& clock);
    // Lets go of what the connection left pressed.
    ~WinInput() override;

    WinInput(const WinInput&) = delete;
    WinInput& operator=(const WinInput&) = delete;

    bool syncCapsLock() override;
    void key(uint32_t keysym, bool down) override;
    void unicode(uint32_t codePoint, bool down) override;
    void mouseMove(int32_t x, int32_t y) override;
    void mouseButton(int32_t button, bool down, int32_t x, int32_t y, int32_t clickCount) override;
    void wheel(int32_t amount, bool vertical, bool fine) override;
    bool releaseAll() override;
    // Says so on standard output when the scale changed.
    void setSimScale(double scale) override;
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

private:
    // Shift, Control, Alt, Windows: left and right share one.
    struct ModifierSlot
    {
        bool down = false;     // the client holds the key
        bool latched = false;  // sticky mode locked it
        bool used = false;     // another event came while it was down
        bool injected = false; // its key-down was sent and not yet its key-up
        uint16_t vk = 0;       // the variant injected
        bool extended = false;
    };

    struct HeldKey
    {
        uint16_t vk;
        bool extended;
    };

    ModifierSlot* slotOf(uint16_t vk);
    bool modifierHeld(const ModifierSlot& slot) const { return slot.down || slot.latched; }

    void specialKeyEvent(uint32_t keysym, const SpecialKey& special, bool down);
    void modifierEvent(ModifierSlot& slot, const SpecialKey& special, bool down);
    // Sends the modifier's key-down unless one is out already, and keeps which variant it was.
    void injectPress(ModifierSlot& slot, const SpecialKey& special);
    void characterPress(uint32_t keysym);
    void characterRelease(uint32_t keysym);
    std::optional<uint16_t> virtualKeyFor(uint32_t keysym,
                                          std::optional<uint32_t> codePoint) const;

    void markModifiersUsed();
    void releaseLatched();
    void sendKey(uint16_t vk, bool extended, bool up, const char* label);
    // False when the point cannot be mapped, and nothing is sent.
    bool sendPointer(int32_t x, int32_t y, uint32_t buttonFlags, const char* label);

    const bool sticky;
    std::array<ModifierSlot, 4> modifiers{};
    bool capsLock = false;
    // By keysym; ordered, so that they are let go of in one order every time.
    std::map<uint32_t, HeldKey> heldKeys;
    std::array<bool, 3> buttons{}; // left, middle, right
    double simScale = 1.0;
    PointerMapping mapping;
};

} // namespace Vonari
