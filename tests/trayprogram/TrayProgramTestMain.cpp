#include "support/NotificationAreaTests.h"

// The tray program end to end, run as the user runs it, on an X display with a notification
// area, with the real server as its child.
int main(int argc, char** argv)
{
    return Vonari::runNotificationAreaTests(argc, argv);
}
