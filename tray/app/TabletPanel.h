#pragma once

#include <QObject>

#include <functional>

namespace Vonari {

// The tablet's panel as its client reports it (the backlight, and the warmth of a panel that has
// a warmth control) and the levels the user sends it. Its signals are the controller's, which
// passes them on. GUI thread only.
class TabletPanel : public QObject
{
    Q_OBJECT

public:
    // `serverRunning`: whether a server runs to take a level for the tablet.
    explicit TabletPanel(std::function<bool()> serverRunning, QObject* parent = nullptr);

    int backlight() const { return m_backlight; }
    int warmth() const { return m_warmth; }
    bool hasAmbrel() const { return m_hasAmbrel; }
    bool hasWarmth() const { return m_hasWarmth; }

    // The client's reports; levels are held to 0..100.
    void setBacklight(int v);
    void setWarmth(int v);
    void setHasAmbrel(bool v);
    void setHasWarmth(bool v);
    // The user's levels, stored as reports are and sent to the tablet as given.
    void sendBacklight(int v);
    void sendWarmth(int v);

signals:
    void backlightChanged();
    void warmthChanged();
    void hasAmbrelChanged();
    void hasWarmthChanged();
    void reqBacklight(int v);
    void reqWarmth(int v);

private:
    // Holds `v` to 0..100 and stores it in `stored`, with `changed` when it differs.
    void storeLevel(int& stored, int v, void (TabletPanel::*changed)());

    const std::function<bool()> m_serverRunning;
    int m_backlight = 50;
    int m_warmth = 0;
    bool m_hasAmbrel = false;
    bool m_hasWarmth = false;
};

} // namespace Vonari
