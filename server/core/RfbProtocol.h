#pragma once

#include "base/Clock.h"
#include "base/PixelFormat.h"
#include "core/ClientClipboard.h"
#include "core/ClientDamage.h"
#include "core/ClientEncodings.h"
#include "core/FlowControl.h"
#include "core/IProtocol.h"
#include "core/LaneOffer.h"
#include "core/RfbCursor.h"
#include "core/RfbHandshake.h"
#include "core/RfbMessageHandler.h"
#include "core/RfbMessageReader.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionSettings.h"
#include "core/UpdateComposer.h"
#include "core/UpdateMarks.h"
#include "encoders/Encoder.h"
#include "links/LinkStats.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vonari {

class IBuffer;
class ILink;
class RfbInput;
class SessionHost;

// RFB 3.8 with the system's extensions over one link; runs on its session's thread.
class RfbProtocol : public IProtocol, private RfbMessageHandler
{
    Q_OBJECT

public:
    using ProtocolState = RfbHandshake::ProtocolState;
    using enum RfbHandshake::ProtocolState;

    static constexpr int kHandshakeTimeoutMs = RfbHandshake::kTimeoutMs;
    // How long a client has after ServerInit to send SetEncodings and an update request.
    static constexpr int kSetupTimeoutMs = 10000;

    // clientClock times the handshake's and the setup's time-outs, the waits for the client's
    // bytes within them, and paces the update marks. server may be null.
    RfbProtocol(std::unique_ptr<ILink> link, SessionHost* server, FramePump* pump,
                const SessionSettings& settings, Clock& clientClock,
                QObject* parent = nullptr);
    ~RfbProtocol() override;

    // The whole connection, from greeting to disconnect.
    void run();
    // Releases the connection's resources on the session thread once run has returned.
    void teardown();

    void sendVideo(std::vector<Rect>& rects) override;

    // The server's waiting room took the client through the handshake to ClientInit, legacy
    // as it found: run goes on from ServerInit. Before the session thread starts.
    void greeted(bool legacy) { greeting.securityAccepted(legacy); }
    // Any thread: how far the handshake has come.
    ProtocolState protocolStateNow() const { return greeting.state(); }

    bool hasEncoding(int32_t number) const override { return encodings.hasEncoding(number); }
    bool takesCursorShapes() const override { return encodings.takesCursorShapes(); }
    void sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                    int32_t hotY, uint64_t serial, bool force) override;
    void sendPointerPos(int32_t x, int32_t y) override;
    // Messages 252 and 253 of the product's own client protocol.
    void sendBacklight(uint8_t level) override;
    void sendWarmth(uint8_t level) override;
    void sendResolution(int32_t width, int32_t height) override;
    void sendClip(const QString& text) override;

private:
    // Greets the client and answers its ClientInit; false when the connection ends in it.
    bool handshake();
    // Reads one whole client message, or skips one byte of an unknown type; never waits. False
    // when nothing could be consumed, a message too long for the session among them: that one
    // drops the link.
    bool readMessage();
    void sendServerInit();
    // Waits for the client's SetEncodings and first update request, then runs the frame loop.
    void setupLoop();
    // Until the connection ends. push: updates go out whenever there is something to send,
    // not only on request.
    void frameLoop(bool push);
    // True when an update may be sent now; false after a short wait for the link to drain.
    bool flowControl();
    void clearRequest() { damage.clearRequest(); }
    // True when the pump handed over a frame newer than the one held; its damage and moves
    // are then the session's.
    bool fetchFrame();
    // Appends the rectangles of one update: the request area, or the damage inside it.
    void mergeDamage(std::vector<Rect>& update, bool incrementalUpdate);

    // The client's messages, as the reader hands them over.
    void onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height) override;
    void onSetPixelFormat(PixelFormat format) override;
    void onSetEncodings(std::span<const int32_t> list) override;
    void onPointerEvent(uint8_t mask, uint16_t x, uint16_t y) override;
    void onClientCutText(const QByteArray& cutText) override;
    void onPanelRate(uint8_t hertz) override;
    void offerLanes();

    // Update steps, in the order sendVideo takes them.
    // False, the refresh still pending, while there is no capture to take its size from.
    bool applyFullRefresh(std::vector<Rect>& list);
    // Pending resolution change: true when its message ended the update.
    bool writeResolutionChange();
    void finishUpdate(int64_t updateBytes, int64_t copiedArea, bool wholeFrameSent);

    // Frame loop steps. Reads every complete message that has arrived, up to a stop or the
    // link's end; false when the connection ended.
    bool readWaitingMessages();
    bool fullFrameEncoder() const;
    // A cursor shape or a pointer position waits for the next update.
    bool pseudoRectsPending() const;
    // Writes the update of one turn; false when the connection ended.
    bool composeUpdate();
    // Waits a little for a new frame, or writes an idle mark instead.
    void idle();
    // Writes an idle mark as an update of its own, when one is due; true when it did.
    bool sendUpdateMarks(IBuffer& out);
    // Waits for the bytes the next client message needs; false when the connection ended.
    bool waitForClientBytes();
    // Sleeps until the client's bytes or other news for the session arrive, at most that long.
    void awaitClient(int milliseconds);

    bool linkUsable() const;
    // Messages 252 and 253 may go out now.
    bool panelLevelsWanted() const;
    // Gives the transport up for good; the loops end at their next check.
    void dropLink();
    // Makes the server's next cursor poll redraw and resend the cursor.
    void invalidateServerCursor();
    // While the server forces an output size, the framebuffer this client was last given,
    // which its pointer positions are mapped from; none otherwise, and without a server.
    CaptureSize forcedOutputSize() const;
    void onKeyEvent(uint32_t keysym, bool down) override;
    void onLanesOpened(uint8_t opened) override;
    void onOrientation(bool portrait) override;
    void onBacklight(uint8_t level) override;
    void onWarmth(uint8_t level) override;
    // Messages 253 and 254: one level the client reports for its panel.
    void onPanelLevel(const char* label, uint8_t level, void (IProtocol::*received)(int));
    void onOversizedMessage(int64_t bytes) override;

    ILink* link = nullptr;            // null once the session drops the link
    std::unique_ptr<ILink> ownedLink; // the same link, released by the teardown
    SessionHost* const server;        // null for a session without a server
    const SessionSettings settings;
    std::unique_ptr<RfbInput> input;
    Clock& clientClock;
    RfbMessageReader reader;
    ClientClipboard clipboard;
    FlowControl flow;
    LaneOffer tileLanes;
    ClientDamage damage;
    UpdateComposer composer;
    RfbMessageWriter writer;
    UpdateMarks marks{clientClock, writer};
    ClientEncodings encodings;
    RfbHandshake greeting;
    RfbCursor cursor;
};

} // namespace Vonari
