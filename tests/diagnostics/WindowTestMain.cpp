#include "support/WindowTests.h"

// The diagnostics' tests show real windows.
int main(int argc, char** argv)
{
    return Vonari::runWindowTests(argc, argv);
}
