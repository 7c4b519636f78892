/*
 * Stores a window's walked items as JSON and compares two such dumps to show what moved, vanished
 * or appeared. dump writes rounded values through itemJson; diff reads two files back, indexes
 * their items by path and compares the pairs. Each difference is looked up in a list of accepted
 * ones kept beside the first dump, and only those without a reason there count towards the result.
 * runDiffOption turns that result into an exit code for the command line.
 */
#include "diagnostics/UiAudit.h"

#include "common/TrayLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace Vonari::UiAudit {

namespace {

constexpr char kDiffOption[] = "--audit-diff=";
constexpr char kExpectedFile[] = "expected.txt";
// Two texts that differ only after this many characters look equal to the comparison.
constexpr qsizetype kDumpTextLength = 64;
// One step of the stored rounding is not a move.
constexpr double kMoveTolerance = 0.11;
// These have to match the keys itemJson writes. A misspelt one would read as 0 from both dumps and
// never show a difference.
constexpr const char* kNumberFields[] = {"x", "y", "w", "h", "opacity"};

// `steps` is the number of steps per unit: 10 keeps tenths, so 12.34 becomes 12.3, and 1000 keeps
// thousandths.
double roundedTo(double value, double steps)
{
    return std::round(value * steps) / steps;
}

// The differences of one item present in both dumps, split by whether they are expected.
struct ItemDifferences
{
    QStringList unexpected;
    QStringList expected;
    // Each reason once, even if it covers several fields of the item.
    QStringList reasons;

    void add(const QString& text, const QString& why)
    {
        // An empty reason means that no accepted entry was found, so an entry without a reason
        // text excuses nothing.
        if (why.isEmpty()) {
            unexpected << text;
            return;
        }
        expected << text;
        if (!reasons.contains(why))
            reasons << why;
    }
};

// Type and file are not compared. A changed type changes the path, so it shows up as one item gone
// and another new.
ItemDifferences compareItems(const QJsonObject& a, const QJsonObject& b,
                             const QList<Expected>& expectedList, const QString& path)
{
    ItemDifferences found;
    for (const char* key : kNumberFields) {
        const QString field = QString::fromLatin1(key);
        const double before = a.value(field).toDouble();
        const double after = b.value(field).toDouble();
        // A move from 10.0 to 10.1 passes and one to 10.2 is reported. Opacity shares this
        // tolerance, so 1 to 0.9 passes too.
        if (std::abs(before - after) > kMoveTolerance)
            found.add(QStringLiteral("%1 %2->%3").arg(field, oneDecimal(before), oneDecimal(after)),
                      expectedWhy(expectedList, path, field));
    }
    const QString text = QStringLiteral("text");
    // itemJson leaves out an empty text, and a missing key differs from any string. A text that
    // appears or vanishes is therefore reported, with empty quotes on one side.
    if (a.value(text) != b.value(text))
        found.add(QStringLiteral("text \"%1\"->\"%2\"")
                      .arg(a.value(text).toString(), b.value(text).toString()),
                  expectedWhy(expectedList, path, text));
    const QString font = QStringLiteral("font");
    if (a.value(font) != b.value(font))
        found.add(QStringLiteral("font %1->%2").arg(a.value(font).toString(),
                                                    b.value(font).toString()),
                  expectedWhy(expectedList, path, font));
    return found;
}

// The items of one dump that the other lacks, as "gone" or "new" lines.
// "gone " and "new  " with their space are as wide as "moved ": the paths line up.
void logMissing(const QString& path, const QList<Expected>& expectedList, const QString& field,
                const QString& word, int& differences, int& expected)
{
    // Here the field is "gone" or "new" rather than a JSON key, so a line such as
    // "/VoCard/Text|gone|label dropped" can accept a missing item.
    logDifference(word + path, expectedWhy(expectedList, path, field), differences, expected);
}

} // namespace

