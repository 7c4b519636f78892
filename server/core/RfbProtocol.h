#pragma once

#include "base/PixelFormat.h"
#include "core/ChangeDetector.h"
#include "core/Clip.h"
#include "core/FlowControl.h"
#include "core/FrameClock.h"
#include "core/IProtocol.h"
#include "core/JpegRectCache.h"
#include "core/UpdateMarkRect.h"
#include "encoders/Encoder.h"
#include "links/LaneSet.h"
#include "links/LinkStats.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {

class IBuffer;
class ILink;
class LaneServer;
class RfbInput;
class RfbSecurity;
class Server;

// RFB 3.8 with the system's extensions over one link; runs on its session's thread.
class RfbProtocol : public IProtocol
{
    Q_OBJECT

public:
    enum ProtocolState : int32_t {
        Connected = 0,
        VersionRead = 1,
        SecurityOffered = 2,
        SecurityAccepted = 3,
        Running = 4, // ServerInit sent
    };

    static constexpr int kHandshakeTimeoutMs = 30000;
    // How long a client has after ServerInit to send SetEncodings and an update request.
    static constexpr int kSetupTimeoutMs = 10000;
    // A client message this long or longer (8 MiB + 1) drops the link.
    static constexpr int64_t kOversizedMessageBytes = 8 * 1024 * 1024 + 1;
    // messageSize's answers besides a size.
    static constexpr int64_t kUnknownType = -1;
    static constexpr int64_t kSizeNeedsMoreBytes = -2;

    // clientClock times the handshake's and the setup's time-outs and paces the update marks;
    // the waits for the client's bytes in between are the link's own.
    RfbProtocol(ILink* link, Server* server, FramePump* pump,
                FrameClock& clientClock = FrameClock::steady(), QObject* parent = nullptr);
    ~RfbProtocol() override;

    // The whole connection, from greeting to disconnect.
    void run();
    // Releases the connection's resources on the session thread once run has returned.
    void teardown();

    void sendVideo(std::vector<Rect>& rects) override;

    bool handshake();
    bool waitForBytes(int64_t count, int32_t timeoutMs);
    void sendServerInit();

    // Waits for the client's SetEncodings and first update request, then runs the frame loop.
    void setupLoop();
    // Until the connection ends. push: updates go out whenever there is something to send,
    // not only on request.
    void frameLoop(bool push);
    // The fixed mode of a connection: the product's own client protocol, unless inverted.
    static bool pushMode();
    // True when an update may be sent now; false after a short wait for the link to drain.
    bool flowControl();
    const SendBudget& sendBudget() const { return flow.budget(); }
    // True when the pump handed over a frame newer than the one held; its damage and moves
    // are then the session's.
    bool fetchFrame();
    // Appends the rectangles of one update: the request area, or the damage inside it.
    void mergeDamage(std::vector<Rect>& update, bool incrementalUpdate);
    // Writes an idle mark as an update of its own, when one is due; true when it did.
    bool sendUpdateMarks(IBuffer& out);

    // Reads one whole client message, or skips one byte of an unknown type; never waits. False
    // when nothing could be consumed; minBytes then says how many bytes to wait for.
    bool readMessage();
    // The whole size of the message starting with type, from the bytes already received,
    // without consuming any; kSizeNeedsMoreBytes or kUnknownType otherwise.
    int64_t messageSize(uint8_t type, int64_t available);
    // Handles one complete message whose type byte has been consumed.
    void dispatch(uint8_t type);
    void onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height);
    void onSetPixelFormat(PixelFormat format);
    void onSetEncodings();
    void reportEncodings();
    void onPointerEvent();
    void onClientCutText();
    void onPanelRate();
    void offerLanes();

    // Message type 0, padding, then the number of rectangles that follow.
    static void writeUpdateHeader(IBuffer& out, uint16_t count);
    // Writes the pending cursor shape and pointer position that are asked for; returns how
    // many rectangles that was.
    int writePointerAndCursor(IBuffer& out, bool withCursor, bool withPointer);
    // The colour pass: area of source into out, which becomes source's size in the client
    // format, with every colour effect that is on.
    void convertPixels(const Image& source, Image& out, const Rect& area);
    // Posted by the server. force makes the shape count as new even when it is not.
    void sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                    int32_t hotY, uint64_t serial, bool force);
    void sendPointerPos(int32_t x, int32_t y);
    // Posted by the server; messages 252 and 253 of the product's own client protocol.
    void sendBacklight(uint8_t level);
    void sendWarmth(uint8_t level);
    // Posted by the server; the change goes out with the next update.
    void sendResolution(int32_t width, int32_t height);
    // Posted by the server: the PC's clipboard text, unless this client sent it.
    void sendClip(const QString& text);
    // Puts one payload per tile on the lanes, tagged with the update's serial; adds the bytes
    // that takes to bytes. False when the lanes would not take them.
    bool handOffLaneTiles(const std::vector<Rect>& tiles,
                          const std::vector<Encoder::TilePayload>& payloads, uint32_t tag,
                          int64_t& bytes);
    // Chooses the blocks an update's mark carries.
    void addUpdateMarks(UpdateMarkBlocks& blocks);
    void clearRequest() { updateRequested = false; }

signals:
    void clientSetupComplete();
    void clientBacklightReceived(int level);
    void clientWarmthReceived(int level);
    void clientOrientationReceived(bool isPortrait);
    void clientPanelRate(int hertz);

