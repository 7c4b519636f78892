/*
 * Drives the audit's file, option and text functions directly, without opening a window, and
 * judges them by their results and by the lines they log. For a comparison, dumpOf builds a dump,
 * writeDump puts it in a temporary folder, runDiff passes the paths through the command-line
 * option, and AuditLines picks out what was logged meanwhile. Other tests go the opposite way and
 * read back what UiAudit::dump wrote. The audit's defaults are shared by the whole process, so the
 * order of the checks around configure() matters.
 */
#include "WatchedWindows.h"

#include "diagnostics/UiAudit.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The audit's dumps, their comparison with its expected list and exit codes, its options and
// its report, from files and records of the test's own.

namespace Vonari::UiAuditDiffTest {
namespace {

// The audit's log lines written while it lives.
class AuditLines
{
public:
    // Notes how many audit lines the log already holds, so that lines() can return what came
    // after: with 5 lines at the start and 7 now, mid(5) gives the last two. It has to be created
    // before the call under test.
    AuditLines()
    {
        openUiLog(true);
        m_start = logLines("audit").size();
    }
    QStringList lines() const { return logLines("audit").mid(m_start); }

private:
    qsizetype m_start = 0;
};

struct DumpItem
{
    const char* path;
    double x;
    double y;
    double opacity;
    const char* text; // null: no text
};

// Builds a dump of Text items that differ in path, position, opacity and text; the rest is fixed,
// so a case's differences are those written in its rows.
QJsonObject dumpOf(std::initializer_list<DumpItem> items)
{
    QJsonArray array;
    for (const DumpItem& item : items) {
        QJsonObject object{{"path", item.path}, {"file", "Page.qml"}, {"type", "Text"},
                           {"x", item.x},       {"y", item.y},        {"w", 40.0},
                           {"h", 20.0},         {"opacity", item.opacity}};
        if (item.text != nullptr)
            object.insert(QStringLiteral("text"), QString::fromUtf8(item.text));
        array.append(object);
    }
    return {{"window", "page"}, {"skin", "winui"}, {"width", 200}, {"height", 100},
            {"items", array}};
}

// The file is closed when the function returns, so its bytes are written out before the code under
// test reads them.
QString writeFile(const QTemporaryDir& folder, const char* name, const QByteArray& bytes)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

QString writeDump(const QTemporaryDir& folder, const char* name, const QJsonObject& root)
{
    return writeFile(folder, name, QJsonDocument(root).toJson());
}

// Runs the comparison as the command line would. The code starts at -1, which no case expects, so
// a code left unset cannot pass for a result.
int runDiff(const QString& value)
{
    int code = -1;
    EXPECT_TRUE(UiAudit::runDiffOption({QStringLiteral("Vonari"), "--audit-diff=" + value}, code));
    return code;
}

// One comparison. In the lines an @ stands for both paths joined by an arrow, as they are known
// only once the case's folder exists.
struct DiffCase
{
    const char* name;
    QJsonObject before;
    QJsonObject after;
    const char* expected; // the text of "expected.txt"; null: no file
    int code;
    QStringList lines; // what follows the paths' summary header or stands alone
};

TEST(UiAuditDiff, ComparesDumpsItemByItemWithTheExpectedList)
{
    const QJsonObject base = dumpOf({{"/Column/Text", 10, 0, 1, "One"},
                                     {"/Column/Text[1]", 10, 20, 1, "Two"}});
    // A new first sibling pushes the others one place down. Items are matched by path, so the old
    // texts count as changed and the last path as new.
    const QJsonObject renumbered = dumpOf({{"/Column/Text", 10, 0, 1, "New"},
                                           {"/Column/Text[1]", 10, 20, 1, "One"},
                                           {"/Column/Text[2]", 10, 40, 1, "Two"}});
    // A step of 0.1 in position or opacity passes as rounding: 10.0 to 10.1 matches, 10.0 to 10.2
    // is reported. Unexpected changes in one item share a line and count once, while an expected
    // one gets a line of its own. The item count is the first dump's, so going from two items to
    // three ends in "over 2 items". The code is 1 as soon as one difference has no reason, as with
    // the x rule whose reason is empty.
    const DiffCase cases[] = {
        {"itself", base, base, nullptr, 0, {"I @: matches, 2 items"}},
        {"one step of rounding",
         base,
         dumpOf({{"/Column/Text", 10.1, 0, 0.9, "One"}, {"/Column/Text[1]", 10, 20.1, 1, "Two"}}),
         nullptr,
         0,
         {"I @: matches, 2 items"}},
        {"two steps",
         base,
         dumpOf({{"/Column/Text", 10.2, 0, 0.8, "One"}, {"/Column/Text[1]", 10, 20, 1, "Two"}}),
         nullptr,
         1,
         {"W moved /Column/Text  x 10.0->10.2, opacity 1.0->0.8",
          "W @: 1 differences over 2 items"}},
        {"Off to On",
         dumpOf({{"/Switch", 0, 0, 1, "Off"}}),
         dumpOf({{"/Switch", 0, 0, 1, "On"}}),
         nullptr,
         1,
         {"W moved /Switch  text \"Off\"->\"On\"", "W @: 1 differences over 1 items"}},
        {"renumbered siblings",
         base,
         renumbered,
         nullptr,
         1,
         {"W moved /Column/Text  text \"One\"->\"New\"",
          "W moved /Column/Text[1]  text \"Two\"->\"One\"", "W new   /Column/Text[2]",
          "W @: 3 differences over 2 items"}},
        {"a prefix accepts everything under it",
         renumbered,
         base,
         "# the column was redone\n  /Column/* | * | redone  \n",
         0,
         {"I moved /Column/Text  text \"New\"->\"One\"  [expected: redone]",
          "I moved /Column/Text[1]  text \"One\"->\"Two\"  [expected: redone]",
          "I gone  /Column/Text[2]  [expected: redone]", "I @: matches (3 expected), 3 items"}},
        {"expected and unexpected in one item",
         base,
         dumpOf({{"/Column/Text", 12, 0, 1, "Uno"}, {"/Column/Text[1]", 10, 20, 1, "Two"}}),
         "/Column/Text|text|translated\n/Column/Text|x|\n",
         1,
         {"W moved /Column/Text  x 10.0->12.0",
          "I moved /Column/Text  text \"One\"->\"Uno\"  [expected: translated]",
          "W @: 1 differences (1 expected) over 2 items"}},
        {"gone and moved in path order",
         dumpOf({{"/A", 0, 0, 1, nullptr}, {"/B", 0, 0, 1, "One"}}),
         dumpOf({{"/B", 0, 0, 1, "Two"}}),
         nullptr,
         1,
         {"W gone  /A", "W moved /B  text \"One\"->\"Two\"", "W @: 2 differences over 2 items"}},
        {"no items",
         QJsonObject{{"window", "page"}},
         dumpOf({{"/Text", 0, 0, 1, nullptr}}),
         nullptr,
         1,
         {"W new   /Text", "W @: 1 differences over 0 items"}},
    };
    for (const DiffCase& test : cases) {
        // A folder for each case keeps one case's expected.txt from being read by the next.
        const QTemporaryDir folder;
        const QString a = writeDump(folder, "a.json", test.before);
        const QString b = writeDump(folder, "b.json", test.after);
        if (test.expected != nullptr)
            writeFile(folder, "expected.txt", test.expected);
        const AuditLines log;
        EXPECT_EQ(runDiff(a + u',' + b), test.code) << test.name;
        QStringList wanted;
        for (const QString& line : test.lines)
            wanted << QString(line).replace(u'@', a + " -> " + b);
        EXPECT_EQ(log.lines(), wanted) << test.name;
    }
}

TEST(UiAuditDiff, TheExpectedListKeepsItsReasonsAndSkipsBrokenLines)
{
    const QTemporaryDir folder;
    writeFile(folder, "expected.txt",
              "# a comment|x|never read\n"
              "\n"
              "/only|one\n"
              "/Bar | w | wider | on purpose \n"
              "/Bar/*|*|everything below\n"
              "/Quiet|*|\n"
              "/Quiet|x|never reached\n");
    const AuditLines log;
    // The argument names a dump that does not exist; its folder is what leads to the list.
    const QList<UiAudit::Expected> list = UiAudit::readExpected(folder.filePath("a.json"));
    EXPECT_EQ(log.lines(),
              QStringList{"W expected.txt: need path|field|why, got /only|one"});
    // Seven lines less the comment, the blank one and the one with two fields, which alone is
    // worth a warning.
    ASSERT_EQ(list.size(), 4);
    // The first two bars separate the fields and later ones belong to the reason; the blanks
    // around each part are cut.
    EXPECT_EQ(list[0].why, QStringLiteral("wider | on purpose"));

    struct Lookup
    {
        const char* path;
        const char* field;
        const char* why;
    };
    const Lookup lookups[] = {
        {"/Bar", "w", "wider | on purpose"},
        {"/Bar", "x", ""},
        {"/Bar/Text[3]", "gone", "everything below"},
        {"/Bar/Text", "new", "everything below"},
        {"/bar/Text", "x", ""},
        {"/Quiet", "x", ""},
        {"/Elsewhere", "x", ""},
    };
    for (const Lookup& lookup : lookups)
        EXPECT_EQ(UiAudit::expectedWhy(list, QString::fromLatin1(lookup.path),
                                       QString::fromLatin1(lookup.field)),
                  QString::fromUtf8(lookup.why))
            << lookup.path << ' ' << lookup.field;

    EXPECT_TRUE(UiAudit::readExpected(QStringLiteral("/nowhere/a.json")).isEmpty());
}

TEST(UiAuditDiff, TheOptionNeedsTwoReadableDumps)
{
    const QTemporaryDir folder;
    const QString a = writeDump(folder, "a.json", dumpOf({{"/Text", 0, 0, 1, "A"}}));
    const QString broken = writeFile(folder, "broken.json", "{ \"items\": [");
    const QString missing = folder.filePath(QStringLiteral("missing.json"));
    const QString twoPaths = QStringLiteral("E --audit-diff= takes two paths separated by a comma");
    struct OptionCase
    {
        QString value;
        QString line;
    };
    // One path, three paths and none fail on the count. A trailing comma does make two parts, so
    // that case gets as far as reading the second.
    const OptionCase cases[] = {
        {a, twoPaths},
        {a + u',' + a + u',' + a, twoPaths},
        {QString(), twoPaths},
        {a + u',', QStringLiteral("E cannot read ")},
        {missing + u',' + a, "E cannot read " + missing},
        {a + u',' + broken, "E " + broken + ": unterminated array"},
    };
    for (const OptionCase& test : cases) {
        const AuditLines log;
        // Code 2 sets a comparison that could not be made apart from 1, which reports differences.
        EXPECT_EQ(runDiff(test.value), 2) << test.value.toStdString();
        EXPECT_EQ(log.lines(), QStringList{test.line}) << test.value.toStdString();
    }

    // Without the option the function returns false and leaves the caller's code alone.
    int code = -1;
    EXPECT_FALSE(
        UiAudit::runDiffOption({QStringLiteral("Vonari"), QStringLiteral("--audit")}, code));
    EXPECT_EQ(code, -1);
}

// An item with more decimals than a dump keeps. The font depends on the text, so one argument
// decides whether both keys appear.
UiAudit::Item dumpedItem(const QString& path, const QRectF& rect, const QString& text)
{
    UiAudit::Item item;
    item.path = path;
    item.type = QStringLiteral("Text");
    item.file = QStringLiteral("Page.qml");
    item.rect = rect;
    item.opacity = 0.12345;
    item.text = text;
    item.font = text.isEmpty() ? QString() : QStringLiteral("Inter/14/600/0.00");
    return item;
}

TEST(UiAuditDiff, DumpsAreRoundedCutAndReadBack)
{
    const QTemporaryDir folder;
    UiAudit::Options options;
    options.dumpDir = folder.filePath(QStringLiteral("deep/dumps"));
    options.skinLabel = QStringLiteral("winui");
    const QString longText(70, u'x');
    const QList<UiAudit::Item> items = {
        dumpedItem(QStringLiteral("/Text"), QRectF(1.04, 2.06, 30.25, 19.95), longText),
        dumpedItem(QStringLiteral("/Rectangle"), QRectF(0, 0, 10, 10), QString()),
    };
    const AuditLines log;
    UiAudit::dump(options, QStringLiteral("01-menu-open"), items, QSize(200, 100));
    // The file is named after the window and the skin's label, joined by dots.
    const QString path = options.dumpDir + QStringLiteral("/01-menu-open.winui.json");
    EXPECT_EQ(log.lines(), QStringList{"I wrote " + path + " (2 items)"});

    bool ok = false;
    const QJsonObject root = UiAudit::readDump(path, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(root.value("window").toString(), QStringLiteral("01-menu-open"));
    EXPECT_EQ(root.value("skin").toString(), QStringLiteral("winui"));
    EXPECT_EQ(root.value("width").toInt(), 200);
    EXPECT_EQ(root.value("height").toInt(), 100);
    const QMap<QString, QJsonObject> byPath = UiAudit::itemsByPath(root);
    ASSERT_EQ(byPath.size(), 2);
    const QJsonObject text = byPath.value(QStringLiteral("/Text"));
    // Positions and sizes keep one decimal, and the half in 30.25 goes up to 30.3; likewise 1.04
    // becomes 1.0, 2.06 becomes 2.1 and 19.95 becomes 20.0. Opacity keeps three decimals, and the
    // text of 70 characters is cut to 64.
    EXPECT_EQ(text.value("x").toDouble(), 1.0);
    EXPECT_EQ(text.value("y").toDouble(), 2.1);
    EXPECT_EQ(text.value("w").toDouble(), 30.3);
    EXPECT_EQ(text.value("h").toDouble(), 20.0);
    EXPECT_EQ(text.value("opacity").toDouble(), 0.123);
    EXPECT_EQ(text.value("text").toString(), QString(64, u'x'));
    EXPECT_EQ(text.value("font").toString(), QStringLiteral("Inter/14/600/0.00"));
    const QJsonObject rectangle = byPath.value(QStringLiteral("/Rectangle"));
    // The keys have to be missing, not present with an empty value.
    EXPECT_FALSE(rectangle.contains("text"));
    EXPECT_FALSE(rectangle.contains("font"));

    // Indented as Qt writes it: four spaces a level, keys in order.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\n    \"height\": 100,\n    \"items\": [\n        {\n"));

    // A later dump of the same name replaces the file; no folder, no dump.
    UiAudit::dump(options, QStringLiteral("01-menu-open"), items.mid(1), QSize(200, 100));
    // mid(1) leaves the rectangle alone, so a count of one shows that the earlier two items are
    // gone.
    EXPECT_EQ(UiAudit::itemsByPath(UiAudit::readDump(path, ok)).size(), 1);
    // Started after the earlier dumps, so it sees the last call alone.
    const AuditLines quiet;
    UiAudit::dump(UiAudit::Options{}, QStringLiteral("01-menu-open"), items, QSize(200, 100));
    EXPECT_TRUE(quiet.lines().isEmpty());
}

TEST(UiAuditDiff, ADumpThatCannotBeWrittenIsReported)
{
    const QTemporaryDir folder;
    // A plain file stands where the folder's parent should be, so creating the folder fails
    // whatever rights the test runs with.
    const QString file = writeFile(folder, "a-file", "not a folder");
    const UiAudit::Options options =
        UiAudit::parseOptions({QStringLiteral("Vonari"), "--audit-dir=" + file + "/dumps"});
    EXPECT_TRUE(options.audit);
    const AuditLines log;
    UiAudit::dump(options, QStringLiteral("menu"), {}, QSize(10, 10));
    EXPECT_EQ(log.lines(),
              QStringList{"W could not write " + file + "/dumps/menu.baseline.json"});
}

TEST(UiAuditDiff, OptionsHelpAndConfiguration)
{
    const QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first"));
    const QString last = folder.filePath(QStringLiteral("a/b/last"));
    struct OptionsCase
    {
        QStringList arguments;
        bool audit;
        QString dumpDir;
        bool gallery;
    };
    // An empty folder still switches the audit on, and of two folders the last wins. The last row
    // holds near misses: names are matched whole, so a longer name, an added value or a single
    // dash sets nothing.
    const OptionsCase cases[] = {
        {{}, false, QString(), false},
        {{"--audit"}, true, QString(), false},
        {{"--audit-dir="}, true, QString(), false},
        {{"--audit-dir=" + first, "--audit-dir=" + last, "--gallery"}, true, last, true},
        {{"--audits", "--gallery=yes", "-audit"}, false, QString(), false},
    };
    for (const OptionsCase& test : cases) {
        // Parsing itself creates the folder, as the checks after the loop find it with no dump
        // written.
        const UiAudit::Options options = UiAudit::parseOptions(test.arguments);
        EXPECT_EQ(options.audit, test.audit) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.dumpDir, test.dumpDir) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.gallery, test.gallery) << test.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.skinLabel, QStringLiteral("baseline"));
        EXPECT_EQ(options.grid, 0.0);
    }
    // Only the folder that wins is made.
    EXPECT_TRUE(QDir(last).exists());
    EXPECT_FALSE(QDir(first).exists());

