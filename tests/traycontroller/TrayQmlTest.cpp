/*
 * Builds QML source from the controller's own meta-object, so a property added with a notify
 * signal is covered without touching the tests. The generated object binds each such property and
 * reports to a probe whenever a binding runs. From there the tests go three ways: they emit the
 * notify signals by hand, drive the C++ setters and compare both sides, and write from QML back
 * into the controller. The controller has to be built before load() is called, because the
 * bindings read it as soon as the object is created.
 */
#include "TrayFixture.h"

#include "support/LogCapture.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The controller as the windows see it: published as "backend" to a QML engine, with one
// binding per notifying property.

namespace Vonari {
namespace {

// Counts, per property, how often a QML binding on it was evaluated.
class BindingProbe : public QObject
{
    Q_OBJECT

public:
    // Indexing creates a missing entry as 0, so the first evaluation of a binding leaves its count
    // at 1.
    Q_INVOKABLE void note(const QString& property) { ++evaluations[property]; }

    QHash<QString, int> evaluations;
};

// Each test keeps the object from load() in a local variable, so its bindings are gone before the
// engine and the probe they use are destroyed with the fixture.
class TrayQmlTest : public TrayFixture
{
protected:
    // A QML object with a binding on every notifying property of the controller, each of which
    // tells the probe when it runs, and functions that write the writable int properties.
    std::unique_ptr<QObject> load()
    {
        // A plain object of the test's own: this machine carries no QML modules.
        static const int registered = qmlRegisterType<QObject>("TrayControllerTest", 1, 0, "Plain");
        Q_UNUSED(registered);
        // The document is put together as text because the set of properties is known only from
        // the meta-object at run time.
        QByteArray text = "import TrayControllerTest 1.0\nPlain {\n";
        const QMetaObject& meta = Tray::staticMetaObject;
        // Starting at propertyOffset() skips the properties inherited from QObject, such as
        // objectName, and leaves those Tray declares itself.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            if (!property.hasNotifySignal())
                continue;
            const QByteArray name = property.name();
            // For a property "state" this yields: property var watch_state: { probe.note("state");
            // return backend.state }. Reading backend.state inside the block is what ties the
            // binding to the notify signal.
            text += "    property var watch_" + name + ": { probe.note(\"" + name
                  + "\"); return backend." + name + " }\n";
        }
        // Takes the property by name, so one function serves every write a test wants to make.
        text += "    function write(name, value) { backend[name] = value }\n}\n";
        // Both names must be in the context before create(), which already evaluates the bindings.
        engine.rootContext()->setContextProperty(QStringLiteral("backend"), tray.get());
        engine.rootContext()->setContextProperty(QStringLiteral("probe"), &probe);
        QQmlComponent component(&engine);
        // The URL only gives the text a name for error messages and a base for relative lookups;
        // the source itself comes from memory.
        component.setData(text, QUrl::fromLocalFile(QStringLiteral("Bindings.qml")));
        std::unique_ptr<QObject> object(component.create());
        // ASSERT cannot be used in a function that returns a value, so a failure is only recorded
        // here and callers stop on the null pointer themselves.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    QQmlEngine engine;
    BindingProbe probe;
};

TEST_F(TrayQmlTest, EveryNotifyingPropertyIsReadAgainWhenItsSignalIsEmitted)
{
    build();
    const std::unique_ptr<QObject> bindings = load();
    ASSERT_TRUE(bindings);
    const QMetaObject& meta = Tray::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.hasNotifySignal())
            continue;
        const QString name = QString::fromLatin1(property.name());
        SCOPED_TRACE(name.toStdString());
        // Properties that share a signal are read again together, so count from here.
        const int before = probe.evaluations.value(name);
        EXPECT_GE(before, 1) << "evaluated when loaded";
        // Emits the signal without changing any value, which separates "the binding listens" from
        // "the setter emits". The direct connection makes the re-evaluation happen before the next
        // line.
        ASSERT_TRUE(property.notifySignal().invoke(tray.get(), Qt::DirectConnection));
        // An exact count: a binding that ignores the signal fails, and so does one that runs twice
        // for a single emission.
        EXPECT_EQ(probe.evaluations.value(name), before + 1);
        EXPECT_EQ(bindings->property(("watch_" + name).toLatin1()), tray->property(property.name()));
    }
}

