#include "support/XvfbScreen.h"

#include <QByteArray>
#include <QtGlobal>

namespace Vonari {

namespace {

// Set by the owner of the server, so that the processes it starts share it.
constexpr char kSharedDisplayVariable[] = "VONARI_TEST_DISPLAY";
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

} // namespace

XvfbScreen::XvfbScreen()
{
    if (qEnvironmentVariableIsSet(kSharedDisplayVariable))
        return;
    // The server writes the display number it chose to the descriptor given: its output.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24")});
    if (!m_server.waitForStarted(kStartMs)) {
        m_failure = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(kStartMs)) {
            m_failure = QStringLiteral("Xvfb named no display");
            return;
        }
    }
    const QByteArray display = ':' + m_server.readLine().trimmed();
    qputenv("DISPLAY", display);
    qputenv(kSharedDisplayVariable, display);
}

XvfbScreen::~XvfbScreen()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(kStopMs)) {
        m_server.kill();
        m_server.waitForFinished(kStopMs);
    }
}

} // namespace Vonari
