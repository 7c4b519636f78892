/*
 * Plays the controller for the tray menu's tests: its fields reach QML as properties, and its
 * invokable methods write their name and argument into a list. A test assigns fields directly and
 * then calls publish, because a plain C++ assignment to a MEMBER property sends no signal, while a
 * write from QML does. One changed signal serves all the properties, so publish makes every
 * binding on them read again. Sizes go to a list of their own, so a test can compare calls exactly
 * however often the menu asks for a size.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWindow>

namespace Vonari {

// What the tray menu reads of the controller, set freely by a test, and every call the menu
// makes, recorded in order. It answers for the debug store's export as well, so that one list
// shows the order of the logo's calls. Like the real popup, it sizes the styled window to the
// size the menu asks for.
class RecordingBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int state MEMBER state NOTIFY changed)
    Q_PROPERTY(int clients MEMBER clients NOTIFY changed)
    Q_PROPERTY(bool compatibilityMode MEMBER compatibilityMode NOTIFY changed)
    Q_PROPERTY(int backlight MEMBER backlight NOTIFY changed)
    Q_PROPERTY(int warmth MEMBER warmth NOTIFY changed)
    Q_PROPERTY(int hasWarmth MEMBER hasWarmth NOTIFY changed)
    Q_PROPERTY(QString realIP MEMBER realIP NOTIFY changed)
    Q_PROPERTY(int realPort MEMBER realPort NOTIFY changed)
    Q_PROPERTY(QString beaconHostname MEMBER beaconHostname NOTIFY changed)
    Q_PROPERTY(QString beaconKind MEMBER beaconKind NOTIFY changed)
    Q_PROPERTY(bool beaconSupported MEMBER beaconSupported NOTIFY changed)
    Q_PROPERTY(bool displayBusy MEMBER displayBusy NOTIFY changed)
    Q_PROPERTY(int displaySupport MEMBER displaySupport NOTIFY changed)
    Q_PROPERTY(bool displayPackaged MEMBER displayPackaged NOTIFY changed)
    Q_PROPERTY(bool displayStale MEMBER displayStale NOTIFY changed)
    Q_PROPERTY(bool displayInstalling MEMBER displayInstalling NOTIFY changed)
    Q_PROPERTY(bool displayRepairing MEMBER displayRepairing NOTIFY changed)
    Q_PROPERTY(bool mirrorMode MEMBER mirrorMode NOTIFY changed)
    Q_PROPERTY(int resEnable MEMBER resEnable NOTIFY changed)
    Q_PROPERTY(int preset MEMBER preset NOTIFY changed)
    Q_PROPERTY(int portrait MEMBER portrait NOTIFY changed)
    Q_PROPERTY(QVariantList zoomScales MEMBER zoomScales NOTIFY changed)
    Q_PROPERTY(int usbFault MEMBER usbFault NOTIFY changed)
    Q_PROPERTY(bool usbRemediable MEMBER usbRemediable NOTIFY changed)
    Q_PROPERTY(bool usbInstalling MEMBER usbInstalling NOTIFY changed)
    Q_PROPERTY(QString usbMessage MEMBER usbMessage NOTIFY changed)
    Q_PROPERTY(bool debugShow MEMBER debugShow NOTIFY changed)

public:
    using QObject::QObject;

    // Tells the menu that the fields the test set have changed.
    void publish() { emit changed(); }

    // With state 3 the menu reads Ready while clients is 0 and Connected once it is 1; a value it
    // doesn't know reads as Error.
    int state = 0;
    int clients = 0;
    bool compatibilityMode = false;
    int backlight = 50;
    int warmth = 50;
    int hasWarmth = 0;
    QString realIP;
    int realPort = 5901;
    QString beaconHostname;
    QString beaconKind;
    bool beaconSupported = true;
    bool displayBusy = false;
    // The tests use 0 for a display that can be changed, 1 for a driver to install, 4 for one to
    // restart, and 2 and 5 where the menu points to the system's settings.
    int displaySupport = 0;
    bool displayPackaged = true;
    bool displayStale = false;
    bool displayInstalling = false;
    bool displayRepairing = false;
    bool mirrorMode = true;
    int resEnable = 0;
    // Index of the chosen zoom tile, counted from 0. The menu writes it itself when a tile is
    // clicked.
    int preset = 1;
    int portrait = 0;
    // One percentage for each zoom tile, such as 100 or 125. While it is empty the menu shows four
    // tiles, or two in portrait.
    QVariantList zoomScales;
    int usbFault = 0;
    bool usbRemediable = false;
    bool usbInstalling = false;
    QString usbMessage;
    bool debugShow = false;

    QStringList calls;
    // The sizes the menu asked for, in order.
    QList<QSize> sizes;
    // A QPointer turns null when the window is destroyed, so sizeMenu then just records the size.
    QPointer<QWindow> styled;

    Q_INVOKABLE void styleMenu(QObject* window);
    Q_INVOKABLE void sizeMenu(int w, int h);
    Q_INVOKABLE void startServer() { calls << QStringLiteral("startServer"); }
    Q_INVOKABLE void stopServer() { calls << QStringLiteral("stopServer"); }
    Q_INVOKABLE void sendBacklight(int v) { calls << QStringLiteral("sendBacklight %1").arg(v); }
    Q_INVOKABLE void sendWarmth(int v) { calls << QStringLiteral("sendWarmth %1").arg(v); }
    Q_INVOKABLE void userSetMirrorMode(bool v);
    Q_INVOKABLE void installDisplayDriver() { calls << QStringLiteral("installDisplayDriver"); }
    Q_INVOKABLE void repairDisplayDriver() { calls << QStringLiteral("repairDisplayDriver"); }
    Q_INVOKABLE void openDisplaySettings() { calls << QStringLiteral("openDisplaySettings"); }
    Q_INVOKABLE void installUsbDriver() { calls << QStringLiteral("installUsbDriver"); }
    Q_INVOKABLE void hideMenu() { calls << QStringLiteral("hideMenu"); }
    Q_INVOKABLE void focusAdv() { calls << QStringLiteral("focusAdv"); }
    Q_INVOKABLE void quit() { calls << QStringLiteral("quit"); }
    Q_INVOKABLE void exportAllEvents() { calls << QStringLiteral("exportAllEvents"); }

signals:
    void changed();
};

} // namespace Vonari