// Every notifying property as the controller and as QML read it.
QVariantMap readings(const QObject& source, const QByteArray& prefix)
{
    // Keys are the bare property names whatever the prefix, so a map read from the controller and
    // one read through "watch_" can be compared directly.
    QVariantMap values;
    const QMetaObject& meta = Tray::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.hasNotifySignal())
            values.insert(QString::fromLatin1(property.name()),
                          source.property(prefix + property.name()));
    }
    return values;
}

// One controller goes through all the steps, so each step starts from what the earlier ones left.
// The last step, for example, can change the client count to 0 only because the second one set it
// to 1.
TEST_F(TrayQmlTest, QmlSeesEveryChangeTheSettersMake)
{
    build();
    const std::unique_ptr<QObject> bindings = load();
    ASSERT_TRUE(bindings);
    const struct
    {
        const char* name;
        std::function<void(Tray&)> change;
    } steps[] = {
        {"state", [](Tray& t) { t.setState(Tray::Running); }},
        {"clients", [](Tray& t) { t.setClients(1); }},
        {"address", [](Tray& t) { t.setRealIP("192.0.2.9", 5902); }},
        {"beacon", [](Tray& t) { t.setBeaconInfo("desk", "pc", false); }},
        {"panel", [](Tray& t) { t.setHasAmbrel(true); }},
        {"warmth control", [](Tray& t) { t.setHasWarmth(true); }},
        {"backlight", [](Tray& t) { t.sendBacklight(12); }},
        {"warmth", [](Tray& t) { t.sendWarmth(34); }},
        {"portrait", [](Tray& t) { t.setPortrait(true); }},
        {"best resolution", [](Tray& t) { t.setResEnable(false); }},
        {"text size", [](Tray& t) { t.setPreset(0); }},
        {"menu", [](Tray& t) { t.setMenuShow(true); }},
        {"advanced", [](Tray& t) { t.setAdvShow(true); }},
        {"debug", [](Tray& t) { t.setDebugShow(true); }},
        {"usb", [](Tray& t) { t.setUsbState(9, 2, true, "missing"); }},
        {"phase", [](Tray& t) { t.setSetupPhase(Tray::PhaseNetwork); }},
        {"requirements", [](Tray& t) { t.setSetupRequirements(1); }},
        {"icon position", [](Tray& t) { t.setRememberIconPos(true); }},
        {"settings",
         [](Tray& t) {
             t.applySettings(6001, false, true, true, true, true, true, true, true, false, false,
                             true, true, true, true, true, true);
         }},
        {"last client", [](Tray& t) { t.setClients(0); }},
    };
    const LogCapture quiet;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const QVariantMap before = readings(*tray, "");
        step.change(*tray);
        const QVariantMap after = readings(*tray, "");
        // Without this check a step that sets a value already in place would pass and prove
        // nothing.
        EXPECT_NE(after, before) << "the step changes something";
        // A setter that stored a value but emitted no signal would leave the old reading in the
        // binding, and the maps would differ.
        EXPECT_EQ(readings(*bindings, "watch_"), after);
    }
}

TEST_F(TrayQmlTest, WritingAnIntPropertyFromQmlPassesWhetherItIsNotZero)
{
    build({});
    // The stored choice starts as false, so the check at the end can hold only if the write from
    // QML reached the store.
    store->setResEnable(false);
    const std::unique_ptr<QObject> bindings = load();
    ASSERT_TRUE(bindings);
    // Rows run in order on one controller. A written 2 or -3 must read back as 1, and the last row
    // turns off the menu that an earlier row turned on.
    const struct
    {
        const char* name;
        int written;
        int read;
    } writes[] = {
        {"resEnable", 2, 1},
        {"menuShow", 2, 1},
        {"advShow", -3, 1},
        {"menuShow", 0, 0},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        // Functions declared in QML take their untyped parameters as QVariant, so both arguments
        // must be passed as that type for the call to be found.
        ASSERT_TRUE(QMetaObject::invokeMethod(bindings.get(), "write",
                                              Q_ARG(QVariant, QString::fromLatin1(w.name)),
                                              Q_ARG(QVariant, w.written)));
        EXPECT_EQ(tray->property(w.name).toInt(), w.read);
        EXPECT_EQ(bindings->property(QByteArray("watch_") + w.name).toInt(), w.read);
    }
    EXPECT_TRUE(store->choices().displayResEnable);
}

} // namespace
} // namespace Vonari

#include "TrayQmlTest.moc"
