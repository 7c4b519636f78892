// Explorer's IconStreams value, as the icon promotion reads and edits it: the input is the
// value. Every record's path must read back within its field; a value the promotion edits must
// keep the known shape, hold the program's record at most once more than before, and read as
// promoted afterwards.

#include "common/IconStreams.h"
#include "common/IconStreamsView.h"
#include "common/TrayLog.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace Vonari {
namespace {

const QString kProgram = QStringLiteral("C:\\Program Files\\Brevane Link\\Vonari.exe");

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkValue(const QByteArray& bytes)
{
    const IconStreamsView view = IconStreamsView::parse(bytes);
    for (uint32_t i = 0; i < view.count(); ++i)
        check(readRecordPath(view.record(i)).size() <= IconStreamsView::kPathUnits);
    const QByteArray edited = promoteIconStreamsRecord(bytes, kProgram);
    if (edited.isEmpty())
        return;
    const IconStreamsView after = IconStreamsView::parse(edited);
    check(!view.isEmpty() && !after.isEmpty());
    check(after.count() == view.count() || after.count() == view.count() + 1);
    check(iconStreamsPromoted(edited, kProgram));
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char program[] = "fuzz";
    char noFile[] = "--no-log-file";
    char* arguments[] = {program, noFile, nullptr};
    Vonari::TrayLog::init(2, arguments);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vonari::checkValue(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
