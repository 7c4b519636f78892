#pragma once

#include <QObject>
#include <QString>

namespace Vonari {

class IBuffer;

// Writes the PC's clipboard text to one client as ServerCutText. It belongs to that client's
// session thread: a text handed to onSend is written at once, between two updates.
class Clip : public QObject
{
    Q_OBJECT

public:
    Clip(IBuffer* writer, QObject* parent = nullptr);

signals:
    void onSend(QString text);

public slots:
    void whenSend(QString text);

private:
    IBuffer* writer; // the link's; not owned
};

} // namespace Vonari
