#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace Vonari {

// Compares a window's grab with its reference, tests/pictures/NAME.png, pixel by pixel within
// a small per-channel tolerance. On a mismatch the grab and a difference picture (changed pixels
// red, the rest dimmed) are written beside the test's output, in "picture-failures/".
// With VONARI_MAKE_PICTURES=1 in the environment the grab becomes the reference instead: look
// at it before it is committed.
class PictureCheck
{
public:
    // Empty when the grab matches; otherwise what differs and where the pictures were written.
    static QString compare(const QImage& grab, const QString& name, int tolerance = 2);
    // The same against a picture in hand, such as another grab of the same thing; NAME only
    // names the failure pictures.
    static QString compareWith(const QImage& grab, const QImage& reference, const QString& name,
                               int tolerance = 2);
    // Every picture of the folder that the name filters pick against its reference,
    // tests/pictures/PLACE/FILE; a reference without its picture in the folder counts too.
    // With VONARI_MAKE_PICTURES=1 the folder's pictures become the references, and the
    // references it no longer has go.
    static QString compareFolder(const QString& folder, const QString& place,
                                 const QStringList& nameFilters, int tolerance = 2);
};

} // namespace Vonari
