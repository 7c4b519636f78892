#pragma once

#include <QObject>
#include <QString>

namespace Vonari {

// Who holds the server's port and the notice that says so: finds the owner, ends it when the
// user asks and shows the notice, at once or when the menu is next opened. Its signals are the
// controller's, which passes them on. GUI thread only.
class PortConflict : public QObject
{
    Q_OBJECT

public:
    explicit PortConflict(QObject* parent = nullptr);

    bool hasConflict() const { return m_hasConflict; }
    QString processName() const { return m_processName; }
    QString processUser() const { return m_processUser; }
    bool isSameUser() const { return m_isSameUser; }
    bool isVonari() const { return m_isVonari; }
    int port() const { return m_port; }
    int pid() const { return m_pid; }
    bool killFailed() const { return m_killFailed; }
    bool killSuccess() const { return m_killSuccess; }
    QString killCommand() const { return m_killCommand; }
    bool loading() const { return m_loading; }
    bool shown() const { return m_shown; }

    // The server could not take `port`: finds who holds it; the facts stay "Unknown" when any
    // step fails.
    void inspect(int port);
    // Shows the notice, or, held, keeps it until the menu is next opened. A conflict the user
    // dismissed stays away until the menu opens or another conflict comes.
    void present(bool hold);
    // The notice with the facts given, for previews; the owner's id is a sample.
    void stage(const QString& processName, const QString& user, bool isVonari, bool sameUser,
               bool killFailed, int port, bool killSuccess);
    // The sample facts a setup preview shows on its port pages, and on the others none.
    void showPreviewFacts(bool portPage, bool loading);
    // The next of the sample owners a preview walks through.
    void nextPreviewOwner();
    // Ends the owner; a preview, staged facts, or a notice with no conflict, only claim success.
    // An owner that was never found is not ended: the server is asked to try the port again. Our
    // own server is asked to stop first and ended only when it is still there after the wait.
    void killOwner(bool pretend);
    // Forgets the facts; `loading` while the port is tried again.
    void reset(bool loading);
    void stopLoading();
    // Forgets the facts and the port, and takes the notice down.
    void clear();
    void dismiss();
    // A notice held until the menu opens comes up in its place.
    void noteMenuShown();

signals:
    void changed();
    void shownChanged();
    void reqRetryAfterPortConflict();
    // The menu gives way to the notice.
    void closeMenuWanted();

private:
    void show();
    // The conflict the user dismissed: the same port and owner again.
    bool isDismissed() const;
    void markOwnerNotFound();
    void killPortOwner();

    bool m_hasConflict = false;
    QString m_processName;
    QString m_processUser;
    bool m_isSameUser = false;
    bool m_isVonari = false;
    int m_port = 0;
    int m_pid = 0;
    bool m_killFailed = false;
    bool m_killSuccess = false;
    QString m_killCommand;
    bool m_loading = false;
    bool m_shown = false;
    bool m_holdUntilMenu = false;
    bool m_sample = false; // the facts are staged or a preview's, not a process's
    // The conflict last dismissed, kept until the menu opens or the conflict is cleared.
    bool m_dismissed = false;
    int m_dismissedPort = 0;
    int m_dismissedPid = 0;
    QString m_dismissedName;
    int m_previewOwner = 0;
};

} // namespace Vonari
