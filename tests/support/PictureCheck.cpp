/*
 * Turns two images into an empty string or a description of how they differ. The public entry
 * points pick the reference, from a file or from the caller, and hand it to differences, which
 * does the comparing and writes the failure pictures. In make mode, compare saves the grab over
 * the reference file instead, and compareFolder also brings the set of reference files into line
 * with the folder.
 */
#include "support/PictureCheck.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdlib>

namespace Vonari {

namespace {

constexpr char kMakeVariable[] = "VONARI_MAKE_PICTURES";
constexpr char kFailureFolder[] = "picture-failures";

// Alpha counts like the colours. With a tolerance of 2, levels 100 and 102 match while 100 and 103
// do not.
bool channelsClose(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance &&
           std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Empty when the grab matches the reference; otherwise what differs, with the failure pictures
// written.
QString differences(const QImage& grab, const QImage& referenceImage, const QString& name,
                    const QString& referenceName, int tolerance)
{
    // Both sides go to one format first, so that a difference in storage alone does not count as a
    // changed pixel.
    const QImage actual = grab.convertToFormat(QImage::Format_ARGB32);
    const QImage reference = referenceImage.convertToFormat(QImage::Format_ARGB32);
    QString problem;
    QImage difference(actual.size(), QImage::Format_ARGB32);
    // A reference file that is absent or cannot be read loads as a null image and ends up here.
    if (reference.isNull()) {
        problem = QStringLiteral("no reference picture ") + referenceName;
    } else if (reference.size() != actual.size()) {
        problem = QStringLiteral("size %1x%2, the reference is %3x%4")
                      .arg(actual.width())
                      .arg(actual.height())
                      .arg(reference.width())
                      .arg(reference.height());
    } else {
        int changed = 0;
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb got = actual.pixel(x, y);
                const bool same = channelsClose(got, reference.pixel(x, y), tolerance);
                changed += same ? 0 : 1;
                // A matching pixel is drawn at a quarter of its grey level, so grey 200 becomes 50
                // and the red ones stand out.
                difference.setPixel(x, y, same ? qRgb(qGray(got) / 4, qGray(got) / 4, qGray(got) / 4)
                                               : qRgb(255, 0, 0));
            }
        }
        // Returning here keeps a matching grab from leaving any file behind.
        if (changed == 0)
            return {};
        problem = QStringLiteral("%1 pixels differ from ").arg(changed) + referenceName;
    }
    const QString base = QLatin1String(kFailureFolder) + u'/' + name;
    // The name may itself hold folders, as compareFolder's do, so the parent of the file is made
    // and not just the failure folder.
    QDir().mkpath(QFileInfo(base).path());
    actual.save(base + QStringLiteral(".png"));
    // The difference picture has its pixels set only when the sizes match; in the other cases its
    // contents were never filled in.
    if (!reference.isNull() && reference.size() == actual.size())
        difference.save(base + QStringLiteral("-diff.png"));
    return problem + QStringLiteral("; the grab is in ") + QDir(base).absolutePath() +
           QStringLiteral(".png");
}

} // namespace

QString PictureCheck::compare(const QImage& grab, const QString& name, int tolerance)
{
    const QString referencePath =
        QStringLiteral(VONARI_TEST_PICTURES "/") + name + QStringLiteral(".png");
    // Only the value 1 switches to making; an unset or non-numeric variable reads as 0 and
    // compares.
    if (qEnvironmentVariableIntValue(kMakeVariable) == 1) {
        return grab.convertToFormat(QImage::Format_ARGB32).save(referencePath)
                   ? QString()
                   : QStringLiteral("cannot write ") + referencePath;
    }
    return differences(grab, QImage(referencePath), name, referencePath, tolerance);
}

QString PictureCheck::compareFolder(const QString& folder, const QString& place,
                                   const QStringList& nameFilters, int tolerance)
{
    const QStringList made = QDir(folder).entryList(nameFilters, QDir::Files, QDir::Name);
    QDir references(QStringLiteral(VONARI_TEST_PICTURES "/") + place);
    QString problems;
    if (qEnvironmentVariableIntValue(kMakeVariable) == 1) {
        references.mkpath(QStringLiteral("."));
        // References outside the name filters are left alone. If the folder holds no matching
        // picture, every reference that matches goes.
        for (const QString& stale : references.entryList(nameFilters, QDir::Files)) {
            if (!made.contains(stale))
                references.remove(stale);
        }
    } else {
        // This finds references without a picture; the opposite case, a picture without a
        // reference, is reported by compare below.
        for (const QString& kept : references.entryList(nameFilters, QDir::Files)) {
            if (!made.contains(kept))
                problems += QStringLiteral("no picture for the reference ") + kept + u'\n';
        }
    }
    for (const QString& file : made) {
        // The last four characters are cut because compare adds ".png" itself: "b.png" in place
        // "a" is passed as "a/b". The filters must therefore pick only names with that ending.
        const QString problem = compare(QImage(QDir(folder).filePath(file)),
                                        place + u'/' + file.chopped(4), tolerance);
        if (!problem.isEmpty())
            problems += problem + u'\n';
    }
    return problems;
}

QString PictureCheck::compareWith(const QImage& grab, const QImage& reference, const QString& name,
                                  int tolerance)
{
    // The make variable is not consulted here, so this compares even while references are being
    // made.
    return differences(grab, reference, name, QStringLiteral("the reference"), tolerance);
}

} // namespace Vonari
