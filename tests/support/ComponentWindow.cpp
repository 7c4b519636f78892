/*
 * Hosts one QML page under a chosen skin and takes pictures of it. The constructor sets up the
 * desktop scheme, the skin, the Controls style and the engine, in that order; load then creates
 * the window, styles and shows it, and waits for a first frame. Engine warnings gather in one
 * string from construction on, and load returns them, so a page that draws but warns does not
 * count as a success.
 */
#include "support/ComponentWindow.h"

#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "support/WaitUntil.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <memory>

namespace Vonari {

namespace {

constexpr int kFrameWaitMs = 10000;

// Any name other than winui gets the mac definition.
const SkinDefs::Definition &definitionNamed(const QString &language) {
  return language == QLatin1String("winui") ? SkinDefs::winui()
                                            : SkinDefs::mac();
}

} // namespace

ComponentWindow::ComponentWindow(const QString &language, bool light,
                                 bool shell) {
  // For a shell page the two schemes are set apart: light gives a light taskbar and dark
  // applications, so a skin that followed the wrong one would show it.
  m_desktop.setAppsLight(shell ? !light : light);
  if (shell)
    m_desktop.setTaskbarLight(light);
  m_skin = std::make_unique<Skin>(definitionNamed(language),
                                  shell ? Skin::Shell : Skin::App);
  // Qt Quick Controls takes its style when the controls are first loaded, so this has to come
  // before any page.
  QQuickStyle::setStyle(language == QLatin1String("winui")
                            ? QStringLiteral("Basic")
                            : QStringLiteral("Fusion"));
  // The engine only borrows the skin; m_skin keeps ownership.
  m_engine.rootContext()->setContextProperty(QStringLiteral("skin"),
                                             m_skin.get());
  Glyphs::install(&m_engine);
  Skin::installFileSelector(&m_engine, language);
  QObject::connect(&m_engine, &QQmlApplicationEngine::warnings, &m_engine,
                   [this](const QList<QQmlError> &warnings) {
                     for (const QQmlError &warning : warnings)
                       m_warnings += warning.toString() + u'\n';
                   });
}

// Defined here, where Skin is a complete type, as the unique_ptr needs to delete it; the header
// only declares it.
ComponentWindow::~ComponentWindow() = default;

QString ComponentWindow::load(const QByteArray &qml) {
  m_engine.loadData(qml, QUrl(QStringLiteral("qrc:/qml/ComponentPage.qml")));
  if (m_engine.rootObjects().isEmpty())
    return QStringLiteral("no window\n") + m_warnings;
  m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().first());
  if (m_window == nullptr)
    return QStringLiteral("the page is no window\n") + m_warnings;
  // Styled before it is shown, so that the first frame already has the skin's look.
  m_skin->styleWindow(m_window);
  m_window->show();
  if (grab().isNull())
    return QStringLiteral("the window drew no frame\n") + m_warnings;
  return m_warnings;
}

void ComponentWindow::publish(const QString &name, QObject *object) {
  m_engine.rootContext()->setContextProperty(name, object);
}

QQuickItem *ComponentWindow::item(const char *objectName) const {
  // findChild follows object parents, not the visual tree, and gives null before a page is loaded.
  return m_window ? m_window->findChild<QQuickItem *>(QLatin1String(objectName))
                  : nullptr;
}

// Depth first, a parent before its children; the first match wins when a name occurs twice.
QQuickItem *ComponentWindow::visualItem(QQuickItem *root,
                                        const QString &objectName) {
  if (root->objectName() == objectName)
    return root;
  for (QQuickItem *child : root->childItems()) {
    if (QQuickItem *found = visualItem(child, objectName))
      return found;
  }
  return nullptr;
}

QQuickWindow *ComponentWindow::innerWindow(const char *objectName) const {
  return m_window ? m_window->findChild<QQuickWindow *>(
                        QLatin1String(objectName))
                  : nullptr;
}

// Needs the window that load found: nextFrame uses the pointer unchecked.
QImage ComponentWindow::grab() { return nextFrame(m_window); }

QImage ComponentWindow::nextFrame(QQuickWindow *window) {
  // The render thread's signal is queued, and a call already queued is still delivered after
  // the disconnection: the flag must outlive this frame of the stack.
  const auto swapped = std::make_shared<bool>(false);
  const QMetaObject::Connection connection =
      QObject::connect(window, &QQuickWindow::frameSwapped, window,
                       [swapped] { *swapped = true; });
  // An idle window swaps no frames by itself, so one is requested; the handler is connected before
  // that, or the swap could be missed.
  window->update();
  const bool drawn = serveUntil(
      [&] { return window->isExposed() && *swapped; }, kFrameWaitMs);
  QObject::disconnect(connection);
  return drawn ? window->grabWindow() : QImage();
}

} // namespace Vonari
