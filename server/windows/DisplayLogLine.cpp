/*
 * The constructor's muted choice is kept as the absence of text, so the destructor needs no flag.
 */
#include "windows/DisplayLogLine.h"

#include "windows/DisplayLog.h"

namespace Vonari {

DisplayLogLine::DisplayLogLine(const char* tag, bool muted)
    : tag_(tag)
{
    if (!muted)
        text_.emplace();
}

DisplayLogLine::~DisplayLogLine()
{
    if (text_)
        writeDisplayLog(tag_, text_->str());
}

} // namespace Vonari