void dump(const Options& options, const QString& name, const QList<Item>& items,
          const QSize& windowSize)
{
    if (options.dumpDir.isEmpty())
        return;
    QJsonArray array;
    for (const Item& item : items)
        array.append(itemJson(item));
    QJsonObject root;
    root.insert(QStringLiteral("window"), name);
    root.insert(QStringLiteral("skin"), options.skinLabel);
    root.insert(QStringLiteral("width"), windowSize.width());
    root.insert(QStringLiteral("height"), windowSize.height());
    root.insert(QStringLiteral("items"), array);

    // parseOptions creates the directory as well, but Options filled in by other means may name
    // one that does not exist yet.
    QDir().mkpath(options.dumpDir);
    // Window name and skin label form the file name, so auditing the same window again under the
    // same label replaces its earlier dump.
    const QString path =
        QDir(options.dumpDir).filePath(QStringLiteral("%1.%2.json").arg(name, options.skinLabel));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        TrayLog::warning(kCategory) << "could not write " << path;
        return;
    }
    // QFile buffers its writes, so a full count from write does not prove the bytes went out. The
    // flush that follows brings such a failure to light.
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // A full disk must not pass for a dump.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        TrayLog::warning(kCategory) << "could not write " << path;
        return;
    }
    TrayLog::info(kCategory) << "wrote " << path << " (" << items.size() << " items)";
}

// Rounding to tenths hides layout noise between runs; kMoveTolerance is chosen to fit this step,
// so change both together.
QJsonObject itemJson(const Item& item)
{
    QJsonObject object;
    object.insert(QStringLiteral("path"), item.path);
    object.insert(QStringLiteral("file"), item.file);
    object.insert(QStringLiteral("type"), item.type);
    object.insert(QStringLiteral("x"), roundedTo(item.rect.x(), 10));
    object.insert(QStringLiteral("y"), roundedTo(item.rect.y(), 10));
    object.insert(QStringLiteral("w"), roundedTo(item.rect.width(), 10));
    object.insert(QStringLiteral("h"), roundedTo(item.rect.height(), 10));
    object.insert(QStringLiteral("opacity"), roundedTo(item.opacity, 1000));
    if (!item.text.isEmpty())
        object.insert(QStringLiteral("text"), item.text.left(kDumpTextLength));
    if (!item.font.isEmpty())
        object.insert(QStringLiteral("font"), item.font);
    return object;
}

QJsonObject readDump(const QString& path, bool& ok)
{
    // Turns true only after the file was read and parsed. Callers have to test it, since an empty
    // object alone does not tell a failure from an empty dump.
    ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TrayLog::error(kCategory) << "cannot read " << path;
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        TrayLog::error(kCategory) << path << ": " << error.errorString();
        return {};
    }
    ok = true;
    return document.object();
}

// Relies on the unique paths walk hands out: of two items with the same path the later one would
// replace the first. The map is sorted, so diff logs in path order.
QMap<QString, QJsonObject> itemsByPath(const QJsonObject& root)
{
    QMap<QString, QJsonObject> items;
    const QJsonArray array = root.value(QStringLiteral("items")).toArray();
    for (const QJsonValue& value : array) {
        const QJsonObject item = value.toObject();
        items.insert(item.value(QStringLiteral("path")).toString(), item);
    }
    return items;
}

// The file lies in the directory of the first dump and is optional: without it the list is empty
// and every difference counts as unexpected.
QList<Expected> readExpected(const QString& pathA)
{
    QList<Expected> list;
    QFile file(QDir(QFileInfo(pathA).absolutePath()).filePath(QString::fromLatin1(kExpectedFile)));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& raw : text.split(u'\n')) {
        // Trimming also removes the carriage return of files with Windows line ends.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u'|');
        // A malformed line is logged and skipped; the rest of the list still applies.
        if (parts.size() < 3) {
            TrayLog::warning(kCategory) << "expected.txt: need path|field|why, got " << line;
            continue;
        }
        // The reason may contain the separator itself: in "/Row|w|wider | longer label" everything
        // after the second bar is joined again.
        list.append({parts[0].trimmed(), parts[1].trimmed(), parts.mid(2).join(u'|').trimmed()});
    }
    return list;
}

