#include "ComponentPage.h"
#include "RecordingWindowServices.h"

#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMetaMethod>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

// The component library as a whole: every Windows 11 variant stands on a base
// file of its name and keeps that file's properties and signals, and every
// component loads cleanly under either skin and either stand-in style.

namespace Vonari {
namespace WinuiLibraryTest {
namespace {

constexpr char kBaseFolder[] = ":/qml";
constexpr char kVariantFolder[] = ":/qml/+winui";

// The library's components are the "Vo" files; the program's windows share
// the base folder with them.
QStringList componentsIn(const char *folder) {
  QStringList names =
      QDir(QString::fromLatin1(folder))
          .entryList({QStringLiteral("Vo*.qml")}, QDir::Files, QDir::Name);
  for (QString &name : names)
    name.chop(4);
  return names;
}

// What a component's own files declare: its properties (with whether they can
// be written) and its signals other than the properties' change signals.
struct Members {
  QMap<QByteArray, bool> properties;
  QSet<QByteArray> signalSignatures;
};

// A file's type is named after the file ("VoRow_QMLTYPE_12"); a variant made of
// another component of the library carries that one's type too. The types of
// Qt and of the style underneath are the framework's, not the library's.
bool isLibraryType(const QMetaObject *type) {
  const QByteArray name = type->className();
  return name.startsWith("Vo") && name.contains("_QML");
}

Members declaredMembers(const QObject *object) {
  Members members;
  QSet<QByteArray> changeSignals;
  for (const QMetaObject *type = object->metaObject(); type != nullptr;
       type = type->superClass()) {
    if (!isLibraryType(type))
      continue;
    for (int i = type->propertyOffset(); i < type->propertyCount(); ++i) {
      const QMetaProperty property = type->property(i);
      members.properties.insert(property.name(), property.isWritable());
      if (property.hasNotifySignal())
        changeSignals.insert(property.notifySignal().methodSignature());
    }
    for (int i = type->methodOffset(); i < type->methodCount(); ++i) {
      const QMetaMethod method = type->method(i);
      if (method.methodType() == QMetaMethod::Signal)
        members.signalSignatures.insert(method.methodSignature());
    }
  }
  members.signalSignatures -= changeSignals;
  return members;
}

// Where the variant breaks a screen written for the base: a member it lost, a
// property it made read-only, or a writable property or signal it added.
QStringList interfaceProblems(const QObject *base, const QObject *variant) {
  QStringList problems;
  const QMetaObject *baseType = base->metaObject();
  const QMetaObject *variantType = variant->metaObject();
  const Members declaredByBase = declaredMembers(base);
  for (auto it = declaredByBase.properties.cbegin();
       it != declaredByBase.properties.cend(); ++it) {
    const int index = variantType->indexOfProperty(it.key());
    if (index < 0)
      problems << QStringLiteral("lost property ") + QLatin1String(it.key());
    else if (it.value() && !variantType->property(index).isWritable())
      problems << QStringLiteral("read-only property ") +
                      QLatin1String(it.key());
  }
  for (const QByteArray &signature : declaredByBase.signalSignatures)
    if (variantType->indexOfSignal(signature) < 0)
      problems << QStringLiteral("lost signal ") + QLatin1String(signature);

  const Members declaredByVariant = declaredMembers(variant);
  for (auto it = declaredByVariant.properties.cbegin();
       it != declaredByVariant.properties.cend(); ++it)
    if (it.value() && baseType->indexOfProperty(it.key()) < 0)
      problems << QStringLiteral("writable addition ") +
                      QLatin1String(it.key());
  for (const QByteArray &signature : declaredByVariant.signalSignatures)
    if (baseType->indexOfSignal(signature) < 0)
      problems << QStringLiteral("added signal ") + QLatin1String(signature);
  return problems;
}

std::unique_ptr<QObject> created(QQmlEngine &engine, const QString &name,
                                 QString &error) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qml/") + name +
                                        QStringLiteral(".qml")));
  std::unique_ptr<QObject> object(component.create());
  if (object == nullptr)
    error = component.errorString();
  return object;
}

TEST(WinuiLibrary, EveryVariantHasABaseAndKeepsItsPropertiesAndSignals) {
  runInFreshProcessOn("xcb", [] {
    ComponentWindow page(QStringLiteral("winui"), true);
    RecordingWindowServices backend;
    page.publish(QStringLiteral("backend"), &backend);
    ASSERT_EQ(page.load(pageFree("")), QString());
    // The page's engine answers from the variants; an engine without the
    // skin's selector answers from the base files.
    QQmlEngine *variants = qmlEngine(page.window());
    ASSERT_NE(variants, nullptr);
    QQmlEngine bases;
    bases.rootContext()->setContextProperty(QStringLiteral("skin"),
                                            &page.skin());
    bases.rootContext()->setContextProperty(QStringLiteral("backend"),
                                            &backend);
    Glyphs::install(&bases);

    const QStringList names = componentsIn(kVariantFolder);
    EXPECT_FALSE(names.isEmpty());
    for (const QString &name : names) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(QFile::exists(QLatin1String(kBaseFolder) + u'/' + name +
                                QStringLiteral(".qml")));
      QString error;
      const std::unique_ptr<QObject> base = created(bases, name, error);
      ASSERT_NE(base, nullptr) << error.toStdString();
      const std::unique_ptr<QObject> variant = created(*variants, name, error);
      ASSERT_NE(variant, nullptr) << error.toStdString();
      // The files' own types were found: each declares something.
      EXPECT_FALSE(declaredMembers(base.get()).properties.isEmpty());
      EXPECT_EQ(interfaceProblems(base.get(), variant.get()), QStringList());
    }
  });
}

struct LoadCase {
  const char *language;
  const char *style;
  const char *name;
};

const LoadCase kLoadCases[] = {
    {"mac", "Fusion", "MacFusion"},
    {"mac", "Basic", "MacBasic"},
    {"winui", "Basic", "WinuiBasic"},
    {"winui", "Fusion", "WinuiFusion"},
};

class WinuiLibraryLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(WinuiLibraryLoad, EveryComponentLoadsWithoutAWarning) {
  const LoadCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    ComponentWindow page(QString::fromLatin1(c.language), true);
    // The style is taken when the page first imports the controls.
    QQuickStyle::setStyle(QString::fromLatin1(c.style));
    RecordingWindowServices backend;
    page.publish(QStringLiteral("backend"), &backend);
    const QStringList names = componentsIn(kBaseFolder);
    ASSERT_FALSE(names.isEmpty());
    // Each in a box of its own, as a screen holds it: some fill their parent.
    QByteArray items;
    for (const QString &name : names)
      items += "Item { Layout.fillWidth: true; implicitHeight: 40; " +
               name.toLatin1() + " {} }\n";
    EXPECT_EQ(page.load(pageInColumn(items, 480, 1200)), QString());
    EXPECT_EQ(QQuickStyle::name(), QString::fromLatin1(c.style));
  });
}

INSTANTIATE_TEST_SUITE_P(WinuiLibrary, WinuiLibraryLoad,
                         testing::ValuesIn(kLoadCases), [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace WinuiLibraryTest
} // namespace Vonari
