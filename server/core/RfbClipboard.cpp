#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/SessionHost.h"

#include <QCoreApplication>

namespace Vonari {

namespace {

// A client's text that begins so is a diagnostic for the tray, not clipboard text.
constexpr QLatin1String kBeamPrefix("VonariClientBEAM");

} // namespace

void RfbProtocol::onClientCutText(const QByteArray& cutText)
{
    const QString text = QString::fromUtf8(cutText);

    if (text.startsWith(kBeamPrefix)) {
        const QString content = text.mid(kBeamPrefix.size()) + QStringLiteral("\nSERVER v")
                                + QCoreApplication::applicationVersion();
        if (server)
            server->clientSentDebugBeam(content);
        return;
    }
    // The only clipboard memory of the connection: it drops a repeat from the client and
    // keeps sendClip from echoing the text back to it.
    std::string utf8 = text.toStdString();
    if (utf8 == lastClientText)
        return;
    lastClientText = std::move(utf8);
    if (server)
        server->clientCopiedText(text);
}

void RfbProtocol::sendClip(const QString& text)
{
    if (!options().clipboardSync || !clip || !link || text.toStdString() == lastClientText)
        return;
    emit clip->onSend(text);
}

} // namespace Vonari
