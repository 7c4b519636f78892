#pragma once

#include <QObject>
#include <QString>

namespace Vonari {

// Announces the running server on the local network so that the tablet finds it without an
// address being typed. Lives on the main thread.
class Beacon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(QString hostname READ hostname CONSTANT)
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(bool supported READ supported NOTIFY supportedChanged)

public:
    // port: the RFB port to announce.
    explicit Beacon(int port, QObject* parent = nullptr);
    ~Beacon() override;

    void start();
    void stop();
    void broadcast();

    // The LAN address last announced; may be empty.
    QString ip() const { return ip_; }
    QString hostname() const { return hostname_; }
    QString kind() const { return kind_; }
    // False after the beacon's port could not be bound.
    bool supported() const { return supported_; }

signals:
    void ipChanged(QString ip);
    void supportedChanged(bool supported);

private:
    int port_;
    QString hostname_;
    QString kind_;
    QString ip_;
    bool supported_ = true;
};

} // namespace Vonari
