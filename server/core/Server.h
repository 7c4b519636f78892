#pragma once

#include <QObject>

#include <atomic>

namespace Vonari {

// The streaming program's centre, on the main thread. Sessions touch it only through the
// members below, from their own threads, so each of these is atomic.
class Server : public QObject
{
    Q_OBJECT

public:
    explicit Server(QObject* parent = nullptr);

    // Scale the virtual cursor was last drawn at; -1.0 when none. A session sets -1.0 when its
    // client changed pixel format or encodings, so that the next cursor poll redraws the cursor
    // and sends it afresh.
    std::atomic<double> cursorScale{-1.0};
};

} // namespace Vonari
