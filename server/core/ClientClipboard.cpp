#include "core/ClientClipboard.h"

#include "core/SessionHost.h"

#include <QCoreApplication>

namespace Vonari {

namespace {

// A client's text that begins so is a diagnostic for the tray, not clipboard text.
constexpr QLatin1String kBeamPrefix("VonariClientBEAM");

} // namespace

ClientClipboard::ClientClipboard(SessionHost* sessionHost, RfbMessageWriter& writer, IBuffer& out,
                                 bool synchronise)
    : host(sessionHost), sender(synchronise ? std::make_unique<Clip>(out, writer) : nullptr)
{
}

void ClientClipboard::takeClientText(const QByteArray& cutText)
{
    sessionThread.check("ClientClipboard");
    const QString text = QString::fromUtf8(cutText);

    if (text.startsWith(kBeamPrefix)) {
        const QString content = text.mid(kBeamPrefix.size()) + QStringLiteral("\nSERVER v")
                                + QCoreApplication::applicationVersion();
        if (host)
            host->clientSentDebugBeam(content);
        return;
    }
    // The only clipboard memory of the connection: it drops a repeat from the client and
    // keeps sendText from echoing the text back to it.
    std::string utf8 = text.toStdString();
    if (utf8 == lastClientText)
        return;
    lastClientText = std::move(utf8);
    if (host)
        host->clientCopiedText(text);
}

void ClientClipboard::sendText(const QString& text)
{
    sessionThread.check("ClientClipboard");
    if (!sender || text.toStdString() == lastClientText)
        return;
    emit sender->onSend(text);
}

} // namespace Vonari
