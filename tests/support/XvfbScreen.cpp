#include "support/XvfbScreen.h"

#include "support/HelperStop.h"

#include <QByteArray>
#include <QtGlobal>

namespace Vonari {

namespace {

// Set by the owner of the server, so that the processes it starts share it.
constexpr char kSharedDisplayVariable[] = "VONARI_TEST_DISPLAY";
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

} // namespace

XvfbScreen::XvfbScreen(const QStringList& screens)
{
    if (qEnvironmentVariableIsSet(kSharedDisplayVariable))
        return;
    // The server writes the display number it chose to the descriptor given: its output.
    QStringList arguments = {QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    for (qsizetype i = 0; i < screens.size(); ++i)
        arguments << QStringLiteral("-screen") << QString::number(i) << screens.at(i);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"), arguments);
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
    stopHelper(m_server, kStopMs);
}

} // namespace Vonari
