#pragma once

#include "support/TestDesktop.h"

#include <QByteArray>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace Vonari {

class Skin;

// A page of the component library in a real window on the X display: a skin
// over the named definition ("mac" or "winui") on a desktop in the given
// scheme, published as "skin" to an engine with the glyph provider and the
// skin's file selector, under the Controls style that stands in for the
// language's (Basic for winui, Fusion for mac). The style and the graphics path
// are the process's: one page a process, made after chooseGraphics when a test
// picks one. A shell page's skin follows the taskbar's scheme, as the tray
// menu's does, with the applications in the other one.
class ComponentWindow {
public:
  ComponentWindow(const QString &language, bool light, bool shell = false);
  ~ComponentWindow();
  ComponentWindow(const ComponentWindow &) = delete;
  ComponentWindow &operator=(const ComponentWindow &) = delete;

  // Loads a window whose QML reads the library as a file of "/qml/" does, and
  // waits for its first frame; empty on success, else what went wrong with the
  // engine's warnings.
  QString load(const QByteArray &qml);
  // Publishes an object to the page's QML under the name; before load.
  void publish(const QString &name, QObject *object);
  Skin &skin() { return *m_skin; }
  // The page's engine, for windows that an object under test builds in it.
  QQmlApplicationEngine &engine() { return m_engine; }
  // The desktop under the skin: change it, then refresh the skin.
  TestDesktop &desktop() { return m_desktop; }
  QQuickWindow *window() const { return m_window; }
  // The object of that name in the window, or null.
  QQuickItem *item(const char *objectName) const;
  // The item of that name in the visual tree under the root, the root included,
  // or null: a view's delegates have no object parent, so only this finds them.
  static QQuickItem *visualItem(QQuickItem *root, const QString &objectName);
  // A window of that name that the page holds, or null.
  QQuickWindow *innerWindow(const char *objectName) const;
  // The window's next frame.
  QImage grab();
  // The next frame of any window, or a null image when it draws none in time.
  static QImage nextFrame(QQuickWindow *window);

private:
  TestDesktop m_desktop;
  std::unique_ptr<Skin> m_skin;
  QString m_warnings; // outlives the engine, which may warn while it goes
  QQmlApplicationEngine m_engine;
  QQuickWindow *m_window = nullptr;
};

} // namespace Vonari
