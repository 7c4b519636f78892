// Where the graphics DLLs lie for the loader: dxgi.dll and d3d11.dll in the system folder, so
// that a test can take either away (sim::removeModule) and see the program do without it.

#include "Exports.h"

#include <d3d11.h>
#include <dxgi.h>

namespace {

const compat::ModuleExports dxgi(u"dxgi.dll", sim::ModulePlace::SystemFolder,
                                 {
                                     {"CreateDXGIFactory1", compat::exported(&CreateDXGIFactory1)},
                                 });

const compat::ModuleExports d3d11(u"d3d11.dll", sim::ModulePlace::SystemFolder,
                                  {
                                      {"D3D11CreateDevice", compat::exported(&D3D11CreateDevice)},
                                  });

} // namespace
