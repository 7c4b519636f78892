/*
 * Queries or sets process-wide state through the C runtime, Qt and Windows.
 */
#include "program/ProcessPlatform.h"

#include <QByteArray>
#include <QtGlobal>

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace Vonari {

bool standardInputIsTerminal()
{
    // Input redirected from a file or pipe gives zero, hence false.
    return _isatty(_fileno(stdin)) != 0;
}

void neutraliseOpenSslConfiguration()
{
    qunsetenv("OPENSSL_CONF");
    qputenv("OPENSSL_security_level", QByteArrayLiteral("0"));
}

bool raiseProcessPriority()
{
    return SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS) != FALSE;
}

} // namespace Vonari
