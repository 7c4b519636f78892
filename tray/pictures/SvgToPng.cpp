// Build step: turns one of the tray's SVG pictures into its PNG resource at a given scale
// (1 for the picture's own size, 2 for its double-density twin).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: SvgToPng SOURCE.svg SCALE OUTPUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    const int scale = QByteArray(argv[2]).toInt();
    if (!renderer.isValid() || scale < 1) {
        std::fprintf(stderr, "SvgToPng: cannot draw %s\n", argv[1]);
        return 1;
    }
    QImage image(renderer.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "SvgToPng: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
