/*
 * Runs the guide's script library in a bare JavaScript engine and checks its functions against
 * tables of numbers, with no window or timeline. GuideCurveScript loads the script once, calls
 * functions by name and turns the results into numbers, points or sets of four points. An arrow
 * made by one call is passed to later ones as a script value. The functions depend on the progress
 * of the drawing and the erasing, and a few on breathe or pulse, so a row of plain numbers stands
 * for a moment of the animation.
 */
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QPointF>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

// The guide's arithmetic as its layers use it: the library that Guide.qml imports, run as a
// plain script.

namespace Vonari {
namespace {

constexpr double kCurveTolerance = 1e-9;

class GuideCurveScript
{
public:
    GuideCurveScript()
    {
        QFile file(QStringLiteral(":/qml/GuideCurve.js"));
        // A constructor cannot use a fatal assertion, so a failure is only recorded here, and the
        // calls after it go on with an engine that lacks the script.
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the guide's script is not among the resources";
            return;
        }
        // ".pragma library" is QML's word for a shared script, not JavaScript.
        QString text = QString::fromUtf8(file.readAll());
        text.replace(QStringLiteral(".pragma library"), QString());
        // Evaluated at the top level, the script's functions become properties of the global
        // object, where call looks them up; the file name serves error messages.
        const QJSValue result = m_engine.evaluate(text, file.fileName());
        if (result.isError())
            ADD_FAILURE() << result.toString().toStdString();
    }

    QJSValue call(const char* name, const QJSValueList& arguments)
    {
        const QJSValue result =
            m_engine.globalObject().property(QString::fromLatin1(name)).call(arguments);
        EXPECT_FALSE(result.isError()) << name << ": " << result.toString().toStdString();
        return result;
    }

    double number(const char* name, const QJSValueList& arguments)
    {
        // An undefined result turns into NaN, which no EXPECT_NEAR accepts, so a function that
        // returns nothing does not pass.
        return call(name, arguments).toNumber();
    }

    static QPointF point(const QJSValue& value)
    {
        return {value.property(QStringLiteral("x")).toNumber(),
                value.property(QStringLiteral("y")).toNumber()};
    }

