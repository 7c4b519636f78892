#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace Vonari {

class ILink;

// A source of new links that the server owns and asks for the next pending connection.
class ILinkListener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool listen(uint16_t port) = 0;
    virtual void close() = 0;
    virtual bool isListening() const = 0;
    virtual bool usesPort() const = 0;
    // The reason of the last failed listen.
    virtual QString errorString() const = 0;
    // The oldest link not yet taken, or null; the caller owns it.
    virtual ILink* nextPendingConnection() = 0;

signals:
    void newConnection();
};

} // namespace Vonari
