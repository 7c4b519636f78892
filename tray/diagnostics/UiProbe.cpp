#include "diagnostics/UiProbe.h"

#include <QWindow>

#include <utility>

namespace Vonari::UiProbe {

namespace {

GeometryHook& geometryHook()
{
    static GeometryHook hook;
    return hook;
}

} // namespace

Plan parseOptions(const QStringList&)
{
    return {};
}

void run(const Plan&, const Hooks&)
{
}

void setGeometryHook(GeometryHook hook)
{
    geometryHook() = std::move(hook);
}

QRect geometryOf(QWindow* window)
{
    if (window == nullptr)
        return {};
    const QRect hooked = geometryHook() ? geometryHook()(window) : QRect();
    return hooked.isEmpty() ? window->geometry() : hooked;
}

QString help()
{
    return {};
}

} // namespace Vonari::UiProbe
