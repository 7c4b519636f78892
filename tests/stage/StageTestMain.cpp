#include "support/WindowTests.h"

// The stage and the skin gallery on an X display of their own, with the widgets' application
// the controller's toast needs.
int main(int argc, char** argv)
{
    Vonari::WindowTestOptions options;
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}