public:
    std::atomic<int32_t> protocolState{Connected};
    ILink* link = nullptr;      // null once the session drops the link
    ILink* ownedLink = nullptr; // the same link, released by the teardown
    Server* server = nullptr;
    std::unique_ptr<RfbInput> input;
    std::unique_ptr<Clip> clip; // only with clipboard synchronisation
    QByteArray cutBuffer;
    std::string lastClientText;
    bool pointerPending = false;
    uint16_t pendingX = 0;
    uint16_t pendingY = 0;
    uint16_t sentX = 0;
    uint16_t sentY = 0;
    double inputScale = -1.0;
    int32_t inputDesktop[2] = {0, 0};
    int32_t inputMapping[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::unique_ptr<RfbSecurity> security;
    int64_t minBytes = 1;
    JpegRectCache jpegCache;
    bool namedTiles = false;
    bool updateMarks = false;
    uint64_t cacheHits = 0;   // named tiles sent since the last report to the recorder
    uint64_t cacheMisses = 0;
    LaneSet lanes;
    uint64_t laneToken = 0;
    LaneServer* laneServer = nullptr; // where laneToken was registered
    uint32_t updateSerial = 0; // of the last update or mark message
    int32_t markCursor = 0;       // the next block a mark carries
    double markCarry = 0.0;       // fractional blocks the update marks still owe
    int64_t lastMarkTime = 0;     // clientClock ns of the last update's mark; 0 before it
    int32_t idleMarked = 0;       // blocks idle marks carried since the last update's mark
    int64_t lastIdleMarkTime = 0; // clientClock ns; 0 before the first idle mark
    Image auditModel;              // the damage audit's picture of what the client holds
    ChangeDetector auditDetector;

private:
    // Lists of one update that keep their storage from update to update.
    struct UpdateScratch
    {
        std::vector<Rect> work;      // the rectangles this update sends
        std::vector<Rect> carried;   // left for the next update
        std::vector<Rect> originals; // makeDisjoint's copy of the work list
        std::vector<Rect> owed;      // damage outside the request area, still owed
        std::vector<JpegRectLookup> lookups; // one per work rectangle with named tiles
        std::vector<Rect> tiles;
        std::vector<Encoder::TilePayload> payloads; // one per tile
        std::vector<LaneTile> laneTiles;
        Image matrixImage; // the source with the colour matrix applied
    };

    // Update steps, in the order sendVideo takes them.
    // False, the refresh still pending, while there is no capture to take its size from.
    bool applyFullRefresh(std::vector<Rect>& list);
    // Pending resolution change: true when its message ended the update.
    bool writeResolutionChange();
    // The work list: the encoder's pieces of the list, cut to the frame, made disjoint and
    // capped; false when nothing is left to send.
    bool composeWorkList(const std::vector<Rect>& list, Encoder& encoder);
    void clipToFrame(std::vector<Rect>& work);
    bool needsColourPass(const Encoder& encoder) const;
    // Tells the encoder about the held moves; their summed area.
    int64_t noteCopies(Encoder& encoder);
    void lookUpNamedTiles(const Image& source);
    // False when the encoder failed and the update is dropped.
    bool encodeTiles(Encoder& encoder, const Image& source, bool named);
    int writeCopies(IBuffer& out);
    // The work rectangles on the main link, each counted in written; false when the session
    // had to be dropped.
    bool writeRectangles(IBuffer& out, Encoder& encoder, const Image& source, bool named,
                         bool tiled, int& written);
    void finishUpdate(int64_t updateBytes, int64_t copiedArea, bool wholeFrameSent);
    // Damage becomes what this update left: the carried rectangles, and, unless it sent the
    // whole frame, what lies outside the request area.
    void resetDamage(bool wholeFrameSent);

    // The encoder whose model the marks check, with the framebuffer's blocks; null when no
    // mark can carry a block.
    Encoder* markEncoder() const;
    // Fills the first count entries with the blocks from markCursor on, which moves past them.
    void takeMarkBlocks(UpdateMarkBlocks& blocks, int32_t count, Encoder& encoder);

    // Frame loop steps. Reads every complete message that has arrived; false when the
    // connection ended.
    bool readWaitingMessages();
    bool fullFrameEncoder() const;
    // A cursor shape or a pointer position waits for the next update.
    bool pseudoRectsPending() const;
    // Writes the update of one turn; false when the connection ended.
    bool composeUpdate();
    // Waits a little for a new frame, or writes an idle mark instead.
    void idle();
    // Waits for the bytes the next client message needs; false when the connection ended.
    bool waitForClientBytes();
    // Sleeps until the client's bytes or other news for the session arrive, at most that long.
    void awaitClient(int milliseconds);

    bool linkUsable() const;
    // Gives the transport up for good; the loops end at their next check.
    void dropLink();
    // Makes the server's next cursor poll redraw and resend the cursor.
    void invalidateServerCursor();
    void onLanesOpened();
    void onOrientation();
    // Messages 253 and 254: one level the client reports for its panel.
    void onPanelLevel(const char* label, void (RfbProtocol::*received)(int));

    FrameClock& clientClock;
    FlowControl flow;
    UpdateScratch scratch;
    FrameHandOff handOff;  // what fetchFrame collects into, kept for its storage
    Region mergeRegion;    // mergeDamage's working copy of the damage
};

} // namespace Vonari
