#pragma once

#include <QColor>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <string_view>

class QObject;

namespace Vonari {

// The Windows build the machine reports; 0 for one that cannot be read.
void setBuild(uint32_t build);

// The desktop a design-system test runs on, set through the stand-ins in a registry of the
// test's own: the build, the applications' and the taskbar's scheme, the accent palette record,
// high contrast with the user's colours, composition and transparency effects. The window
// material and the build are read once a process, so a test sets its desktop before its first
// skin, in a process of its own. The registry is the test's own until the desktop goes.
class TestDesktop
{
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    void setBuild(uint32_t build) { Vonari::setBuild(build); }
    void setAppsLight(bool light);
    void setTaskbarLight(bool light);
    // The "AccentPalette" value as stored: four bytes a colour, red, green, blue and one unused.
    void setAccentBytes(std::string_view bytes);
    void setAccentPalette(const QList<QColor>& colours) { setAccentBytes(accentRecord(colours)); }
    // The compositor's accent colour, opaque.
    void setSystemAccent(const QColor& accent);
    // The user's colours as the system keeps them; an invalid colour leaves that one as it is.
    struct SystemColours
    {
        QColor window = {};       // window and page backgrounds
        QColor text = {};         // text on them, and edges
        QColor disabledText = {};
        QColor buttonFace = {};
        QColor selection = {};
        QColor selectionText = {};
    };
    // High contrast on, with those colours; again to change them while it stays on.
    void setHighContrast(const SystemColours& colours);
    void setComposition(bool on);
    void setTransparency(bool on);

    static std::string accentRecord(const QList<QColor>& colours);
    // What the platform delivers to each object after a theme setting changed.
    static void sendThemeChange(QObject* receiver);

private:
    QTemporaryDir m_root;
    std::string m_earlierRoot;
};

} // namespace Vonari
