/*
 * Checks the images built into the Qt resource system under :/ui/images against one table of file
 * names and sizes. The table drives two parameterised tests, which decode an image at its listed
 * size and a PNG again at double size, and a directory comparison that fails on a missing file as
 * well as on an extra one. The resources are shared by the whole process, so the test that
 * unregisters them must also register them again before it ends.
 */
#include "app/ui/image_resources.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>

namespace ondrel {
namespace {

struct ImageCase {
    const char* name;
    int width;
    int height;
};

// Double-size files are not listed: their names are derived, so a new PNG needs one row here and
// two files in the bundle.
const ImageCase IMAGES[] = {
    {"logo.png", 180, 50},
    {"veltrane.ico", 32, 32},
    {"min.png", 60, 40},
    {"max.png", 60, 40},
    {"restore.png", 60, 40},
    {"close.png", 60, 40},
    {"hard_off.png", 50, 50},
    {"hard_on.png", 50, 50},
    {"refresh_off.png", 50, 50},
    {"refresh_on.png", 50, 50},
    {"gear_off.png", 50, 50},
    {"gear_on.png", 50, 50},
    {"help_off.png", 50, 50},
    {"help_on.png", 50, 50},
    {"upgrade_ns.png", 120, 54},
    {"upgrade_s.png", 120, 54},
    {"analysis_ns.png", 120, 54},
    {"analysis_s.png", 120, 54},
    {"transparent_gridlines.png", 385, 382},
    {"transparent.png", 100, 100},
    {"v.png", 12, 12},
    {"arrow.png", 80, 15},
    {"upgrade_enable.png", 195, 106},
    {"upgrade_clicked.png", 195, 106},
    {"upgrade_disable.png", 195, 106},
    // What the busy window shows on the controls it disables.
    {"refresh_dis.png", 50, 50},
    {"gear_dis.png", 50, 50},
    {"upgrade_ns_dis.png", 120, 54},
    {"upgrade_s_dis.png", 120, 54},
    {"analysis_ns_dis.png", 120, 54},
    {"analysis_s_dis.png", 120, 54},
    {"v_dis.png", 12, 12},
};

bool is_png(const ImageCase& c)
{
    return QString::fromLatin1(c.name).endsWith(QLatin1String(".png"));
}

// The file Qt picks for an image on a screen with two device pixels per logical one.
QString double_size_name(const char* name)
{
    return QString::fromLatin1(name).replace(QLatin1String(".png"), QLatin1String("@2x.png"));
}

QString resource(const char* name)
{
    return QStringLiteral(":/ui/images/") + QLatin1String(name);
}

class ImageResource : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageResource, LoadsAtItsSizeWithVisiblePixels)
{
    const ImageCase& c = GetParam();
    QImageReader reader(resource(c.name));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    // An image that decodes to the right size could still be fully transparent; the search stops
    // at the first pixel with any alpha.
    bool visible = false;
    for (int y = 0; y < image.height() && !visible; ++y) {
        for (int x = 0; x < image.width() && !visible; ++x)
            visible = qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(visible);
}

INSTANTIATE_TEST_SUITE_P(Bundle, ImageResource, ::testing::ValuesIn(IMAGES),
                         [](const ::testing::TestParamInfo<ImageCase>& param) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's test name, so logo.png is registered as logo_png.
                             QString name = QString::fromLatin1(param.param.name);
                             return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
                         });

TEST_P(ImageResource, HasADoubleSizeImageForSharpHighDpiScreens)
{
    const ImageCase& c = GetParam();
    if (!is_png(c))
        GTEST_SKIP() << "the window icon carries one size";
    const QImage image(QStringLiteral(":/ui/images/") + double_size_name(c.name));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(2 * c.width, 2 * c.height));
}

TEST(ImageResources, BundleHoldsExactlyTheListedImages)
{
    QStringList expected;
    for (const ImageCase& c : IMAGES) {
        expected << QString::fromLatin1(c.name);
        if (is_png(c))
            expected << double_size_name(c.name);
    }
    // Both lists are sorted the same way because the comparison is by position and entryList
    // orders names by its own rules.
    std::sort(expected.begin(), expected.end());
    QStringList found = QDir(QStringLiteral(":/ui/images")).entryList(QDir::Files);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST(ImageResources, IconHoldsOneImage)
{
    QImageReader reader(resource("veltrane.ico"));
    EXPECT_EQ(reader.imageCount(), 1);
}

TEST(ImageResources, CanBeUnregisteredAndRegisteredAgain)
{
    unregister_ui_resources();
    // A failure here must not end the test early, hence EXPECT: the registration below still has
    // to run.
    EXPECT_FALSE(QFile::exists(resource("logo.png")));
    register_ui_resources();
    EXPECT_TRUE(QFile::exists(resource("logo.png")));
}

}  // namespace
}  // namespace ondrel
