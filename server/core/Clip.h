#pragma once

#include <QObject>
#include <QString>

namespace Vonari {

class IBuffer;
class RfbMessageWriter;

// Writes the PC's clipboard text to one client as ServerCutText. It belongs to that client's
// session thread: a text handed to onSend is written at once, between two updates.
class Clip : public QObject
{
    Q_OBJECT

public:
    Clip(IBuffer& out, RfbMessageWriter& writer, QObject* parent = nullptr);

signals:
    void onSend(QString text);

public slots:
    void whenSend(QString text);

private:
    IBuffer& out; // the link's; not owned
    RfbMessageWriter& writer;
};

} // namespace Vonari
