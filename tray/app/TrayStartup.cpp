/*
 * Serves the start of the process: it writes help and command results to the console, settles the
 * Controls style, logs the environment and creates QML windows. Console text goes through one
 * flushing writer, while diagnostics go to the log. A window built here in a context of its own
 * and one loaded by the engine end in the same naming and watching step. The style has to be
 * settled before QML that imports Controls is loaded, since Qt can't change it afterwards, and the
 * environment report belongs after that choice.
 */
#include "app/TrayStartup.h"

#include "app/OneShotModes.h"

#include "common/GraphicsProbe.h"
#include "common/LaunchOptions.h"
#include "common/LoginItem.h"
#include "common/SettingOverrides.h"
#include "common/TrayLog.h"
#include "common/TraySettings.h"
#include "diagnostics/TrayStage.h"
#include "diagnostics/UiAudit.h"
#include "diagnostics/UiProbe.h"
#include "diagnostics/Watcher.h"
#include "skin/Backdrop.h"
#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "skin/WindowFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWindow>

#include <cstdio>

namespace Vonari {

namespace {

constexpr char kFallbackStyle[] = "Basic";

void writeOut(FILE* stream, const QString& text)
{
    // The local array owns the encoded bytes, so the pointer given to fwrite stays valid for the
    // whole write.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed at once, so that output on stdout and stderr keeps its order.
    std::fflush(stream);
}

// Whether this Qt carries the Controls style: its QML module beside the other Controls styles.
bool controlsStyleInstalled(const QString& style)
{
    // For "Fusion" this looks for QtQuick/Controls/Fusion/qmldir below Qt's own QML directory; a
    // style found only on another import path counts as missing.
    const QDir imports(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
    return QFileInfo::exists(imports.filePath(QStringLiteral("QtQuick/Controls/%1/qmldir").arg(style)));
}

void logFailedLoad(const QUrl& url)
{
    TrayLog::error("tray") << "failed to load " << url.toString()
                           << " (the QML errors above say why)";
}

// A window takes its file's name, up to the first dot and in lower case, and is watched.
void nameAndWatch(QObject* object, const QUrl& url)
{
    if (qobject_cast<QWindow*>(object) == nullptr)
        return;
    // "qrc:/qml/SetupWindow.qml" gives "setupwindow", and "Menu.ui.qml" would give "menu".
    const QString name = url.fileName().section(u'.', 0, 0).toLower();
    object->setObjectName(name);
    watchWindow(object, name);
}

const char* loginItemStatusName(qint32 status)
{
    // The position is the status number, so the order has to follow the values loginItemStatus()
    // returns: 2 is "enabled", while -1 or 5 falls outside and reads "unknown".
    static constexpr const char* kNames[] = {"unsupported", "not-registered", "enabled",
                                             "requires-approval", "failed"};
    return status >= 0 && status < qint32(std::size(kNames)) ? kNames[status] : "unknown";
}

void printLoginItemStatus(const TraySettings& settings)
{
    // The system's status stands beside the saved choice, so a difference between them shows. One
    // arg() call fills all three places together, so a "%1" inside the path is not taken for a
    // placeholder.
    writeOut(stdout, QStringLiteral("LOGIN_ITEM status=%1 intent=%2 path=%3\n")
                         .arg(QString::fromLatin1(loginItemStatusName(loginItemStatus())),
                              settings.choices().launchAtLogin ? QStringLiteral("on")
                                                               : QStringLiteral("off"),
                              nativeAppPath()));
}

} // namespace

void printHelp()
{
    const QString text = QStringLiteral("Brevane Link tray\n\n") + QStringLiteral("Appearance:\n")
                       + Skin::help() + QStringLiteral("\n") + QStringLiteral("\nDiagnostics:\n")
                       + TrayLog::help() + graphicsHelp() + Glyphs::help() + setOverridesHelp()
                       + UiProbe::help() + TrayStage::help() + UiAudit::help()
                       + launchOptionsHelp() + OneShotModes::help();
    writeOut(stdout, text);
}

void applyControlsStyle(const QString& style)
{
    if (style.isEmpty()) {
        // Asking settles Qt's default for the platform now. Unsettled, the first QML file to
        // import a style by name for a control of its own (the slider takes Basic's) would make
        // that style the application's, whenever that file happened to load first.
        QQuickStyle::name();
        return;
    }
    // Checked beforehand because setStyle() reports no failure; a missing style would show only
    // once QML imports Controls.
    if (controlsStyleInstalled(style)) {
        QQuickStyle::setStyle(style);
        return;
    }
    TrayLog::warning("skin") << "Qt Quick Controls style " << style << " is missing from Qt "
                             << qVersion() << ", using " << kFallbackStyle << " instead";
    QQuickStyle::setStyle(QString::fromLatin1(kFallbackStyle));
}

void writeEnvironmentReport(Skin* appSkin, Skin* shellSkin)
{
    TrayLog::section(QStringLiteral("build"));
    // qVersion() is the Qt loaded at run time and QT_VERSION_STR the one compiled against, so the
    // two can differ. Asking for the style name settles it, hence the need for
    // applyControlsStyle() to have run.
    TrayLog::info("env") << "Vonari " << QCoreApplication::applicationVersion() << " qt="
                         << qVersion() << " (built against " << QT_VERSION_STR << ")"
                         << " style=" << QQuickStyle::name();
    TrayLog::info("env") << "exe=" << QCoreApplication::applicationFilePath();
    graphicsReport();
    frameReport();
    Backdrop::report();
    Skin::report(appSkin);
    Skin::report(shellSkin);
    TrayLog::section(QStringLiteral("shell"));
    TrayLog::info("env") << "systemTrayAvailable="
                         << (QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0)
                         << " notifications=" << (QSystemTrayIcon::supportsMessages() ? 1 : 0);
}

QObject* buildWindow(QQmlApplicationEngine& engine, const QString& name, const QString& property,
                     QObject* value)
{
    const QUrl url(QStringLiteral("qrc:/qml/%1.qml").arg(name));
    auto* context = new QQmlContext(engine.rootContext(), &engine);
    context->setContextProperty(property, value);
    // Loading synchronously lets isReady() be asked on the next line, without waiting for a status
    // signal.
    QQmlComponent component(&engine, url, QQmlComponent::PreferSynchronous);
    QObject* object = component.isReady() ? component.create(context) : nullptr;
    // Covers both a component that did not load and a create() that failed; errorString() tells
    // which.
    if (object == nullptr) {
        TrayLog::error("tray") << "failed to build " << name << ": " << component.errorString();
        logFailedLoad(url);
        return nullptr;
    }
    // create() leaves ownership with the caller. The context, itself a child of the engine, takes
    // the object over, so both go with the engine. The call through QObject sets ownership only,
    // not a window's native parent.
    object->setParent(context);
    nameAndWatch(object, url);
    return object;
}

QObject* buildWindow(QQmlApplicationEngine& engine, const QString& name, Skin& skin)
{
    return buildWindow(engine, name, QStringLiteral("skin"), &skin);
}

void onWindowCreated(QObject* object, const QUrl& url)
{
    if (object == nullptr) {
        logFailedLoad(url);
        return;
    }
    nameAndWatch(object, url);
}

// Returns 0 when done, 1 when the system refuses and 2 for an unknown command. The match is exact,
// so "On" gives 2.
int runLoginItemCommand(const QString& command, TraySettings& settings)
{
    const bool on = command == QStringLiteral("on");
    if (on || command == QStringLiteral("off")) {
        if (!chooseLoginItem(on, settings)) {
            writeOut(stderr,
                     QStringLiteral("[login] the system refused to turn the login item %1\n")
                         .arg(command));
            return 1;
        }
        // Asks the system again after the change, so the line shows the resulting status and not
        // merely the one requested.
        printLoginItemStatus(settings);
        return 0;
    }
    if (command == QStringLiteral("status")) {
        printLoginItemStatus(settings);
        return 0;
    }
    writeOut(stderr, QStringLiteral("[login] unknown --login-item command: %1\n").arg(command));
    return 2;
}

} // namespace Vonari
