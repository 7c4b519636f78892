#include "support/NotificationAreaTests.h"

// The native helpers on a real X display: the icon in a notification area, the windows placed
// on the screens and their work areas.
int main(int argc, char** argv)
{
    return Vonari::runNotificationAreaTests(argc, argv);
}
