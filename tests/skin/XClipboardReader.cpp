/*
 * Asks the owner of the X clipboard for its text over a connection of its own, separate from the
 * application's. It creates a window to receive the answer, requests the conversion to UTF-8,
 * waits for the notice and then reads the property in which the owner left the text. Failures
 * along the way give a null string.
 */
#include "XClipboardReader.h"

#include "support/WaitUntil.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vonari {

namespace {

// The length of a property read is counted in 32-bit words, so this allows 65536 x 4 = 262144
// bytes.
constexpr uint32_t kMostWords = 1 << 16;

struct ConnectionClose
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct ReplyFree
{
    void operator()(void* reply) const { std::free(reply); }
};

template <typename Reply>
using OwnedReply = std::unique_ptr<Reply, ReplyFree>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const OwnedReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

QString XClipboardReader::text()
{
    const std::unique_ptr<xcb_connection_t, ConnectionClose> owned(xcb_connect(nullptr, nullptr));
    xcb_connection_t* connection = owned.get();
    // xcb_connect returns an object even when it fails, and that too must be disconnected, which
    // the owning pointer does.
    if (xcb_connection_has_error(connection))
        return QString();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t requestor = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t target = atomNamed(connection, "VONARI_CLIPBOARD_READ");
    xcb_convert_selection(connection, requestor, atomNamed(connection, "CLIPBOARD"),
                          atomNamed(connection, "UTF8_STRING"), target, XCB_CURRENT_TIME);
    // Requests wait in a buffer until flushed, and polling for events does not send them.
    xcb_flush(connection);

    bool answered = false;
    bool stored = false;
    // Polls and never blocks, because the owner may be this very application, which can answer
    // only while its events are served.
    serveUntil([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const OwnedReply<xcb_generic_event_t> ownedEvent(event);
            // The top bit marks events sent by another client, as this notice is, and must be
            // masked off before comparing.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            answered = true;
            const auto* notice = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            // An owner that refuses, or a clipboard without one, answers with no property.
            stored = notice->property != XCB_ATOM_NONE;
        }
        return answered;
    });
    if (!stored)
        return QString();
    const OwnedReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, requestor, target, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         kMostWords),
        nullptr));
    if (!reply)
        return QString();
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

} // namespace Vonari
