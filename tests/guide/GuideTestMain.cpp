#include "support/NotificationAreaTests.h"

// The guide overlay on a real X display: over a recording controller, and over the real one
// with its icon in a notification area.
int main(int argc, char** argv)
{
    return Vonari::runNotificationAreaTests(argc, argv);
}
