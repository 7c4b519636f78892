#pragma once

#include "app/LineReader.h"
#include "app/ServerOutput.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class DebugStore;
class QLocalServer;
class QLocalSocket;
class RelaunchClock;

// The tray's owner of the server process and of the tray's end of the line protocol: it listens
// on the local socket the server connects to, starts the server from the tray's folder, turns
// the server's lines into signals, writes the tray's commands, copies the server's standard
// error, feeds its trace lines on standard output to the debug store, relaunches a server that
// failed, and stops it on request and at exit. GUI thread only.
class EngineHost : public QObject
{
    Q_OBJECT

public:
    // The server's arguments for the local socket's name.
    using ArgsBuilder = std::function<QStringList(const QString& ipcName)>;

    // The server from the tray's own folder, on the real clock.
    EngineHost();
    // The server from the given folder; the clock times the relaunch rule.
    EngineHost(QString programFolder, RelaunchClock& clock);
    ~EngineHost() override;

    // The server program in that folder.
    static QString programIn(const QString& folder);

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Not owned; may be null.
    void setDebugStore(DebugStore* store) { m_debugStore = store; }
    void setArgsBuilder(ArgsBuilder builder) { m_argsBuilder = std::move(builder); }

    // Listens and starts the server, waiting up to 5 s for it; nothing while one runs.
    void start();
    // Asks a running server to stop.
    void stop();
    // Starts the server, or, while one runs, stops it and starts it again once it has exited.
    void restart();
    // From now on a finished server reports quitReady; with no server running, at once.
    // The server is asked to stop; forced, it is also terminated at once, else after the stop's
    // limit; either way it is killed after the termination's, so that the quit always ends.
    void quit(bool force);
    bool isRunning() const;
    // The running server's exit is not relaunched and does not count among the failures in a
    // row: the user decides what starts the next one.
    void holdRelaunch() { m_relaunchHeld = true; }
    // One command line, without its line end; dropped while no server is connected.
    void send(const QString& line);
    // Handles the line as one read from the server; it is not trimmed.
    void feedLine(const QString& line);
    // Stops the server, asking first, then terminating, then killing, and removes the socket's
    // name; emits nothing. Also run by the destructor.
    void shutdown();

signals:
    void starting();
    void stopped();
    void quitReady();
    void started(QString ip, int port, QString hostname, QString kind, bool beaconSupported);
    void beaconIP(QString ip);
    void beaconSupportedChanged(bool supported);
    void portConflict(int port);
    void clientCountChanged(int count);
    void clientBacklight(int level);
    void clientWarmth(int warmth);
    void clientOrientation(bool portrait);
    void clientDebugBeam(QString content);
    void capNeeded();
    void capWaiting();
    void capGranted();
    void networkDone();
    void displayState(bool enabled, int w, int h, bool hidpi, bool mirror, int support, int scale,
                      bool standin, bool mirrorHeld, qulonglong requestID, bool settled);
    void usbState(int stage, int fault, bool remediable, QString message);

private:
    void onNewConnection();
    void readSocket();
    void handleLine(const QString& line);
    void readStdout();
    void routeOutput(const QList<ServerOutput::Line>& lines);
    void copyStderr();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    // After a failed start: the process goes, and the host reports itself stopped.
    void dropProcess();
    // Terminates a running server and kills it when it is still there after the termination's
    // limit.
    void terminateThenKill();

    const QString m_programFolder;
    RelaunchClock& m_clock;
    QProcess* m_process = nullptr;     // child; null when none
    QLocalServer* m_server = nullptr;  // child; null when none
    QPointer<QLocalSocket> m_socket;   // the one connected server, a child of m_server
    QString m_ipcName;                 // empty until the first start
    LineReader m_socketLines;          // of m_socket
    std::optional<qint64> m_runStartMs; // on m_clock, at the latest start
    ServerOutput m_stdout;
    DebugStore* m_debugStore = nullptr;
    ArgsBuilder m_argsBuilder;
    int32_t m_relaunchCount = 0; // abnormal exits in a row
    bool m_restartPending = false;
    bool m_relaunchHeld = false; // until the next start
    bool m_quitting = false; // never cleared
    // A polite quit's limit: a server that missed "STOP" or ignores it is then terminated.
    QTimer m_quitDeadline;
};
