// Every dialog of the window stays legible over the window's dark style sheet: dialogs are windows
// of their own, so they miss the window's dark palette while its `QWidget { color: white }`
// still reaches them. Each dialog is opened by the code the window uses, drawn, and the
// contrast between the text of its labels and buttons and their background is measured on the
// drawn pixels (WCAG: at least 4.5:1).
#include "window_fixture.h"

#include "app/upgrade_all_question.h"
#include "app/work_folder_lock.h"
#include "app/yes_no_question.h"
#include "utils/folder_lock.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

using namespace ondrel;

namespace {

constexpr double LEGIBLE_CONTRAST = 4.5;
// A colour counts as the text's only when this many pixels have it (edges of glyphs blend).
constexpr int MIN_TEXT_PIXELS = 3;
// Buttons are measured inside their frame.
constexpr int BUTTON_FRAME = 3;
constexpr int POLL_MS = 10;

double channel_luminance(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG's relative luminance of an sRGB colour.
double luminance(QRgb colour)
{
    return 0.2126 * channel_luminance(qRed(colour)) + 0.7152 * channel_luminance(qGreen(colour)) +
           0.0722 * channel_luminance(qBlue(colour));
}

double contrast(QRgb one, QRgb other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// What is drawn in one text area of a dialog: its most frequent colour is the background, the
// colour of enough pixels farthest from it in contrast is the text's.
struct Reading {
    QString area;
    QRgb background = 0;
    QRgb text = 0;
    double ratio = 1.0;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading)
{
    return out << reading.area.toStdString() << ": text " << QColor(reading.text).name().toStdString() << " on "
               << QColor(reading.background).name().toStdString() << ", contrast " << reading.ratio;
}

Reading read_area(const QImage& picture, const QString& name, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    }
    Reading reading{name, 0, 0, 1.0};
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            reading.background = colour;
        }
    }
    reading.text = reading.background;
    for (const auto& [colour, count] : counts) {
        if (count >= MIN_TEXT_PIXELS && contrast(colour, reading.background) > reading.ratio) {
            reading.ratio = contrast(colour, reading.background);
            reading.text = colour;
        }
    }
    return reading;
}

// The areas of `dialog` the user reads: its shown labels with text and its shown buttons.
std::vector<std::pair<QString, QRect>> text_areas(QWidget& dialog)
{
    std::vector<std::pair<QString, QRect>> areas;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&dialog) && !label->text().isEmpty()) {
            const QRect rect = label->contentsRect().translated(label->mapTo(&dialog, QPoint(0, 0)));
            areas.emplace_back(QStringLiteral("label \"%1\"").arg(label->text().left(40)), rect);
        }
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&dialog) && !button->text().isEmpty()) {
            const QRect rect = button->rect()
                                   .adjusted(BUTTON_FRAME, BUTTON_FRAME, -BUTTON_FRAME, -BUTTON_FRAME)
                                   .translated(button->mapTo(&dialog, QPoint(0, 0)));
            areas.emplace_back(QStringLiteral("button \"%1\"").arg(button->text()), rect);
        }
    }
    return areas;
}

class DialogContrast;

struct DialogCase {
    const char* name;
    // Opens the dialog as the window or the program does, and returns once it has closed.
    std::function<void(DialogContrast&)> open;
};

void PrintTo(const DialogCase& dialog, std::ostream* out)
{
    *out << dialog.name;
}

class DialogContrast : public WindowTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open_window();
        window->show();
        // A box without a parent (the program's start) meets the same style sheet.
        qApp->setStyleSheet(window->styleSheet());
    }

    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        WindowTest::TearDown();
    }

public:
    MainWindow& main_window() const { return *window; }

    // Runs `open` and reads the dialog it shows once the dialog is up, then closes it.
    std::optional<std::vector<Reading>> read_dialog(const std::function<void()>& open)
    {
        std::optional<std::vector<Reading>> readings;
        QTimer watch;
        watch.setInterval(POLL_MS);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            watch.stop();
            const QImage picture = dialog->grab().toImage();
            readings.emplace();
            for (const auto& [name, area] : text_areas(*dialog))
                readings->push_back(read_area(picture, name, area));
            dialog->done(QDialog::Rejected);
        });
        watch.start();
        open();
        watch.stop();
        return readings;
    }
};

const std::vector<DialogCase> DIALOGS = {
    {"CloseConfirmation",
     [](DialogContrast& test) {
         ask_yes_no(test.main_window(),
                    QStringLiteral("A firmware download is running on 1 drive; closing now waits for "
                                   "it to end.\n\nClose the window when it has ended?"));
     }},
    {"WorkingFolderInUse",
     [](DialogContrast&) {
         const FolderLock held;
         std::optional<FolderLock> second;
         lock_work_folder(second, true);
     }},
    {"UpgradeAllQuestion",
     [](DialogContrast& test) {
         ask_upgrade_all(test.main_window(), {{"P3-1", "1.0 \u2192 2.0", false}, {"S5-2", "3.0 \u2192 4.0", true}});
     }},
    {"About",
     [](DialogContrast& test) {
         test.main_window().findChild<QToolButton*>(QStringLiteral("actionHelp_Topic"))->click();
     }},
};

TEST_P(DialogContrast, TextOfEveryLabelAndButtonStandsOutFromItsBackground)
{
    const auto readings = read_dialog([this] { GetParam().open(*this); });
    ASSERT_TRUE(readings) << "no dialog was shown";
    ASSERT_FALSE(readings->empty()) << "the dialog shows no text";
    for (const Reading& reading : *readings)
        EXPECT_GE(reading.ratio, LEGIBLE_CONTRAST) << reading;
}

INSTANTIATE_TEST_SUITE_P(WindowDialogs, DialogContrast, ::testing::ValuesIn(DIALOGS),
                         [](const ::testing::TestParamInfo<DialogCase>& dialog) { return dialog.param.name; });

}  // namespace
