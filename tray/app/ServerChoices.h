#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Vonari {

class TraySettings;

// The server's settings as the tray shows and stores them, and the server's command line built
// from them. The getters read the store at each read. Its signals are the controller's, which
// passes them on. GUI thread only.
class ServerChoices : public QObject
{
    Q_OBJECT

public:
    explicit ServerChoices(TraySettings& settings, QObject* parent = nullptr);

    int port() const;
    int trellJPG() const;
    bool videoCodec() const;
    bool forceRichCursor() const;
    bool compatibilityMode() const;
    bool altBigText() const;
    bool serverSideCursor() const;
    bool crosshair() const;
    bool appleScale() const;
    bool grayscale() const;
    bool grayscaleRed() const;
    bool swapModifiers() const;
    bool clipboard() const;
    bool stickyKeys() const;
    bool fineScrolling() const;
    bool scrollInvertY() const;
    bool scrollInvertX() const;

    // The arguments given after "--engine", passed on to the server as they are.
    void setEngineExtras(const QStringList& extras) { m_engineExtras = extras; }
    // The server's command line, for a server that talks to the tray on the local socket
    // `ipcName`, in setup mode or not.
    QStringList arguments(const QString& ipcName, bool setupMode) const;
    // Stores the settings the Advanced window applies.
    void apply(int port, bool trellJPG, bool videoCodec, bool forceRichCursor, bool crosshair,
               bool compatibilityMode, bool serverSideCursor, bool grayscale, bool grayscaleRed,
               bool swapModifiers, bool clipboard, bool stickyKeys, bool fineScrolling,
               bool scrollInvertY, bool scrollInvertX, bool altBigText, bool appleScale);

signals:
    void settingsChanged();
    // The large-text style changed, and with it the virtual display wanted.
    void textStyleChanged();
    // A setting the server reads at its start changed.
    void restartWanted();

private:
    TraySettings& m_settings;
    QStringList m_engineExtras;
};

} // namespace Vonari