// The first matching entry wins, so a specific line has to stand above a general one for its
// reason to be shown. A field of "*" covers every field.
QString expectedWhy(const QList<Expected>& expected, const QString& path, const QString& field)
{
    for (const Expected& entry : expected) {
        if (entry.field != QLatin1String("*") && entry.field != field)
            continue;
        // Only a star at the end is a wildcard: "/Row*" covers "/Row", "/Row[1]" and "/Row/Text".
        const bool prefix = entry.path.endsWith(u'*') && path.startsWith(entry.path.chopped(1));
        if (entry.path == path || prefix)
            return entry.why;
    }
    return {};
}

void logDifference(const QString& text, const QString& why, int& differences, int& expected)
{
    if (why.isEmpty()) {
        TrayLog::warning(kCategory) << text;
        ++differences;
        return;
    }
    TrayLog::info(kCategory) << text << "  [expected: " << why << "]";
    ++expected;
}

// The order of the paths matters: "gone" and "new" are seen from the first dump, and the accepted
// differences are read from its directory.
int diff(const QString& pathA, const QString& pathB)
{
    bool ok = false;
    const QJsonObject rootA = readDump(pathA, ok);
    if (!ok)
        return -1;
    const QJsonObject rootB = readDump(pathB, ok);
    if (!ok)
        return -1;
    const QMap<QString, QJsonObject> itemsA = itemsByPath(rootA);
    const QMap<QString, QJsonObject> itemsB = itemsByPath(rootB);
    const QList<Expected> expectedList = readExpected(pathA);

    int differences = 0;
    int expected = 0;
    for (auto it = itemsA.cbegin(); it != itemsA.cend(); ++it) {
        const auto inB = itemsB.constFind(it.key());
        if (inB == itemsB.cend()) {
            logMissing(it.key(), expectedList, QStringLiteral("gone"), QStringLiteral("gone  "),
                       differences, expected);
            continue;
        }
        // An item counts at most once per kind, however many fields changed. With x moved
        // unexpectedly and w moved as accepted, it logs two lines and adds one to each counter.
        const ItemDifferences found = compareItems(it.value(), inB.value(), expectedList, it.key());
        const QString head = QStringLiteral("moved ") + it.key() + QStringLiteral("  ");
        if (!found.unexpected.isEmpty()) {
            TrayLog::warning(kCategory) << head << found.unexpected.join(QStringLiteral(", "));
            ++differences;
        }
        if (!found.expected.isEmpty()) {
            TrayLog::info(kCategory) << head << found.expected.join(QStringLiteral(", "))
                                     << "  [expected: " << found.reasons.join(QStringLiteral("; "))
                                     << "]";
            ++expected;
        }
    }
    // Items present in both dumps were handled above, so this pass looks only for those the first
    // one lacks.
    for (auto it = itemsB.cbegin(); it != itemsB.cend(); ++it) {
        if (!itemsA.contains(it.key()))
            logMissing(it.key(), expectedList, QStringLiteral("new"), QStringLiteral("new   "),
                       differences, expected);
    }

    const QString header = pathA + QStringLiteral(" -> ") + pathB;
    const QString suffix =
        expected > 0 ? QStringLiteral(" (%1 expected)").arg(expected) : QString();
    if (differences > 0)
        TrayLog::warning(kCategory) << header << ": " << differences << " differences" << suffix
                                    << " over " << itemsA.size() << " items";
    else
        TrayLog::info(kCategory) << header << ": matches" << suffix << ", " << itemsA.size()
                                 << " items";
    // Accepted differences appear in the log and the summary but not here, so a comparison with
    // nothing else returns 0.
    return differences;
}

bool runDiffOption(const QStringList& arguments, int& exitCode)
{
    const QString option = QString::fromLatin1(kDiffOption);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        // A comma inside a path cannot be expressed: it yields three parts and ends in the usage
        // error.
        const QStringList paths = argument.mid(option.size()).split(u',');
        if (paths.size() != 2) {
            TrayLog::error(kCategory) << option << " takes two paths separated by a comma";
            exitCode = 2;
            return true;
        }
        const int differences = diff(paths[0], paths[1]);
        // 0 means no unexpected differences, 1 means there were some, and 2 means a dump could not
        // be read, the same code as for wrong usage.
        exitCode = differences < 0 ? 2 : (differences > 0 ? 1 : 0);
        return true;
    }
    // `exitCode` is left untouched here, so the caller may use it only after true.
    return false;
}

} // namespace Vonari::UiAudit
