// Writes the desktop's pictures of the program's icon into a hicolor icon theme folder:
// PNGs at 16, 32, 48, 64, 128 and 256 px and a scalable SVG, all made from the program's own
// 16 and 32 px pictures. Each size is a whole multiple of one of them, enlarged by repeating
// pixels, so the pixel art stays crisp at every size.
// Usage: make_icons OUTPUT_DIR NAME
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <cstdio>

#include "resources/AppIcon.h"

namespace {

struct IconSize {
    int nSize;
    const char* const* xpm;  // the picture it is made from
};

constexpr IconSize kSizes[] = {
    {16, kAppIcon16}, {32, kAppIcon32},  {48, kAppIcon16},
    {64, kAppIcon32}, {128, kAppIcon32}, {256, kAppIcon32},
};

bool WritePng(const QString& themeDir, const QString& name, const IconSize& size)
{
    const QImage picture(size.xpm);
    const QImage scaled =
        picture.scaled(size.nSize, size.nSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString dir = QString("%1/%2x%2/apps").arg(themeDir).arg(size.nSize);
    return QDir().mkpath(dir) && scaled.save(dir + "/" + name + ".png", "PNG");
}

// One rectangle per run of equal pixels in a row; crispEdges keeps the squares sharp.
QString SvgOf(const QImage& picture)
{
    QString svg;
    QTextStream out(&svg);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << picture.width() << "\" height=\""
        << picture.height() << "\" viewBox=\"0 0 " << picture.width() << ' ' << picture.height()
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width();) {
            const QRgb colour = picture.pixel(x, y);
            int nRun = 1;
            while (x + nRun < picture.width() && picture.pixel(x + nRun, y) == colour)
                ++nRun;
            if (qAlpha(colour) != 0)
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << nRun
                    << "\" height=\"1\" fill=\"" << QColor(colour).name() << "\"/>\n";
            x += nRun;
        }
    }
    out << "</svg>\n";
    return svg;
}

bool WriteSvg(const QString& themeDir, const QString& name)
{
    const QString dir = themeDir + "/scalable/apps";
    QFile file(dir + "/" + name + ".svg");
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(SvgOf(QImage(kAppIcon32)).toUtf8()) > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIR NAME\n");
        return 2;
    }
    // QImage reads XPM without a display; the application only sets up the image formats.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString themeDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const IconSize& size : kSizes) {
        if (!WritePng(themeDir, name, size)) {
            std::fprintf(stderr, "make_icons: cannot write the %d px icon into %s\n", size.nSize, argv[1]);
            return 1;
        }
    }
    if (!WriteSvg(themeDir, name)) {
        std::fprintf(stderr, "make_icons: cannot write the scalable icon into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
