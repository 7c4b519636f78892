#include "host/ProcessPlatform.h"

#include <sys/resource.h>

#include <cstdlib>
#include <unistd.h>

namespace Vonari {

namespace {

// A moderate raise, as far above normal as the desktop's "above normal" class.
constexpr int kAboveNormalNice = -5;

} // namespace

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

void neutraliseOpenSslConfiguration()
{
    unsetenv("OPENSSL_CONF");
    setenv("OPENSSL_security_level", "0", 1);
}

bool raiseProcessPriority()
{
    return setpriority(PRIO_PROCESS, 0, kAboveNormalNice) == 0;
}

} // namespace Vonari
