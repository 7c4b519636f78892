#pragma once

#include <QObject>
#include <QString>

class QIODevice;
class QLocalServer;
class QLocalSocket;

namespace Vonari {

// Outcomes of a quit request, named by quitOutcomeName.
enum QuitOutcome : qint32 {
    QuitStopped = 0,
    QuitNoTray = 1,
    QuitNoAnswer = 2,
    QuitRefused = 3,
};
QString quitOutcomeName(qint32 outcome);

// Keeps a single copy of the tray running: the first copy listens on a fixed local socket name,
// a later one asks it to show itself and ends. The same socket carries a quit request and
// display actions from a second copy's command line. GUI thread only.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr char kSocketName[] = "BrevaneLinkTray";

    explicit InstanceGuard(QObject* parent = nullptr);
    // When it listens: closes the listening socket, which disconnects every client, and removes
    // the name.
    ~InstanceGuard() override;

    // True when this copy should go on running: it listens, or could not listen and runs
    // unguarded; false when it handed over to a running copy.
    bool claim();

    // The client side of "--quit": asks the running copy to quit and waits up to `timeoutMs`
    // for it to be gone.
    static qint32 requestQuit(int timeoutMs);
    // The client side of "--display-test=": true when the running copy acknowledged the action
    // within `replyTimeoutMs`.
    static bool sendDisplayAction(const QString& action, int replyTimeoutMs);

    // Serves every whole line `in` holds, writing replies to `out` (for a client, its socket
    // both times).
    void readLines(QIODevice& in, QIODevice& out);

signals:
    void showRequested();
    void quitRequested();
    void displayActionRequested(QString action);

private:
    void acceptClients();

    QLocalServer* m_server = nullptr; // child; null until claimed and after a failed listen
};

} // namespace Vonari
