#include "app/EngineHost.h"
#include "app/NativeHelper.h"
#include "app/OneShotModes.h"
#include "app/ServerSocketName.h"
#include "app/StageBinding.h"
#include "app/Tray.h"
#include "app/TrayStartup.h"
#include "app/TrayWiring.h"
#include "base/ProductIdentity.h"
#include "common/GraphicsProbe.h"
#include "common/InstanceGuard.h"
#include "common/LaunchOptions.h"
#include "common/LidCloseHold.h"
#include "common/LoginItem.h"
#include "common/RawArgOption.h"
#include "common/SettingOverrides.h"
#include "common/TerminationSignal.h"
#include "common/TrayLog.h"
#include "common/TraySettings.h"
#include "debugstore/DebugStore.h"
#include "diagnostics/TrayStage.h"
#include "diagnostics/TrayStagePicker.h"
#include "diagnostics/UiAudit.h"
#include "diagnostics/UiProbe.h"
#include "diagnostics/Watcher.h"
#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "skin/SkinDefs.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRect>
#include <QUrl>

#include <cstdio>
#include <optional>

using namespace Vonari;

namespace {

constexpr int kAllSetupRequirements = 7;

// The windows the engine loads in the root context, with the application's skin.
constexpr const char* kRootWindows[] = {"qrc:/qml/Debug.qml", "qrc:/qml/PortConflict.qml",
                                        "qrc:/qml/UsbNotice.qml"};

void say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The application's identity, which places the settings, and the run's overrides of them.
void identifyApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(TraySettings::kApplication));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProductVersion));
    applySetOverrides(QCoreApplication::arguments());
}

// The whole run, whose objects are all gone when it returns.
int runTray(int argc, char** argv)
{
    // The scene-graph switches only count before the application object exists.
    chooseGraphics(rawArgOption(argc, argv, "--gfx=", QStringLiteral("auto")));
    // The one-shot modes show nothing, so they need no window system.
    if (OneShotModes::asked(rawArguments(argc, argv))) {
        QCoreApplication application(argc, argv);
        identifyApplication();
        return OneShotModes::run(QCoreApplication::arguments()).value_or(0);
    }
    QApplication application(argc, argv);
    identifyApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    installTerminationHandler();
    qputenv("QML_DISABLE_DISTANCEFIELD", "1");
    const QStringList arguments = QCoreApplication::arguments();

    // The design language, before any window exists.
    const QString skinName = Skin::chooseName(arguments);
    const SkinDefs::Definition& definition = *SkinDefs::find(skinName);
    applyControlsStyle(definition.controlsStyle);
    Glyphs::setMode(rawArgOption(argc, argv, "--icons=", QStringLiteral("auto")));
    Skin appSkin(definition, Skin::App);
    Skin shellSkin(definition, Skin::Shell);
    Skin nightSkin(definition, Skin::Night);
    UiAudit::configure(skinName, appSkin.metric().value(QStringLiteral("grid"), 0).toReal());
    writeEnvironmentReport(&appSkin, &shellSkin);
    if (TrayLog::isDiagnose())
        return 0;

    LaunchOptions launch = parseLaunchOptions(arguments);
    const UiProbe::Plan probePlan = UiProbe::parseOptions(arguments);
    const TrayStage::Plan stagePlan = TrayStage::parseOptions(arguments);
    const UiAudit::Options auditOptions = UiAudit::parseOptions(arguments);
    // The stage reads the user's settings and stores nothing of what its windows change.
    SettingOverrides stageOverrides = SettingOverrides::process();
    stageOverrides.storeNothing();
    std::optional<TraySettings> stageSettings;
    if (stagePlan.on)
        stageSettings.emplace(stageOverrides);
    TraySettings& settings = stageSettings ? *stageSettings : TraySettings::instance();
    TrayLog::info("tray") << "launch " << describeLaunchOptions(launch);
    if (!launch.loginItemCommand.isEmpty())
        return runLoginItemCommand(launch.loginItemCommand, settings);
    if (launch.reset) {
        setLoginItem(false, settings);
        settings.reset();
        say(QStringLiteral("[tray] reset all settings to defaults"));
    }

    InstanceGuard guard;
    const bool toolRuns =
        probePlan.seconds >= 1 || stagePlan.on || auditOptions.audit || auditOptions.gallery;
    // Only the copy that holds the instance puts back what a lost run left held: beside a
    // running tray, a developer tool would undo that tray's live hold.
    if (!launch.setupPreview && !toolRuns) {
        if (!guard.claim())
            return 0;
        recoverLidClose();
        ServerSocketName::removeStale();
    }

    TrayEnvironment environment;
    environment.staged = stagePlan.on;
    Tray tray(settings, environment);
    const qsizetype engineAt = arguments.indexOf(QStringLiteral("--engine"));
    if (engineAt >= 0)
        tray.setEngineExtras(arguments.mid(engineAt + 1));
    tray.setLaunchOptions(&launch);
    tray.initIcon();

    DebugStore debugStore;
    EngineHost host;
    host.setDebugStore(&debugStore);
    host.setArgsBuilder([&tray](const QString& ipcName) { return tray.serverArguments(ipcName); });
    if (!launch.setupPreview) {
        if (!stagePlan.on)
            refreshLoginItem(settings);
        // Every normal start counts as a completed setup.
        settings.setSetupComplete(true);
        tray.maybeDefaultLoginItem();
    } else {
        tray.setSetupPreview(true);
        tray.setSetupRequirements(kAllSetupRequirements);
        tray.setSetupPhase(launch.previewPhase);
    }

    QQmlApplicationEngine engine;
    Skin::installFileSelector(&engine, skinName);
    Glyphs::install(&engine);
    engine.rootContext()->setContextProperty(QStringLiteral("backend"), &tray);
    engine.rootContext()->setContextProperty(QStringLiteral("debugStore"), &debugStore);
    engine.rootContext()->setContextProperty(QStringLiteral("skin"), &appSkin);
    setFrameDescriber(&NativeHelper::describeFrame);
    watchApplication();
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &onWindowCreated);
    // The popup follows the taskbar's light or dark; the setup is always dark.
    buildWindow(engine, QStringLiteral("Tray"), shellSkin);
    buildWindow(engine, QStringLiteral("Setup"), nightSkin);
    for (const char* url : kRootWindows)
        engine.load(QUrl(QString::fromLatin1(url)));
    if (auditOptions.gallery)
        engine.load(QUrl(QStringLiteral("qrc:/qml/Gallery.qml")));
    StageBinding stage(host, tray);
    if (stagePlan.on && stagePlan.shootDir.isEmpty()) {
        auto* picker = new TrayStage::Picker(stage, NativeHelper::openMenu, &application);
        buildWindow(engine, QStringLiteral("Stage"), QStringLiteral("stage"), picker);
    }
    tray.setEngine(&engine);

    TrayWiring wiring(
        {application, tray, host, debugStore, guard, launch, settings, stagePlan.on});
    if (!launch.setupPreview && !stagePlan.on)
        host.start();
    const UiProbe::Hooks hooks = wiring.probeHooks();
    UiProbe::setGeometryHook([](QWindow*) { return QRect(); });
    TrayStage::shoot(stagePlan, stage, hooks);
    UiProbe::run(probePlan, hooks);

    const int code = QApplication::exec();
    host.shutdown();
    uiSummary();
    TrayLog::info("tray") << "exit " << code;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    TrayLog::init(argc, argv);
    const int code = runTray(argc, argv);
    // Last: the run's objects write as they go (the lid hold's restore among them), and a tray
    // without a console keeps only what reaches the file.
    TrayLog::flush();
    return code;
}