    // Four points of a cubic, or none for a null segment.
    static std::optional<std::vector<QPointF>> points(const QJSValue& value)
    {
        if (value.isNull())
            return std::nullopt;
        std::vector<QPointF> out;
        for (quint32 i = 0; i < 4; ++i)
            out.push_back(point(value.property(i)));
        return out;
    }

private:
    // Values it returned can be passed only to functions of the same engine, which is why each
    // test keeps one GuideCurveScript for its whole length.
    QJSEngine m_engine;
};

void expectNearPoint(const QPointF& actual, const QPointF& expected, double tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(GuideCurve, TheArrowStandsOnTheIconsX)
{
    GuideCurveScript script;
    const auto arrow = GuideCurveScript::points(script.call("arrow", {300}));
    ASSERT_TRUE(arrow);
    // From the icon's x of 300 the points lie at -50, -35, 0 and 0. The last two share their x, so
    // the curve ends going straight up to the tip at y 5; a tolerance of 0 asks for exact values.
    expectNearPoint((*arrow)[0], {250, 105}, 0);
    expectNearPoint((*arrow)[1], {265, 55}, 0);
    expectNearPoint((*arrow)[2], {300, 65}, 0);
    expectNearPoint((*arrow)[3], {300, 5}, 0);
}

// The trimmed segment is the same curve: its point at s lies on the full curve at
// erase + (draw - erase) * s, ends included.
TEST(GuideCurve, TheTrimmedPieceFollowsTheFullCurve)
{
    struct Trim
    {
        double erase;
        double draw;
    };
    constexpr Trim kTrims[] = {{0, 1}, {0, 0.5}, {0.3, 0.7}, {0.92, 1}, {0.001, 0.002}};
    GuideCurveScript script;
    const QJSValue arrow = script.call("arrow", {300});
    for (const Trim& trim : kTrims) {
        SCOPED_TRACE(testing::Message() << "erase " << trim.erase << " draw " << trim.draw);
        const QJSValue segment = script.call("trim", {arrow, trim.erase, trim.draw});
        ASSERT_TRUE(GuideCurveScript::points(segment));
        for (const double s : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            const QPointF onSegment = GuideCurveScript::point(script.call("pointAt", {segment, s}));
            // For example, erase 0.3, draw 0.7 and s 0.25 give 0.3 + 0.4 x 0.25 = 0.4 on the full
            // curve.
            const QPointF onCurve = GuideCurveScript::point(
                script.call("pointAt", {arrow, trim.erase + (trim.draw - trim.erase) * s}));
            expectNearPoint(onSegment, onCurve, kCurveTolerance);
        }
    }
    // The whole range is the curve itself.
    const auto whole = GuideCurveScript::points(script.call("trim", {arrow, 0, 1}));
    const auto full = GuideCurveScript::points(arrow);
    for (int i = 0; i < 4; ++i)
        expectNearPoint((*whole)[size_t(i)], (*full)[size_t(i)], kCurveTolerance);
}

TEST(GuideCurve, NothingIsLeftOnceTheEraseCatchesUpWithTheDraw)
{
    struct Trim
    {
        double erase;
        double draw;
    };
    // Equal ends and an erase beyond the draw both have to give null, not a segment of no length.
    constexpr Trim kEmpty[] = {{1, 1}, {0, 0}, {0.5, 0.5}, {0.7, 0.3}};
    GuideCurveScript script;
    const QJSValue arrow = script.call("arrow", {300});
    for (const Trim& trim : kEmpty) {
        SCOPED_TRACE(testing::Message() << "erase " << trim.erase << " draw " << trim.draw);
        EXPECT_TRUE(script.call("trim", {arrow, trim.erase, trim.draw}).isNull());
    }
}

// The tip looks straight down its second control point, so the fins leave it at 90 degrees
// plus and minus 47 in the window's y-down coordinates, 5 px long when grown.
TEST(GuideCurve, TheFinsLeaveTheTipAt47DegreesEitherSideOfTheCurve)
{
    GuideCurveScript script;
    const QJSValue arrow = script.call("arrow", {300});
    const double pi = std::acos(-1.0);
    for (const int side : {1, -1}) {
        SCOPED_TRACE(side);
        // Side 1 is at 137 degrees, left and down from the tip, and side -1 at 43, right and down.
        // A grown fin of side 1 ends near (296.34, 8.41).
        const double angle = (90 + side * 47) * pi / 180;
        const QPointF direction = GuideCurveScript::point(script.call("finDirection", {arrow, side}));
        expectNearPoint(direction, {std::cos(angle), std::sin(angle)}, 1e-12);
        expectNearPoint(GuideCurveScript::point(script.call("finEnd", {arrow, side, 1})),
                   {300 + 5 * std::cos(angle), 5 + 5 * std::sin(angle)}, 1e-12);
        expectNearPoint(GuideCurveScript::point(script.call("finEnd", {arrow, side, 0})), {300, 5}, 0);
    }
    // One fin each side of the shaft.
    EXPECT_LT(GuideCurveScript::point(script.call("finEnd", {arrow, 1, 1})).x(), 300);
    EXPECT_GT(GuideCurveScript::point(script.call("finEnd", {arrow, -1, 1})).x(), 300);
}

TEST(GuideCurve, DropletsAppearAsTheDrawingPassesThemAndFallWhenErased)
{
    struct Appear
    {
        double draw;
        double delay;
        double appear;
        double scale;
    };
    // The rows fit four times the distance that draw is past delay, held between 0 and 1: (0.18 -
    // 0.08) x 4 = 0.4, while (0.4 - 0.08) x 4 = 1.28 stays at 1. The scale fits 0.2 + 0.8 x 0.4 =
    // 0.52.
    constexpr Appear kAppears[] = {
        {0.0, 0.08, 0.0, 0.2}, {0.08, 0.08, 0.0, 0.2}, {0.18, 0.08, 0.4, 0.52},
        {0.5, 0.29, 0.84, 0.872}, {0.4, 0.08, 1.0, 1.0}, {1.0, 0.92, 0.32, 0.456},
    };
    GuideCurveScript script;
    for (const Appear& row : kAppears) {
        SCOPED_TRACE(testing::Message() << "draw " << row.draw << " delay " << row.delay);
        const double appear = script.number("dropletAppear", {row.draw, row.delay});
        EXPECT_NEAR(appear, row.appear, 1e-12);
        EXPECT_NEAR(script.number("dropletScale", {appear}), row.scale, 1e-12);
    }

    struct Fall
    {
        double erase;
        double fall;
        double opacity;
    };
    // Fall and fade both follow the square root of erase: at 0.5 that is about 0.7071, so the fall
    // is 2.1213 of 3 and the opacity 0.2929, well past the middle at half the erasing.
    const double half = std::sqrt(0.5);
    const Fall kFalls[] = {{0, 0, 1}, {0.5, 3 * half, 1 - half}, {1, 3, 0}};
    for (const Fall& row : kFalls) {
        SCOPED_TRACE(testing::Message() << "erase " << row.erase);
        EXPECT_NEAR(script.number("dropletFall", {row.erase}), row.fall, 1e-12);
        EXPECT_NEAR(script.number("dropletOpacity", {1, row.erase}), row.opacity, 1e-12);
    }

    struct Hue
    {
        double hue;
        const char* picture;
    };
    // The warm picture starts at 0.05 itself, and 0.049 is still neutral.
    constexpr Hue kHues[] = {{-0.06, "qrc:/guide-droplet-cool.png"},
                             {0.0, "qrc:/guide-droplet-neutral.png"},
                             {0.049, "qrc:/guide-droplet-neutral.png"},
                             {0.05, "qrc:/guide-droplet-warm.png"}};
    for (const Hue& row : kHues)
        EXPECT_EQ(script.call("dropletPicture", {row.hue}).toString(),
                  QString::fromLatin1(row.picture))
            << row.hue;
}

TEST(GuideCurve, TheBloomSwellsWithBreathAndPulseAndShrinksAsTheArrowIsErased)
{
    // By the formula below, (0, 1, 0.5) gives r = 17 x 0.6 = 10.2 and a size of 204. At erase
    // 0.875 the shrinking factor just reaches its floor of 0.3, and at 1 the floor holds, so (1,
    // 1, 1) gives 20 x 0.3 = 6 and 120.
    struct Bloom
    {
        double breathe;
        double pulse;
        double erase;
        double size;
    };
    // 240 x r / 12 with r = (12 + 3 breathe + 5 pulse) x max(0.3, 1 - 0.8 erase).
    constexpr Bloom kBlooms[] = {
        {0, 0, 0, 240},   {1, 0, 0, 300},     {0, 1, 0, 340},  {1, 1, 0, 400},
        {0, 1, 0.5, 204}, {0, 0, 0.875, 72}, {1, 1, 1, 120},
    };
    GuideCurveScript script;
    for (const Bloom& row : kBlooms)
        EXPECT_NEAR(script.number("bloomSize", {row.breathe, row.pulse, row.erase}), row.size, 1e-9)
            << row.breathe << " " << row.pulse << " " << row.erase;
}

TEST(GuideCurve, TheRimSpotGrowsWithTheDrawingAndThePulse)
{
    struct Spot
    {
        double draw;
        double pulse;
        double radius;
    };
    // The first half of the drawing adds 10 to the radius and the second 28, with 49 midway
    // between 35 and 63; a full pulse adds 14 more at the end.
    constexpr Spot kSpots[] = {{0, 0, 25}, {0.5, 0, 35}, {0.75, 0, 49}, {1, 0, 63}, {1, 1, 77}};
    GuideCurveScript script;
    for (const Spot& row : kSpots)
        EXPECT_NEAR(script.number("rimSpotRadius", {row.draw, row.pulse}), row.radius, 1e-12)
            << row.draw << " " << row.pulse;
}

// The haze, bokeh and flare follow the drawing and the erasing; the light rides the point being
// drawn until erasing begins, then the point being erased.
TEST(GuideCurve, TheLayersFollowTheDrawingAndTheErasing)
{
    struct Value
    {
        const char* function;
        double first;
        double second;
        double expected;
    };
    // The first number is the draw, the second the erase. hazeOpacity fits 1.5 x draw, held at 1,
    // times 1 - erase. bokehOpacity at (1, 0.5) fits 0.7 x (1 - 1.5 x 0.5) = 0.175; at 0.8 that
    // would fall below 0 and is held there. activeParameter gives the draw while erase is 0 and
    // the erase after that.
    constexpr Value kValues[] = {
        {"hazeScale", 0, 0, 0.3},          {"hazeScale", 0.5, 0, 0.65},
        {"hazeScale", 1, 0, 1},            {"hazeOpacity", 0.2, 0, 0.3},
        {"hazeOpacity", 0.8, 0, 1},        {"hazeOpacity", 1, 0.25, 0.75},
        {"hazeOpacity", 1, 1, 0},          {"bokehOpacity", 0.25, 0, 0.315},
        {"bokehOpacity", 1, 0, 0.7},       {"bokehOpacity", 1, 0.5, 0.175},
        {"bokehOpacity", 1, 0.8, 0},       {"flareOffset", 0, 0, -20},
        {"flareOffset", 0.5, 0, -10},      {"flareOffset", 1, 0, 0},
        {"flareOffset", 1, 1, 15},         {"activeParameter", 0.6, 0, 0.6},
        {"activeParameter", 1, 0.3, 0.3},  {"activeParameter", 0, 0, 0},
    };
    GuideCurveScript script;
    for (const Value& row : kValues)
        EXPECT_NEAR(script.number(row.function, {row.first, row.second}), row.expected, 1e-12)
            << row.function << "(" << row.first << ", " << row.second << ")";
}

} // namespace
} // namespace Vonari
