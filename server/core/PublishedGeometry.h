#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "core/InputGeometry.h"

#include <optional>

namespace Vonari {

class SysCapture;

// The captured display's input geometry as the capture plug-in last left it, for readers that
// must not wait behind the pump's capture lock, which a grab holds until the display's next
// frame. Its lock is taken last, under the capture lock or alone, and held only for the copy.
class PublishedGeometry
{
public:
    // The plug-in's geometry as it is now, or none without a plug-in. Under the capture lock.
    void publish(const SysCapture* plugin) EXCLUDES(mutex);
    // Any thread; none before a plug-in was published, and while there is none.
    std::optional<InputGeometry> latest() const EXCLUDES(mutex);

private:
    mutable Mutex mutex;
    std::optional<InputGeometry> geometry GUARDED_BY(mutex);
};

} // namespace Vonari
