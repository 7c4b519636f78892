#pragma once

#include "base/ThreadCheck.h"
#include "core/Clip.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace Vonari {

class IBuffer;
class RfbMessageWriter;
class SessionHost;

// The clipboard between the PC and one client: the client's text goes to the host, the PC's
// to the client, but never the client's own text back to it. Session thread only.
class ClientClipboard
{
public:
    // With synchronise, the PC's text is written to out; host may be null.
    ClientClipboard(SessionHost* host, RfbMessageWriter& writer, IBuffer& out, bool synchronise);

    // The client's ClientCutText, or a diagnostic for the tray that comes the same way.
    void takeClientText(const QByteArray& cutText);
    // The PC's text, unless synchronisation is off or the client sent that text itself.
    void sendText(const QString& text);
    // The session ends: nothing more is written.
    void close() { sender.reset(); }

    // Null without synchronisation, and once closed.
    const Clip* clip() const { return sender.get(); }

private:
    SessionHost* host;
    std::unique_ptr<Clip> sender;
    std::string lastClientText; // as UTF-8
    ThreadCheck sessionThread;
};

} // namespace Vonari
