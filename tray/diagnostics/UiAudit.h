#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QColor;
class QFont;
class QQuickItem;
class QQuickWindow;

namespace Vonari::UiAudit {

// The user-interface audit: it walks a live window's items, reports layout and contrast faults
// to the tray log, dumps the walked geometry as JSON and compares two dumps. GUI thread only.

// The tray log's category of every audit line.
inline constexpr char kCategory[] = "audit";

struct Options
{
    bool audit = false;
    QString dumpDir; // empty: no dump
    QString skinLabel;
    double grid = 0; // logical pixels; below 2 the grid check is off
    bool gallery = false;
};

// One visible item of a walked window, parents before their children.
struct Item
{
    QQuickItem* item = nullptr;    // not owned
    QQuickItem* clipper = nullptr; // none: the window's bounds apply
    QQuickItem* layout = nullptr;  // the parent when it is a Qt Quick layout
    QString type;
    QString file;
    bool ownQml = false;
    QString path;
    QRectF rect; // scene coordinates
    double opacity = 1;
    QString text;
    QString font;
};

// Per category, how many findings there were and the first few messages.
struct Findings
{
    struct Category
    {
        int count = 0;
        QStringList first;
    };
    std::map<QString, Category> categories; // in ascending order of the name
};

// One line of "expected.txt": a difference known and accepted, with its reason.
struct Expected
{
    QString path;
    QString field;
    QString why;
};

// The skin label and grid unit of every later parse; an empty name keeps the label.
void configure(const QString& skinName, double grid);
Options parseOptions(const QStringList& arguments);
QString help();

// Walks and checks a visible window, reports its findings and dumps it; a hidden one is left
// alone.
void auditWindow(QQuickWindow* window, const QImage& windowShot, const QImage& screenShot,
                 const QString& name, const Options& options);
void walk(QQuickItem* parent, QQuickItem* clipper, double parentOpacity,
          const QString& parentPath, QHash<QString, int>& nameCounts, QList<Item>& items,
          int& hidden);
QRectF clipRect(QQuickItem* clipper);

void addFinding(Findings& findings, const QString& category, const QString& message);
void checkEscapes(const Item& item, const QRectF& windowRect, Findings& findings);
void checkSize(const Item& item, Findings& findings);
void checkOverlap(const QList<Item>& items, Findings& findings);
void checkGrid(const QList<Item>& items, double grid, Findings& findings);
void checkContrast(const QList<Item>& items, const QImage& windowShot, const QImage& screenShot,
                   double windowScale, double screenScale, Findings& findings);
void report(const Findings& findings, const QString& name);

QString geometryText(const QRectF& rect);
QString fontText(const QFont& font);
double luminance(const QColor& colour);
std::optional<QColor> backgroundColour(const QImage& image, double scale, const QRectF& rect,
                                       const QColor& textColour);

// Dumps and their comparison.
void dump(const Options& options, const QString& name, const QList<Item>& items,
          const QSize& windowSize);
QJsonObject itemJson(const Item& item);
QJsonObject readDump(const QString& path, bool& ok);
QMap<QString, QJsonObject> itemsByPath(const QJsonObject& root);
QList<Expected> readExpected(const QString& pathA);
QString expectedWhy(const QList<Expected>& expected, const QString& path, const QString& field);
// -1 when a dump cannot be read, else the number of unexpected differences.
int diff(const QString& pathA, const QString& pathB);
// A length or coordinate as the audit's lines print it: one decimal.
QString oneDecimal(double value);
// Writes one difference line, as a warning or, with a reason, as an expected one, and counts it.
void logDifference(const QString& text, const QString& why, int& differences, int& expected);
// True when "--audit-diff=" was given and handled, with its exit code in `exitCode`.
bool runDiffOption(const QStringList& arguments, int& exitCode);

} // namespace Vonari::UiAudit
