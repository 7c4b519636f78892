#include "support/NotificationAreaTests.h"

// The popup on a real X display, with the foreground answered from the display's input focus.
int main(int argc, char** argv)
{
    return Vonari::runNotificationAreaTests(argc, argv);
}
