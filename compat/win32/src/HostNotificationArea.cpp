// The host's notification area, as the X system tray protocol names it: the client that owns
// the tray selection draws its icons on a panel of its own, whose colour says how the taskbar
// is drawn.

#include "HostNotificationArea.h"

#include "XcbReply.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace compat {
namespace {

// Luma runs from 0 to 255, so the upper half counts as light: a mean of 127 is dark, 128 is light.
constexpr int kLightFromLuma = 128;

// Holds one connection for the length of one query. xcb_connect returns a connection object even
// when it fails, so a non-null handle only says that a connect was tried: usable() must also ask
// for the error, and a failed connection still has to be disconnected to free it.
struct Connection
{
    Connection()
    {
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != '\0')
            handle = xcb_connect(nullptr, &screenNumber);
    }
    ~Connection()
    {
        if (handle != nullptr)
            xcb_disconnect(handle);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return handle != nullptr && xcb_connection_has_error(handle) == 0; }

    // Asks only for an atom that exists already (the argument 1), so a query leaves no new names
    // on the server. XCB_ATOM_NONE means that no client has used the name, or that the request
    // failed.
    xcb_atom_t atom(const std::string& name) const
    {
        const auto reply = owned(xcb_intern_atom_reply(
            handle, xcb_intern_atom(handle, 1, uint16_t(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property) const
    {
        const auto reply = owned(xcb_get_property_reply(
            handle, xcb_get_property(handle, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A missing property answers with format 0, so absence and a wrong type both end here. The
        // request asked for one 32-bit unit, hence exactly 4 bytes.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    xcb_connection_t* handle = nullptr;
    int screenNumber = 0;
};

xcb_screen_t* screenOf(const Connection& x)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.handle));
    for (int i = 0; i < x.screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data : nullptr;
}

// The mean luma of a shown top-level window's pixels, read as 32-bit BGRX; none when they
// cannot be read.
std::optional<int> meanLuma(const Connection& x, xcb_window_t window)
{
    const auto attributes = owned(xcb_get_window_attributes_reply(
        x.handle, xcb_get_window_attributes(x.handle, window), nullptr));
    const auto geometry =
        owned(xcb_get_geometry_reply(x.handle, xcb_get_geometry(x.handle, window), nullptr));
    // The server refuses to read the pixels of a window that is not viewable, and an empty window
    // would make the mean divide by zero.
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
        || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    const auto image = owned(xcb_get_image_reply(
        x.handle,
        xcb_get_image(x.handle, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                      geometry->height, ~0u),
        nullptr));
    // Widened before multiplying: two 16-bit sizes can have a product beyond int.
    const size_t pixels = size_t(geometry->width) * geometry->height;
    // The length test keeps the loop inside the reply: pixels packed into 3 bytes fall short of 4
    // each and give none.
    if (!image || image->depth < 24 || size_t(xcb_get_image_data_length(image.get())) < pixels * 4)
        return std::nullopt;
    const uint8_t* bytes = xcb_get_image_data(image.get());
    uint64_t sum = 0;
    // The weights add up to 1000, so white stays 255; pure red gives 299 * 255 / 1000 = 76.
    for (size_t i = 0; i < pixels; ++i, bytes += 4)
        sum += (299u * bytes[2] + 587u * bytes[1] + 114u * bytes[0]) / 1000u;
    return int(sum / pixels);
}

} // namespace

// Goes from the tray selection to its owner window, from there to the owner's process id, and then
// to the first child of the root with that id whose pixels can be read. That window alone decides.
std::optional<bool> hostNotificationAreaLight()
{
    const Connection x;
    if (!x.usable())
        return std::nullopt;
    xcb_screen_t* screen = screenOf(x);
    const xcb_atom_t selection = x.atom("_NET_SYSTEM_TRAY_S" + std::to_string(x.screenNumber));
    const xcb_atom_t pid = x.atom("_NET_WM_PID");
    if (screen == nullptr || selection == XCB_ATOM_NONE || pid == XCB_ATOM_NONE)
        return std::nullopt;
    const auto owner = owned(xcb_get_selection_owner_reply(
        x.handle, xcb_get_selection_owner(x.handle, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    const std::optional<uint32_t> trayClient = x.cardinal(owner->owner, pid);
    if (!trayClient)
        return std::nullopt;
    // The selection's own window is seldom shown: the panel is the tray client's shown window.
    const auto tree = owned(
        xcb_query_tree_reply(x.handle, xcb_query_tree(x.handle, screen->root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // A window without the property gives an empty optional, which never equals the id held
        // here.
        if (x.cardinal(children[i], pid) != trayClient)
            continue;
        if (const std::optional<int> luma = meanLuma(x, children[i]))
            return *luma >= kLightFromLuma;
    }
    return std::nullopt;
}

} // namespace compat
