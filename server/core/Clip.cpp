#include "core/Clip.h"

#include "core/RfbMessageWriter.h"

#include <string_view>

namespace Vonari {

Clip::Clip(IBuffer& link, RfbMessageWriter& messageWriter, QObject* parent)
    : QObject(parent), out(link), writer(messageWriter)
{
    // Direct, so that the text is written inside the task that sends it and never into the
    // middle of an update.
    connect(this, &Clip::onSend, this, &Clip::whenSend, Qt::DirectConnection);
}

void Clip::whenSend(QString text)
{
    const QByteArray utf8 = text.toUtf8();
    writer.writeServerCutText(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace Vonari