    // These defaults last for the process, so the calls come after the checks that expect
    // "baseline" and a grid of 0. An empty label keeps the earlier one while the grid is replaced:
    // winui with 4, then no label with 8, leave winui with 8.
    UiAudit::configure(QStringLiteral("winui"), 4);
    UiAudit::configure(QString(), 8);
    const UiAudit::Options configured = UiAudit::parseOptions({});
    EXPECT_EQ(configured.skinLabel, QStringLiteral("winui"));
    EXPECT_EQ(configured.grid, 8.0);

    EXPECT_EQ(UiAudit::help(),
              QStringLiteral(
                  "  --audit            walk every window and report layout and contrast faults\n"
                  "  --audit-dir=DIR    also dump each window's geometry there as JSON\n"
                  "  --audit-diff=A,B   compare two dumps and exit; no UI, no skin needed\n"
                  "  --gallery          open a window with every component in every state\n"));
}

TEST(UiAuditDiff, TextsOfGeometryFontsAndLuminance)
{
    EXPECT_EQ(UiAudit::geometryText(QRectF(12, 48.5, 320, 24)),
              QStringLiteral("12.0,48.5 320.0x24.0"));

    QFont semibold(QStringLiteral("Inter"));
    semibold.setPixelSize(14);
    semibold.setWeight(QFont::DemiBold);
    EXPECT_EQ(UiAudit::fontText(semibold), QStringLiteral("Inter/14/600/0.00"));
    // A size in points is written negative to keep it apart from pixels, and its fraction is
    // dropped: 9.75 gives -9. The weight, not set here, comes out as 400, Qt's normal.
    QFont points(QStringLiteral("Inter"));
    points.setPointSizeF(9.75);
    points.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    EXPECT_EQ(UiAudit::fontText(points), QStringLiteral("Inter/-9/400/0.50"));
    QFont unnamed;
    unnamed.setFamilies({});
    unnamed.setFamily(QString());
    unnamed.setPixelSize(12);
    EXPECT_EQ(UiAudit::fontText(unnamed), QStringLiteral("default/12/400/0.00"));

    EXPECT_DOUBLE_EQ(UiAudit::luminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(UiAudit::luminance(Qt::black), 0.0);
    // Luminance is taken from linear light: 0x80 is 128 of 255, or 0.502, and ((0.502 + 0.055) /
    // 1.055) to the power 2.4 gives about 0.216, far below half.
    EXPECT_NEAR(UiAudit::luminance(QColor(0x80, 0x80, 0x80)), 0.2159, 1e-4);
}

TEST(UiAuditDiff, TheReportKeepsEightMessagesACategory)
{
    UiAudit::Findings findings;
    for (int i = 0; i < 11; ++i)
        UiAudit::addFinding(findings, QStringLiteral("overlap"), QStringLiteral("pair %1").arg(i));
    // Added last but reported first: the categories come out in order of name, not of arrival.
    UiAudit::addFinding(findings, QStringLiteral("grid"), QStringLiteral("tall"));
    const AuditLines log;
    UiAudit::report(findings, QStringLiteral("menu"));
    UiAudit::report(UiAudit::Findings{}, QStringLiteral("menu"));
    QStringList wanted = {"W menu grid x1", "W     tall", "W menu overlap x11"};
    // Pairs 0 to 7 are printed in the order they were added; the header still counts 11, and the
    // remaining 3 become one closing line.
    for (int i = 0; i < 8; ++i)
        wanted << QStringLiteral("W     pair %1").arg(i);
    wanted << "W     ... and 3 more" << "I menu: clean";
    EXPECT_EQ(log.lines(), wanted);
}

} // namespace
} // namespace Vonari::UiAuditDiffTest
