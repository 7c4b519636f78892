#pragma once

#include <QString>

#include <cstdint>

class QWindow;

namespace Vonari {

// Which material the tray's windows are drawn on: a system backdrop (Mica or Acrylic) behind a
// transparent page, or a solid surface the page paints itself. A request is resolved against
// what the system can and may do, once per request, and the answer is kept with its reason in
// words. The system's facts are read by the first resolve of the process and stand from then
// on. GUI thread only.
class Backdrop
{
public:
    enum Material : int { Vibrancy = 0, Mica = 1, Acrylic = 2, Solid = 3 };

    // The one record of the process.
    struct State
    {
        Material requested = Solid;
        Material resolved = Solid; // Solid too after the compositor refused the material
        int radius = 0;            // the page's corner radius given with the request
        uint32_t build = 0;
        bool composition = false;
        bool transparency = false; // the user allows transparency effects
        bool remote = false;
        bool highContrast = false;
        QString reason;
    };

    // Decides the material and records request, radius, answer and reason.
    static Material resolve(Material requested, int radius);
    // Resolves, and asks the compositor for the answer on the window: the material in force on
    // it. Solid, with no call to the compositor, without a window or a native handle.
    static Material apply(QWindow* window, Material requested, bool dark, int radius);
    // The record, after resolving the stored request when nothing has been resolved yet.
    static const State& current();
    // The "backdrop" section of the start-up diagnostics.
    static void report();

    static QString name(Material material);
    static bool isTranslucent(Material material);
    static State& state();
};

} // namespace Vonari
