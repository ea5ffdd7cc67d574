// The files that make the program a desktop citizen, as the build made them: the icons are the
// program's own pictures, enlarged by whole pixels, and the desktop entry and the metainfo name
// the id, the version and the icon the program itself carries.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <string>

#include <gtest/gtest.h>

#include "DesktopFiles.h"
#include "resources/AppIcon.h"
#include "resources/Resources.h"

namespace {

struct IconCase {
    int nSize;
    const char* const* xpm;  // the picture it must be made from
};

class PngIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(PngIcon, is_the_programs_own_picture_enlarged_by_whole_pixels)
{
    const IconCase& icon = GetParam();
    const QString path = desktop::BuiltFile(QString("icons/hicolor/%1x%1/apps/quirnel.png").arg(icon.nSize));
    const QImage built(path);
    ASSERT_FALSE(built.isNull()) << path.toStdString();
    ASSERT_EQ(built.size(), QSize(icon.nSize, icon.nSize));
    const QImage source(icon.xpm);
    const int nFactor = icon.nSize / source.width();
    ASSERT_EQ(nFactor * source.width(), icon.nSize);
    int nWrong = 0;
    for (int y = 0; y < icon.nSize; ++y)
        for (int x = 0; x < icon.nSize; ++x)
            nWrong += built.pixel(x, y) != source.pixel(x / nFactor, y / nFactor);
    EXPECT_EQ(nWrong, 0) << "pixels that are not their source pixel";
}

INSTANTIATE_TEST_SUITE_P(EverySize, PngIcon,
                         ::testing::Values(IconCase{16, kAppIcon16}, IconCase{32, kAppIcon32},
                                           IconCase{48, kAppIcon16}, IconCase{64, kAppIcon32},
                                           IconCase{128, kAppIcon32}, IconCase{256, kAppIcon32}),
                         [](const auto& info) { return std::to_string(info.param.nSize) + "px"; });

// Paints the SVG's rectangles into a picture of its own size; only what the tool writes
// (rectangles with a fill colour) is understood, anything else fails the test.
QImage PaintRectangles(QXmlStreamReader& svg)
{
    QImage picture;
    while (svg.readNextStartElement()) {
        const auto at = [&](const char* name) { return svg.attributes().value(name).toInt(); };
        if (svg.name() == QLatin1String("svg")) {
            picture = QImage(at("width"), at("height"), QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            continue;
        }
        EXPECT_EQ(svg.name(), QLatin1String("rect"));
        const QColor fill(svg.attributes().value("fill").toString());
        for (int x = at("x"); x < at("x") + at("width"); ++x)
            picture.setPixel(x, at("y"), fill.rgba());
        svg.skipCurrentElement();
    }
    return picture;
}

TEST(ScalableIcon, paints_the_32_px_picture_square_for_square)
{
    QFile file(desktop::BuiltFile("icons/hicolor/scalable/apps/quirnel.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&file);
    const QImage painted = PaintRectangles(svg);
    ASSERT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    const QImage source = QImage(kAppIcon32).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(painted.size(), source.size());
    EXPECT_EQ(painted, source);
}

// The text of the first element with this name in the built metainfo, and its attribute.
QString MetainfoValue(const QString& element, const char* attribute = nullptr)
{
    QFile file(desktop::BuiltFile(QUIRNEL_APP_ID ".metainfo.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            return attribute ? xml.attributes().value(attribute).toString() : xml.readElementText();
    }
    return {};
}

TEST(DesktopFiles, name_the_id_the_version_and_the_icon_the_program_carries)
{
    EXPECT_STREQ(kAppResources.desktopEntry, QUIRNEL_APP_ID);
    EXPECT_EQ(MetainfoValue("id"), QUIRNEL_APP_ID);
    EXPECT_EQ(MetainfoValue("launchable"), QUIRNEL_APP_ID ".desktop");

    // One version everywhere: the record in the program, the build's, the release it announces.
    const VersionResource& version = *kAppResources.version;
    EXPECT_STREQ(version.fileVersion, QUIRNEL_PROJECT_VERSION);
    EXPECT_STREQ(version.productVersion, QUIRNEL_PROJECT_VERSION);
    EXPECT_EQ(MetainfoValue("release", "version"), QUIRNEL_PROJECT_VERSION);
    EXPECT_EQ(version.languageId, 0x0409u);
    EXPECT_EQ(version.codePage, 1200u);

    EXPECT_EQ(desktop::DesktopEntryValue("Icon"), "quirnel");
    EXPECT_EQ(desktop::DesktopEntryValue("Exec"), "quirnel");
}

}  // namespace
