#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The debug window's store, as far as the server host feeds it: display events, display trace
// lines and the capture panel's two texts, kept as they came, the newest 500 of each list.
class DebugStore : public QObject
{
    Q_OBJECT

public:
    explicit DebugStore(QObject* parent = nullptr);

    const QStringList& events() const { return m_events; }
    const QStringList& trace() const { return m_trace; }
    const QString& captureInfo() const { return m_captureInfo; }
    const QString& captureSurface() const { return m_captureSurface; }

signals:
    // The debug window asks to capture another display.
    void captureRequested(unsigned display);

public slots:
    // A whole "DEBUG_EVENT:" line.
    void recordFromLine(const QString& line);
    // A whole "DISPLAY_TRACE:" line.
    void recordDisplayTrace(const QString& line);
    // The text after "CAPTURE_INFO:".
    void updateCaptureInfo(const QString& line);
    // The text after "CAPTURE_SURFACE:".
    void updateCaptureSurface(const QString& line);

private:
    QStringList m_events;
    QStringList m_trace;
    QString m_captureInfo;
    QString m_captureSurface;
};
