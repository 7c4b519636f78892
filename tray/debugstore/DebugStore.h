#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

#include <vector>

// The model behind the Debug window: snapshots of the PC's screens ("DEBUG_EVENT:" lines), the
// stages of each display request ("DISPLAY_TRACE:" lines) and a small capture panel
// ("CAPTURE_INFO:" and "CAPTURE_SURFACE:" texts), with browsing through the snapshots, a copy of
// one of them and an export of everything. Held in memory only, the newest 500 events and at most
// 500 trace entries of 1 MiB together; a line too long to be one of the server's is refused. GUI
// thread only.
class DebugStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int eventIndex READ eventIndex NOTIFY changed)
    Q_PROPERTY(int eventCount READ eventCount NOTIFY changed)
    Q_PROPERTY(bool latestMode READ latestMode NOTIFY changed)
    Q_PROPERTY(QString timestamp READ timestamp NOTIFY changed)
    Q_PROPERTY(QString sourceFn READ sourceFn NOTIFY changed)
    Q_PROPERTY(int screenCount READ screenCount NOTIFY changed)
    Q_PROPERTY(QVariantList allScreenLines READ allScreenLines NOTIFY changed)
    Q_PROPERTY(QStringList curVScreenLines READ curVScreenLines NOTIFY changed)
    Q_PROPERTY(QStringList captureLines READ captureLines NOTIFY changed)
    Q_PROPERTY(QStringList displayTraceLines READ displayTraceLines NOTIFY changed)
    Q_PROPERTY(QVariantList screenIDs READ screenIDs NOTIFY changed)

public:
    struct Screen
    {
        uint id = 0;
        uint secondaryId = 0;
        uint type = 0; // 505 marks the virtual screen
        uint spareValue = 0;
        int width = 0;
        int height = 0;
        int widthPt = 0;
        int heightPt = 0;
        double scale = 0;
        double refreshHz = 0;
        int x = 0;
        int y = 0;
        QString identity;
        bool builtIn = false;
        bool mainScreen = false;
        bool spareFlag1 = false;
        bool spareFlag2 = false;
        bool hidpi = false;
        bool mirroring = false;
        uint mirrorOf = 0; // 0: itself
        QString foundBy;
    };

    struct Event
    {
        qint64 timestamp = 0; // milliseconds since 1970-01-01 00:00 UTC
        QString sourceFn;
        std::vector<Screen> screens; // by id
        uint captureId = 0;          // 0: none
    };

    explicit DebugStore(QObject* parent = nullptr);

    const std::vector<Event>& events() const { return m_events; }
    // Every kept trace entry, oldest first.
    const QStringList& trace() const { return m_trace; }

    int eventIndex() const { return m_eventIndex; }
    int eventCount() const { return int(m_events.size()); }
    bool latestMode() const { return m_latestMode; }
    QString timestamp() const;
    QString sourceFn() const;
    int screenCount() const;
    QVariantList allScreenLines() const;
    QStringList curVScreenLines() const;
    QStringList captureLines() const;
    QStringList displayTraceLines() const;
    QVariantList screenIDs() const;

    static QStringList screenLines(const Screen& screen, uint captureId);
    static QStringList virtualScreenLines(const Event& event);
    // Holds the capture panel as it is now, whichever event it is given.
    QStringList eventLines(const Event& event, int index, int count) const;

signals:
    void changed();
    // The debug window asks to capture another display.
    void captureRequested(uint displayID);

public slots:
    // A whole "DEBUG_EVENT:" line.
    void recordFromLine(const QString& line);
    // A whole "DISPLAY_TRACE:" line.
    void recordDisplayTrace(const QString& line);
    // The text after "CAPTURE_INFO:".
    void updateCaptureInfo(const QString& line);
    // The text after "CAPTURE_SURFACE:".
    void updateCaptureSurface(const QString& line);

public:
    Q_INVOKABLE void stepBack();
    Q_INVOKABLE void stepFwd();
    Q_INVOKABLE void goLatest();
    Q_INVOKABLE void copyEvent() const;
    Q_INVOKABLE void exportAllEvents();
    Q_INVOKABLE void requestCapture(uint displayID);

private:
    const Event* currentEvent() const;

    std::vector<Event> m_events;
    int m_eventIndex = -1;
    bool m_latestMode = true;
    QString m_captureLast;
    uint m_captureDisplay = 0;
    uint m_captureTarget = 0;
    QString m_captureStream;
    double m_captureScale = 0;
    quint64 m_captureFrames = 0;
    uint m_surfaceWidth = 0;
    uint m_surfaceHeight = 0;
    QStringList m_trace;
    qsizetype m_traceBytes = 0; // of m_trace's text
};
