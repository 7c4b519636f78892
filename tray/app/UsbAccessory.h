#pragma once

#include <QObject>
#include <QString>

namespace Vonari {

// The USB accessory as the server reports it, and the notice that tells how an installation of
// its driver went. Its signals are the controller's, which passes them on. GUI thread only.
class UsbAccessory : public QObject
{
    Q_OBJECT

public:
    explicit UsbAccessory(QObject* parent = nullptr);

    int stage() const { return m_stage; }
    int fault() const { return m_fault; }
    bool remediable() const { return m_remediable; }
    QString message() const { return m_message; }
    bool noticeShown() const { return m_noticeShown; }
    bool noticeFailed() const { return m_noticeFailed; }
    QString noticeCommand() const { return m_noticeCommand; }

    // Signals only a report that differs from the last one.
    void setState(int stage, int fault, bool remediable, const QString& message);
    // Shows the notice with the outcome of an installation, or updates it.
    void showNotice(bool failed, const QString& command);
    // The notice with a sample command, for previews.
    void stageNotice(bool failed);
    void dismissNotice();

signals:
    void stateChanged();
    void noticeChanged();
    // The menu gives way to the notice.
    void closeMenuWanted();

private:
    int m_stage = 0;
    int m_fault = 0;
    bool m_remediable = false;
    QString m_message;
    bool m_noticeShown = false;
    bool m_noticeFailed = false;
    QString m_noticeCommand;
};

} // namespace Vonari
