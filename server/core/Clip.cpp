#include "core/Clip.h"

#include "base/IBuffer.h"

namespace Vonari {

namespace {

constexpr uint8_t kServerCutText = 3;

} // namespace

Clip::Clip(IBuffer* linkBuffer, QObject* parent) : QObject(parent), writer(linkBuffer)
{
    // Direct, so that the text is written inside the task that sends it and never into the
    // middle of an update.
    connect(this, &Clip::onSend, this, &Clip::whenSend, Qt::DirectConnection);
}

void Clip::whenSend(QString text)
{
    const QByteArray utf8 = text.toUtf8();
    writer->put(kServerCutText).put(uint8_t(0)).put(uint16_t(0));
    writer->put(uint32_t(utf8.size()));
    writer->writeRawData(utf8.constData(), int(utf8.size()));
    writer->flush();
}

} // namespace Vonari
