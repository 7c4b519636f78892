#pragma once

#include <QString>

#include <d3d11.h>

#include <cstdint>

namespace Vonari {

// The scene-graph path the tray's windows are drawn on.
enum class GraphicsPath : int32_t {
    Default = 0, // Qt's default backend
    Warp = 1,    // the default backend rendering on Direct3D's software rasteriser
    Raster = 2,  // Qt Quick's software scene graph
};

// The best Direct3D 11 device the probe could bring up.
enum class GraphicsDevice : int32_t { Hardware = 0, Warp = 1, None = 2 };

// What the probe found on this PC and which path was chosen: one record for the process, filled
// once by probeGraphics and by chooseGraphics, then only read.
struct GraphicsProbe
{
    GraphicsDevice device = GraphicsDevice::None;
    GraphicsPath chosenPath = GraphicsPath::Default;
    uint32_t featureLevel = 0; // of the device that came up last; 0 when none did
    bool d3d11Present = false; // d3d11.dll with its D3D11CreateDevice
    bool hardwareOk = false;   // a hardware device at 11_0 or better
    bool warpOk = false;       // a WARP device at 11_0 or better, tried only without hardware
    bool composition = false;
    bool remoteSession = false;
    bool rhiPorted = false;
    QString adapters;      // the display adapters in use, ", " between them
    QString hardwareError; // why the hardware device failed; empty when it did not
    QString override;      // the switch or variable that forced the choice; empty when none did
    QString reason;        // one sentence on why this path was chosen
};

// Probes the first time, on the GUI thread, and hands out the record every time.
const GraphicsProbe& probeGraphics();

// Applies the path for a "--gfx=" mode (empty: auto) before the application object exists:
// probes, chooses, sets the scene-graph switches and logs the choice in category "gfx".
void chooseGraphics(const QString& mode);

// Whether windows may be see-through: composition is on and the path is not raster. Probes
// when nothing has yet.
bool graphicsAllowsTranslucency();
// Whether the design system may use its effects: the path is not raster. Never probes, so it
// is true before the choice.
bool graphicsAllowsEffects();

// The "graphics" and "screens" sections of the start-up's environment report.
void graphicsReport();
QString graphicsHelp();

// The names of the display adapters attached to the desktop, each once, in enumeration order.
QString listDisplayAdapters();
// The first scene-graph variable of the environment that is set and not empty, as name=value;
// empty when none is.
QString graphicsEnvironmentNote();

// Brings up a device of the driver type at 11_1 or 11_0 and lets it go at once; stores the
// level it came up at in the record. False with the reason in `error` when the call fails or
// the level is below 11_0.
bool tryD3D11Device(PFN_D3D11_CREATE_DEVICE create, D3D_DRIVER_TYPE driverType,
                    GraphicsProbe& record, QString& error);
// The SDK's name of a device-creation result, else its code in hexadecimal.
QString hresultName(HRESULT result);

QString graphicsPathLabel(GraphicsPath path);
QString graphicsDeviceLabel(GraphicsDevice device);

} // namespace Vonari
