#include "app/TrayLog.h"

// The tray program's entry point; for now it only opens the log.
int main(int argc, char** argv)
{
    Vonari::TrayLog::init(argc, argv);
    Vonari::TrayLog::flush();
    return 0;
}
