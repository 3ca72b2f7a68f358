// Whole analyses through the Analysis panel and the real workers on the emulated bay.
#include "archive_oracle.h"
#include "cli_support.h"

#include "cli/drive_platform.h"

#include "app/analysis.h"
#include "app/sealed_file_viewer.h"
#include "app/window_palette.h"
#include "disk/analysis/analysis_archive.h"
#include "disk/disk_cmd.h"
#include "disk/jobs/disk_bcom.h"
#include "disk/jobs/disk_com.h"
#include "disk/jobs/jfs_job.h"
#include "disk/record/parse.h"
#include "disk/record/render.h"
#include "disk/time_out.h"
#include "support/family_bay.h"
#include "support/holding_latch.h"
#include "utils/file_io.h"
#include "utils/local_date.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

using namespace ondrel;
using namespace ondrel::emulator;
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Message = std::pair<int, std::string>;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Everything a worker sends, in order, as it is sent.
class Sent {
public:
    explicit Sent(DiskWorker& worker)
    {
        // The direct connection stores each message in the thread that sends it, before the
        // sending returns, so nothing waits in an event queue. The test thread may read the list
        // meanwhile, hence the mutex.
        connection_ = QObject::connect(
            &worker, &DiskWorker::trigger, &worker,
            [this](int code, const QString& text) {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.emplace_back(code, text.toStdString());
            },
            Qt::DirectConnection);
    }
    // The handler holds a pointer to this object, and the worker may outlive it.
    ~Sent() { QObject::disconnect(connection_); }

    // The archive the messages make: each collection job's result (notes of code 1 left out),
    // then the journal's pieces joined, or its failure.
    ordered_json expected_archive(const std::string& serial) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ordered_json archive = start_analysis_record(serial, "Veltrane Ondrel Tool-1.4.0.0");
        std::size_t job = 0;
        std::string journal;
        ordered_json journal_failure;
        // Messages do not name their job, so their position does: each message with a code other
        // than 1 closes the next collection job, and what comes after the last job belongs to the
        // journal. Codes 1, -1, 0 at the start give the first job the answer -1 and the second the
        // answer 0.
        for (const auto& [code, text] : messages_) {
            if (job < COLLECTION_JOBS.size()) {
                if (code != 1)
                    archive[COLLECTION_JOBS[job++]] = analysis_answer(code, text);
            } else if (code == 0) {
                // In the journal part code 0 brings a piece to append, codes 1 and 2 add nothing,
                // and another code is a failure, of which the last one counts.
                journal += parse_record(text).at("log").as_text();
            } else if (code != 1 && code != 2) {
                journal_failure = analysis_answer(code, text);
            }
        }
        // A failure replaces the pieces gathered before it. Without one the answer has code 0,
        // even if no piece came and the text is empty.
        archive["jfs"] = journal_failure.is_null() ? analysis_answer(0, journal) : journal_failure;
        return archive;
    }

private:
    QMetaObject::Connection connection_;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

// A user-mode worker whose "pec" job runs out of its time limit.
class PecTimesOut : public DiskCom {
public:
    using DiskCom::DiskCom;

protected:
    // Takes the real command list and swaps the job of "pec" alone, so the jobs before it run as
    // they do on a normal worker.
    std::vector<Command> commands() override
    {
        std::vector<Command> all = DiskCom::commands();
        for (Command& command : all) {
            if (command.keyword == "pec") {
                command.job = [this](const JobRequest&) {
                    // The first of the two texts is the one for a time-out; the time-out test
                    // expects it word for word in the panel.
                    guarded("pec", {"Read PEC table failed(Timeout)!", "Read PEC table failed({})!"},
                            [] { throw time_out_error(); });
                };
            }
        }
        return all;
    }
};

// Runs the event loop while it waits, because what the worker thread sends reaches the panel
// through that loop; a plain sleep would never see the condition come true. The condition is asked
// once more at the end, so one that turned true in the last pass still counts. Returns false once
// the limit is over.
bool wait_until(const std::function<bool()>& condition, int limit_ms = 120000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition() && elapsed.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

}  // namespace

// Runs each test inside a temporary folder made the current one, as the panel puts its "analyze"
// and "log" folders there. A test adds an emulated drive, makes a panel for it and runs an
// analysis; it then compares the table, the panel's data and the sealed files with the messages
// recorded from the worker.
class AnalysisPanel : public FamilyBayTest {
protected:
    void SetUp() override
    {
        FamilyBayTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // Saved before the change, so that TearDown can leave the temporary folder before it is
        // deleted.
        original = QDir::currentPath();
        QDir::setCurrent(folder.path());
        key_file = fs::path(folder.path().toStdString()) / "keys.json";
        // ondrel-cli gets this file on its command line to open what the panel sealed with the
        // installed key.
        write_vda_key_file(key_file, *installed_keys().vda_key);
    }
    void TearDown() override
    {
        // The panel goes first, while the temporary folder is still the current one: its deletion
        // may have to finish writing an archive. Then the worker is waited for, so that no job
        // still talks to the emulated bay when the base class takes it down.
        panel.reset();
        if (worker)
            worker->wait();
        QDir::setCurrent(original);
        FamilyBayTest::TearDown();
    }

    Analysis& make_panel(std::shared_ptr<DiskWorker> drive)
    {
        worker = std::move(drive);
        // Attached before a job can start, so the record misses no message.
        sent = std::make_unique<Sent>(*worker);
        panel = std::make_unique<Analysis>(worker, QStringLiteral("main window line\n"));
        panel->resize(900, 400);
        // The counters are not set back when a further panel is made; a test with several analyses
        // compares with a count taken earlier.
        QObject::connect(panel.get(), &JobPanel::work, [this] { ++works; });
        QObject::connect(panel.get(), &JobPanel::done, [this] { ++dones; });
        return *panel;
    }
    Analysis& user_panel(const std::string& node, const std::string& serial)
    {
        return make_panel(std::make_shared<DiskCom>(node, serial));
    }

    // Runs one analysis to its end.
    void analyze()
    {
        // The end is a rise over this count, which also works for the second analysis of a test.
        const int before = dones;
        panel->action_button()->click();
        // A failed assertion leaves this helper only; the calling test goes on to its own checks.
        ASSERT_TRUE(wait_until([&] { return dones > before; })) << "the analysis did not end";
        // Once the worker is idle too, a test may change the drive's content or start again
        // without a job still running.
        worker->wait();
    }

    // For the serial "VT4-1" this is "analyze/VDA-", the day's text, then "/VT4-1.vda" below the
    // temporary folder.
    fs::path archive_of(const std::string& serial) const
    {
        return fs::path(folder.path().toStdString()) / "analyze" / ("VDA-" + today_text()) / (serial + ".vda");
    }
    // The archive as ondrel-cli shows it, without the parsed answers it adds.
    ordered_json opened_archive(const std::string& serial) const
    {
        const CliRun run = run_cli({"open", "--key-file", key_file.string(), archive_of(serial).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        ordered_json archive = ordered_json::parse(run.out);
        for (auto& item : archive.items()) {
            // The record also holds plain values such as the serial number, and erasing a key from
            // one of those would throw.
            if (item.value().is_object())
                item.value().erase("parsed");
        }
        return archive;
    }

    // The name and the type must both fit a child of the panel, and the panel must have been made
    // before.
    template <typename Widget>
    Widget& widget(const char* name) const
    {
        return *panel->findChild<Widget*>(QString::fromLatin1(name));
    }
    // The summary table: per row its cells (empty cells left out), each "text" or "text@column+span".
    Rows rows() const
    {
        const QTableWidget& table = widget<QTableWidget>("tableWidget");
        Rows all;
        for (int row = 0; row < table.rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < table.columnCount(); ++column) {
                const QTableWidgetItem* item = table.item(row, column);
                if (!item)
                    continue;
                std::string cell = item->text().toStdString();
                const int span = table.columnSpan(row, column);
                // An empty cell over both columns of a two-column table reads "@0+2", while a cell
                // in a single column is its bare text. A wrong span therefore fails the same
                // comparison as a wrong text.
                if (span > 1)
                    cell += "@" + std::to_string(column) + "+" + std::to_string(span);
                cells.push_back(cell);
            }
            all.push_back(cells);
        }
        return all;
    }

    QTemporaryDir folder;
    QString original;
    fs::path key_file;
    // The members go in reverse order: the panel, then the record of messages, then the worker
    // both are tied to, and the temporary folder last.
    std::shared_ptr<DiskWorker> worker;
    std::unique_ptr<Sent> sent;
    std::unique_ptr<Analysis> panel;
    int works = 0;
    int dones = 0;
};

TEST_F(AnalysisPanel, P4DriveShowsThePeLineAndNvmeSmartAndArchivesEverything)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    user_panel(bay->node_of(*drive), "VT4-1");
    analyze();

    EXPECT_EQ(works, 1);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(widget<QProgressBar>("progressBar").value(), 100);
    EXPECT_TRUE(panel->action_button()->isEnabled());
    EXPECT_TRUE(widget<QLineEdit>("lineEditError").isHidden());

    const Rows shown = rows();
    ASSERT_GE(shown.size(), 4u);
    ASSERT_EQ(shown[0].size(), 2u);
    // A search backwards from position 0 can match only at the start, so the result 0 means that
    // the cell begins with this text. The number after it is left open.
    EXPECT_EQ(shown[0][0].rfind("P/E Count: ", 0), 0u) << shown[0][0];
    EXPECT_EQ(shown[0][1].rfind("Grown Bad Block Count: ", 0), 0u) << shown[0][1];
    // A blank line: one cell without text that spans both columns.
    EXPECT_EQ(shown[1], (std::vector<std::string>{"@0+2"}));
    // A line with a colon is cut at it, the colon going with the second cell.
    EXPECT_EQ(shown[2], (std::vector<std::string>{"S.M.A.R.T Information", ":"}));
    const Record smart = parse_record(panel->data()["smart"]["info"].get<std::string>());
    const Record& standard = smart.at("standard smart").as_record();
    // Three rows stand above the SMART values: the counters, the blank line and the heading. Each
    // entry of the record then has a row of its own, in the record's order.
    ASSERT_EQ(shown.size(), 3 + standard.size());
    std::size_t row = 3;
    for (const RecordEntry& entry : standard) {
        const std::string value = entry.value.is_text() ? entry.value.as_text() : render_record_text(entry.value);
        EXPECT_EQ(shown[row++], (std::vector<std::string>{entry.key.as_text(), ":   " + value}));
    }

    // The archive holds exactly what the worker sent, the whole journal included.
    const ordered_json expected = sent->expected_archive("VT4-1");
    // The file and the panel's own data are each compared with the recorded messages, which did
    // not pass through the panel. An error in how the panel gathers answers cannot hide in both
    // sides.
    EXPECT_EQ(opened_archive("VT4-1"), expected);
    EXPECT_EQ(panel->data(), expected);
    EXPECT_EQ(expected["jfs"]["error"], 0);
    // Compared over the length of the drive's text; anything the journal holds after it is not
    // looked at here.
    EXPECT_EQ(expected["jfs"]["info"].get<std::string>().substr(0, drive->content.jfs_logs[2].size()),
              drive->content.jfs_logs[2]);
    const std::string plain = open_with_openssl(archive_of("VT4-1"), *installed_keys().vda_key);
    // Trailing spaces are cut before the comparison: the index of the last other character plus
    // one is the length to keep. The expected text is compact JSON with characters outside ASCII
    // escaped, so this checks the exact bytes, not just equal values.
    EXPECT_EQ(plain.substr(0, plain.find_last_not_of(' ') + 1), expected.dump(-1, ' ', true));

    const QTextBrowser& link = widget<QTextBrowser>("textBrowserVDA");
    // The panel was not shown in this test, so a widget in it is not visible even when it should
    // be; what counts is that the link was not hidden explicitly.
    EXPECT_TRUE(link.isVisible() || !link.isHidden());
    EXPECT_EQ(link.toPlainText().toStdString(), "VDA File Path: " + archive_of("VT4-1").string());
    // The link's target is relative to the working folder, while the text beside it shows the full
    // path.
    EXPECT_NE(
        link.toHtml().indexOf(QStringLiteral("href=\"analyze/VDA-%1\"").arg(QString::fromStdString(today_text()))), -1);

    // The panel's own log: the main window's text, then its lines, sealed in the day's log folder.
    const std::string log = panel->log().toStdString();
    EXPECT_EQ(log.rfind("main window line\nGet info, error code is 0, current analyze percent is ", 0), 0u) << log;
    EXPECT_NE(log.find("Get spb, error code is 0, current analyze percent is 40%"), std::string::npos) << log;
    // Searched as one piece, so these lines must follow each other directly: the journal's end,
    // the table, then the saved archive.
    EXPECT_NE(log.find("Get jfs log, error code is 1\nGet JFS log finished!\nShow disk smart info\n"
                       "Analyze data has been saved in " +
                       archive_of("VT4-1").string() + "\n"),
              std::string::npos)
        << log;
    const fs::path log_file =
        fs::path(folder.path().toStdString()) / "log" / ("LOG-" + today_text()) / "ANALYZE-VT4-1.DEBUG";
    const CliRun opened_log = run_cli({"open", "--key-file", key_file.string(), log_file.string()});
    // The sealed file must be up to date when the analysis ends, with its last lines included.
    EXPECT_EQ(opened_log.out, log);
}

TEST_F(AnalysisPanel, AFolderTheDesktopCannotOpenIsShownWithItsPathToCopy)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    user_panel(bay->node_of(*drive), "VT4-1");
    analyze();
    const QString archive_folder = QString::fromStdString(archive_of("VT4-1").parent_path().string());
    const QString href = QStringLiteral("analyze/VDA-%1").arg(QString::fromStdString(today_text()));

    std::vector<QUrl> asked;
    // Stands in for the desktop, so the test starts no program and can see the address it was
    // asked to open.
    panel->set_folder_opener([&asked](const QUrl& url) {
        asked.push_back(url);
        return true;
    });
    // Sends the signal a click on the link would send, with the same relative target.
    emit widget<QTextBrowser>("textBrowserVDA").anchorClicked(QUrl(href));
    ASSERT_EQ(asked.size(), 1U);
    // The relative target must arrive as the full path of the folder, as another program need not
    // share the working folder.
    EXPECT_EQ(asked.front(), QUrl::fromLocalFile(archive_folder));
    EXPECT_EQ(panel->findChild<QMessageBox*>("unopenedFolderBox"), nullptr) << "opened: nothing to show";

    panel->set_folder_opener([](const QUrl&) { return false; });  // no program for folders
    emit widget<QTextBrowser>("textBrowserVDA").anchorClicked(QUrl(href));
    auto* box = panel->findChild<QMessageBox*>("unopenedFolderBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(archive_folder)) << box->text().toStdString();
    QAbstractButton* copy = nullptr;
    // The button is found by its label, so the label is part of what is tested.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Copy")
            copy = button;
    }
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), archive_folder);
}

namespace {

// The group box's own drawing of its title check box, where it is.
struct GroupBoxGeometry : QGroupBox {
    static QRect check_box(const QGroupBox& box)
    {
        QStyleOptionGroupBox option;
        static_cast<const GroupBoxGeometry&>(box).initStyleOption(&option);
        // The rectangle is in the group box's own coordinates; the test moves it into the window's
        // before it reads pixels.
        return box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, &box);
    }
};

// The mean over an area, from 0 for black to 1 for white. The right and bottom edges of a QRect
// belong to it, hence the "<=": an area 13 wide and 13 high sums 169 pixels, which is also the
// divisor. The area must not be empty and must lie within the image.
double mean_lightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            sum += QColor(image.pixel(x, y)).lightnessF();
    }
    return sum / (area.width() * area.height());
}

}  // namespace

TEST_F(AnalysisPanel, TheTitleCheckBoxShowsItsStateAndALeftOutPanelLooksDimmed)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    user_panel(bay->node_of(*drive), "VT4-1");
    QWidget window;  // the main window's dark ground under the panel
    apply_dark_palette(window);
    window.setAutoFillBackground(true);
    window.resize(panel->size());
    // Done before the window is shown: a widget turns invisible when its parent changes, and then
    // appears together with its window.
    panel->setParent(&window);
    window.show();
    auto& box = widget<QGroupBox>("groupBox");
    const QRect in_box = GroupBoxGeometry::check_box(box);
    ASSERT_TRUE(in_box.isValid());
    // The picture is taken of the whole window, so the rectangle is moved by the box's place in
    // it.
    const QRect check_box = in_box.translated(box.mapTo(&window, QPoint(0, 0)));

    // Both pictures are taken before anything is compared, with the same size and layout, so the
    // same rectangle fits both.
    const QImage checked = window.grab().toImage();
    box.setChecked(false);
    const QImage unchecked = window.grab().toImage();
    panel->setParent(nullptr);  // the fixture owns the panel

    // Unchecked: an empty frame on the dark ground, not a white square; checked: the tick image.
    EXPECT_LT(mean_lightness(unchecked, check_box), 0.35);
    // A difference rather than a fixed value: the tick must stand out from the empty frame,
    // however bright it is by itself.
    EXPECT_GT(mean_lightness(checked, check_box) - mean_lightness(unchecked, check_box), 0.1);
    // The serial number in the title is dimmed once the panel is left out.
    const QRect title(check_box.right() + 2, check_box.top(), 80, check_box.height());
    // The brightest pixel is taken instead of the mean, because thin letters cover little of the
    // strip and a mean would tell mostly of the ground behind them.
    double brightest_checked = 0;
    double brightest_unchecked = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
        for (int x = title.left(); x <= title.right(); ++x) {
            brightest_checked = std::max(brightest_checked, QColor(checked.pixel(x, y)).lightnessF());
            brightest_unchecked = std::max(brightest_unchecked, QColor(unchecked.pixel(x, y)).lightnessF());
        }
    }
    EXPECT_GT(brightest_checked, 0.9);
    EXPECT_LT(brightest_unchecked, 0.6);
}

TEST_F(AnalysisPanel, N7DriveShowsFatalErrorAndFlashIdAndItsJournalFailure)
{
    auto drive = add_vt(VtProject::n7, VtMode::user, "VT7-1");
    user_panel(bay->node_of(*drive), "VT7-1");
    analyze();

    // The expected text is built from the answer the panel kept, so the test holds for whatever id
    // the emulated drive reports.
    const Record info = parse_record(panel->data()["info"]["info"].get<std::string>());
    char flash[64];
    const Items& id = info.at("flash id").items();
    // Each of the five numbers becomes two hexadecimal digits: 1, 171, 0, 0, 0 would read "Flash
    // ID: 01 AB 00 00 00".
    std::snprintf(flash, sizeof flash, "Flash ID: %02llX %02llX %02llX %02llX %02llX",
                  static_cast<unsigned long long>(id[0].as_int()), static_cast<unsigned long long>(id[1].as_int()),
                  static_cast<unsigned long long>(id[2].as_int()), static_cast<unsigned long long>(id[3].as_int()),
                  static_cast<unsigned long long>(id[4].as_int()));
    const Rows shown = rows();
    ASSERT_GE(shown.size(), 5u);
    // The drive holds a panic log.
    EXPECT_EQ(shown[1], (std::vector<std::string>{"Fatal Error: yes", flash}));
    EXPECT_EQ(shown[3], (std::vector<std::string>{"S.M.A.R.T Information", ":"}));

    const ordered_json archive = opened_archive("VT7-1");
    EXPECT_EQ(archive, sent->expected_archive("VT7-1"));
    // A journal the drive does not support does not stop the analysis: the archive is written with
    // the refusal in the journal's place.
    EXPECT_EQ(archive["jfs"], analysis_answer(-1, "Read log failed(The feature not supported)!"));
}

TEST_F(AnalysisPanel, SataDriveUsesFiveColumns)
{
    auto drive = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    user_panel(bay->node_of(*drive), "SX5-1");
    analyze();

    EXPECT_EQ(widget<QTableWidget>("tableWidget").columnCount(), 5);
    const Rows shown = rows();
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(shown[0].size(), 2u);
    EXPECT_EQ(shown[0][0].rfind("P/E Count: ", 0), 0u);
    EXPECT_EQ(shown[0][0].back() != ' ', true);
    // The text sits in one cell over the first three of the five columns; what follows the span's
    // number is left open.
    EXPECT_EQ(shown[1][0].rfind("Fatal Error: no@0+3", 0), 0u) << shown[1][0];
    // Here the heading stays whole in a single cell over all five columns, colon included, unlike
    // the two-column table of an NVMe drive.
    EXPECT_EQ(shown[3], (std::vector<std::string>{"S.M.A.R.T Information:@0+5"}));
    EXPECT_EQ(shown[4], (std::vector<std::string>{"ID", "Norminal", "Worst", "RawData", "Description"}));
    const Record smart = parse_record(panel->data()["smart"]["info"].get<std::string>());
    const RecordEntry& first = *smart.at("standard smart").as_record().begin();
    char id[8];
    char raw[32];
    // The id gets at least two digits and the raw value twelve: an id of 5 reads "05" and a raw
    // value of 100 reads "0x000000000064".
    std::snprintf(id, sizeof id, "%02llX", static_cast<unsigned long long>(first.key.as_int()));
    std::snprintf(raw, sizeof raw, "0x%012llX", static_cast<unsigned long long>(first.value.at("raw").as_int()));
    EXPECT_EQ(shown[5], (std::vector<std::string>{id, std::to_string(first.value.at("nominal").as_int()),
                                                  std::to_string(first.value.at("worst").as_int()), raw,
                                                  first.value.at("desc").as_text()}));
    EXPECT_EQ(opened_archive("SX5-1"), sent->expected_archive("SX5-1"));
}

namespace {

// Every row of the summary is high enough for its cells wrapped at their columns' widths, some
// cell does wrap, and the table is as high as its rows.
void expect_rows_fit_their_wrapped_cells(const QTableWidget& table)
{
    const QFontMetrics metrics(table.font());
    constexpr int CELL_MARGINS = 8;
    int wrapped = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            const QTableWidgetItem* item = table.item(row, column);
            if (!item)
                continue;
            int width = 0;
            // A cell that spans columns may use the width of them all: one at column 0 with a span
            // of 3 gets columns 0, 1 and 2.
            for (int spanned = column; spanned < column + table.columnSpan(row, column); ++spanned)
                width += table.columnWidth(spanned);
            // The height given is far more than any cell needs, so the rectangle that comes back
            // has the height the wrapped text really takes.
            const QRect needed = metrics.boundingRect(QRect(0, 0, width - CELL_MARGINS, 10000),
                                                      Qt::TextWordWrap | Qt::AlignLeft, item->text());
            if (needed.width() > width - CELL_MARGINS)
                continue;  // one word wider than the cell: nothing to wrap at
            // Counts a cell only when its text takes more than one line.
            wrapped += needed.height() > metrics.height() ? 1 : 0;
            EXPECT_LE(needed.height(), table.rowHeight(row)) << "row " << row << ": " << item->text().toStdString();
        }
    }
    // Without a wrapped cell the height checks above would pass on single lines and prove nothing.
    EXPECT_GT(wrapped, 0) << "the narrow panel wraps some cell";
    int rows_height = 0;
    for (int row = 0; row < table.rowCount(); ++row)
        rows_height += table.rowHeight(row);
    // The rows must fit without scrolling; the table may ask for more than their sum.
    EXPECT_GE(table.minimumHeight(), rows_height);
}

}  // namespace

// At a narrow width the summary's cells wrap their text instead of being cut: whether the panel
// narrows after its rows have come (all rows fitted anew) or before (each row fitted as it comes).
TEST_F(AnalysisPanel, NarrowPanelsWrapTheirCellsInsteadOfCuttingThem)
{
    auto drive = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    user_panel(bay->node_of(*drive), "SX5-1");
    analyze();
    static_cast<QWidget&>(*panel).show();
    // Narrowed after the show, with the rows already in the table, so the change of width itself
    // has to fit them again.
    panel->resize(420, 400);
    QCoreApplication::processEvents();
    expect_rows_fit_their_wrapped_cells(widget<QTableWidget>("tableWidget"));
}

TEST_F(AnalysisPanel, RowsThatComeToANarrowPanelWrapTheirCells)
{
    auto drive = add_sx(SxProject::s5, SxMode::user, "SX5-1");
    user_panel(bay->node_of(*drive), "SX5-1");
    static_cast<QWidget&>(*panel).show();
    panel->resize(420, 400);
    // Lets the narrow layout settle before the first row comes, so that each row meets the final
    // column widths.
    QCoreApplication::processEvents();
    analyze();
    expect_rows_fit_their_wrapped_cells(widget<QTableWidget>("tableWidget"));
}

TEST_F(AnalysisPanel, LoaderDriveRecordsItsRefusalsAndTheFailedInfoAfterItsNote)
{
    auto drive = add_vt(VtProject::p4, VtMode::loader, "VT4-L");
    // An empty journal makes the worker end with code 2 instead of sending pieces.
    drive->content.jfs_logs[2].clear();
    // The loader's first identify fails: the "info" job sends its trace (1) and then -1.
    drive->faults().add(Fault(FaultKind::nvme_status, 0x4002, opcode_is(0x06)));
    make_panel(std::make_shared<DiskBCom>(bay->node_of(*drive), "VT4-L"));
    analyze();

    const ordered_json archive = opened_archive("VT4-L");
    // The note with code 1 comes before the failure and must not take the place of the "info"
    // answer, or every later answer would move on by one job.
    EXPECT_EQ(archive, sent->expected_archive("VT4-L"));
    EXPECT_EQ(archive["info"], analysis_answer(-1, "Read disk information failed(The feature not supported)!"));
    // These jobs are refused one by one with the same answer, and each refusal is archived under
    // its own name.
    for (const char* job : {"smart", "bbt", "pec", "unecc", "die", "events", "vpd", "ftl", "spb"}) {
        EXPECT_EQ(archive[job], analysis_answer(-2, "Unsupported instruction!")) << job;
    }
    // The panic log is one of the parts that a loader does answer.
    EXPECT_EQ(archive["panic"]["error"], 0);
    // An empty journal (code 2) concludes the analysis with an empty journal.
    EXPECT_EQ(archive["jfs"], analysis_answer(0, ""));
    // The whole table is compared: the failure and its reason are all it shows, with no SMART rows
    // after them.
    EXPECT_EQ(rows(), (Rows{{"Get disk info fail!@0+2"},
                            {"The drive runs its loader, which answers only part of an analysis (the \"info\" job "
                             "answered \"Read disk information failed(The feature not supported)!\")@0+2"}}));
    EXPECT_EQ(widget<QTableWidget>("tableWidget").item(0, 0)->foreground().color(), QColor(255, 0, 0));
    // The note is left out of the archive, but the log still has a line for it.
    EXPECT_NE(panel->log().indexOf(QStringLiteral("Get info, error code is 1,")), -1);
}

TEST_F(AnalysisPanel, FailingSmartShowsTheFailureAndStillArchivesEverything)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    // Every SMART log page read is refused.
    drive->faults().add(Fault(FaultKind::nvme_status, 0x4002, opcode_is(0x02), 0, -1));
    user_panel(bay->node_of(*drive), "VT3-1");
    analyze();

    const Rows shown = rows();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Get disk info fail!@0+2"}));
    EXPECT_EQ(shown[1].size(), 1U);
    // The reason names the job that failed; the drive's own answer after it is left open.
    EXPECT_EQ(shown[1].front().rfind("Reason: the \"smart\" job answered \"", 0), 0U) << shown[1].front();
    const ordered_json archive = opened_archive("VT3-1");
    EXPECT_EQ(archive, sent->expected_archive("VT3-1"));
    EXPECT_EQ(archive["smart"]["error"], -1);
    // The 3 are the entries a record starts with and the 1 is the journal. A failed job keeps its
    // entry, so the size is the same as after a full success.
    EXPECT_EQ(archive.size(), 3 + COLLECTION_JOBS.size() + 1);
}

// The panel's buttons show its drive's analysis log and archive in the read-only viewer.
TEST_F(AnalysisPanel, TheLogAndTheArchiveOpenInTheViewer)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    user_panel(bay->node_of(*drive), "VT3-1");
    QPushButton& archive_button = widget<QPushButton>("pushButtonViewArchive");
    EXPECT_FALSE(archive_button.isEnabled()) << "no archive yet";
    analyze();
    ASSERT_TRUE(archive_button.isEnabled());

    // Clicks a button and returns the text its viewer shows. A viewer that could not open its file
    // gives an empty text, which the searches below then fail on.
    const auto viewed = [this](QPushButton& button) {
        button.click();
        const auto viewers = panel->findChildren<SealedFileViewer*>();
        EXPECT_EQ(viewers.size(), 1);
        const std::string text = viewers.isEmpty() || !viewers.front()->is_open() ? "" : viewers.front()->text();
        // Deleted at once, so that the next click again leaves exactly one viewer to find.
        qDeleteAll(viewers);
        return text;
    };
    const std::string archive = viewed(archive_button);
    EXPECT_NE(archive.find("\"serial number\": \"VT3-1\""), std::string::npos) << archive.substr(0, 400);
    const std::string log = viewed(widget<QPushButton>("pushButtonViewLog"));
    EXPECT_NE(log.find("Analyze data has been saved in "), std::string::npos) << log.substr(0, 400);
}

TEST_F(AnalysisPanel, TimeOutEndsTheAnalysisWithoutArchiveAndTheButtonWorksAgain)
{
    auto drive = add_vt(VtProject::p3, VtMode::user, "VT3-1");
    make_panel(std::make_shared<PecTimesOut>(bay->node_of(*drive), "VT3-1"));
    // The second round uses the same panel and worker, which shows that a time-out leaves neither
    // of them stuck.
    for (int round = 0; round < 2; ++round) {
        analyze();
        EXPECT_FALSE(widget<QLineEdit>("lineEditError").isHidden());
        EXPECT_EQ(widget<QLineEdit>("lineEditError").text(), "Read PEC table failed(Timeout)!");
        EXPECT_TRUE(widget<QTableWidget>("tableWidget").isHidden());
        EXPECT_TRUE(widget<QTextBrowser>("textBrowserVDA").isHidden());
        EXPECT_FALSE(fs::exists(archive_of("VT3-1")));
        // The job that ran out of time leaves no entry, not even a failed one: the analysis ends
        // before its answer is recorded.
        EXPECT_FALSE(panel->data().contains("pec"));
        EXPECT_TRUE(panel->action_button()->isEnabled());
        EXPECT_NE(panel->log().indexOf(QStringLiteral("ERROR:Read PEC table failed(Timeout)!")), -1);
    }
    // One start and one end for each round; a time-out must not report its end twice.
    EXPECT_EQ(works, 2);
    EXPECT_EQ(dones, 2);
}

TEST_F(AnalysisPanel, SecondAnalysisOfTheDayReplacesTheFirst)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    user_panel(bay->node_of(*drive), "VT4-1");
    analyze();
    const ordered_json first = opened_archive("VT4-1");
    // The 40000 letters and the 15 characters after them, newline included, make the 40015
    // compared below. The new journal is what makes the two archives differ.
    drive->content.jfs_logs[2] = std::string(40000, 'j') + "second journal\n";
    analyze();

    const ordered_json second = opened_archive("VT4-1");
    EXPECT_NE(second, first);
    EXPECT_EQ(second, panel->data());
    EXPECT_EQ(second["jfs"]["info"].get<std::string>().substr(0, 40015), drive->content.jfs_logs[2]);
    // The folder holds a single entry: the second archive took the first one's name and no other
    // file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(archive_of("VT4-1").parent_path()), fs::directory_iterator()), 1);
}

TEST_F(AnalysisPanel, ArchiveFailureIsShownAndLogged)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    {
        // A plain file with the folder's name, so the archive's folder cannot be made.
        std::ofstream blocker(fs::path(folder.path().toStdString()) / "analyze");
    }
    user_panel(bay->node_of(*drive), "VT4-1");
    analyze();

    const QLineEdit& error = widget<QLineEdit>("lineEditError");
    EXPECT_FALSE(error.isHidden());
    // The text up to and including the space after the colon has 26 characters; the cause that
    // follows is left open.
    EXPECT_EQ(error.text().left(26), "Save analyze data failed: ");
    EXPECT_TRUE(widget<QTextBrowser>("textBrowserVDA").isHidden());
    EXPECT_NE(panel->log().indexOf(QStringLiteral("ERROR:Save analyze data failed: ")), -1);
    // The analysis still ends once, so a failed save does not leave the panel running.
    EXPECT_EQ(dones, 1);
}

// The archive is sealed off the window's thread. Held while it is written, the panel shows no
// archive and its job has not ended; the job ends with the archive on the disk. A panel deleted
// while its archive is sealed waits for it: the archive is whole and the log says where it is.
TEST_F(AnalysisPanel, TheArchiveIsShownOnlyOnceOnTheDiskAndOutlivesAPanelDeletedMeanwhile)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    HoldingLatch sealing(120000);
    // Asked before a file is written; the 0 lets the write go on. The folder's name picks out the
    // archive, so that the panel's log is not held.
    install_write_fault([&sealing](const fs::path& path) {
        if (path.parent_path().filename().string().rfind("VDA-", 0) == 0)
            sealing.pass();  // the sealing thread writes the archive
        return 0;
    });
    // Runs even when an assertion leaves the test early. The latch is opened before the hook is
    // taken away, so no thread stays held, and the hook cannot be called after the latch it refers
    // to is gone.
    struct Restore {
        HoldingLatch& latch;
        ~Restore()
        {
            latch.release();
            install_write_fault(nullptr);
        }
    } restore{sealing};
    const fs::path log_file =
        fs::path(folder.path().toStdString()) / "log" / ("LOG-" + today_text()) / "ANALYZE-VT4-1.DEBUG";
    for (const bool deleted_meanwhile : {false, true}) {
        SCOPED_TRACE(deleted_meanwhile ? "panel deleted while sealing" : "panel kept");
        // Takes away the first round's archive, so that the checks for a missing file speak of
        // this round.
        fs::remove(archive_of("VT4-1"));
        user_panel(bay->node_of(*drive), "VT4-1");
        const int ended_before = dones;
        // Closed before the click, so the sealing thread cannot slip through.
        sealing.close();
        panel->action_button()->click();
        ASSERT_TRUE(sealing.run_events_until_held()) << "the archive was written";
        EXPECT_EQ(dones, ended_before);
        EXPECT_TRUE(panel->is_running());
        EXPECT_TRUE(widget<QTextBrowser>("textBrowserVDA").isHidden());
        EXPECT_FALSE(widget<QPushButton>("pushButtonViewArchive").isEnabled());
        EXPECT_FALSE(fs::exists(archive_of("VT4-1")));
        // The worker has sent everything by now, so the expected archive can be worked out while
        // the real one is still held.
        const ordered_json expected = sent->expected_archive("VT4-1");
        // Must come before the panel is deleted: the deletion waits for the sealing thread, which
        // would otherwise stay held.
        sealing.release();
        if (deleted_meanwhile) {
            panel.reset();
        } else {
            ASSERT_TRUE(wait_until([&] { return dones > ended_before; })) << "the analysis did not end";
            EXPECT_FALSE(widget<QTextBrowser>("textBrowserVDA").isHidden());
        }
        EXPECT_EQ(opened_archive("VT4-1"), expected);
        const CliRun opened_log = run_cli({"open", "--key-file", key_file.string(), log_file.string()});
        const std::string saved = "Analyze data has been saved in " + archive_of("VT4-1").string() + "\n";
        // The left side is where the line must begin to be the last: with a log of 100 characters
        // and a line of 30 that is 70. When the log is shorter than the line the left side is 0
        // and the search finds nothing, so the check fails as well.
        EXPECT_EQ(opened_log.out.size() - std::min(opened_log.out.size(), saved.size()), opened_log.out.rfind(saved))
            << "the log ends with where the archive is: " << opened_log.out;
        worker->wait();
    }
    // Each hold must have ended by a release and not by the latch's own limit.
    EXPECT_FALSE(sealing.gave_up());
}

TEST_F(AnalysisPanel, PanelDeletedDuringTheAnalysisLeavesTheWorkerUsable)
{
    auto drive = add_vt(VtProject::p4, VtMode::user, "VT4-1");
    // A journal of three pieces. While the latch is closed the drive holds back its answer to
    // the read of the second piece: the panel is then deleted while the journal certainly streams.
    drive->content.jfs_logs[2] = std::string(3 * jobs::JFS_PIECE, 'x');
    const auto second_piece = std::make_shared<HoldingLatch>(120000);  // the drive's fault plan shares it
    struct ReleaseAtExit {
        HoldingLatch& latch;
        ~ReleaseAtExit() { latch.release(); }  // a failed assertion leaves no read held
    } release_at_exit{*second_piece};
    const std::uint32_t journal_read = vendor_feature(NVME_VU_READ_JFS_LOG, 2);
    // The condition serves as a hook: it sees each command the drive gets, may hold it back, and
    // returns false so that the fault itself is never applied.
    drive->faults().add(Fault(
        FaultKind::nvme_status, 0,
        [second_piece, journal_read](const CommandView& command) {
            // The first piece is read from position 0 and the second from JFS_PIECE, so this picks
            // the second read alone.
            if (command.nvme && command.feature == journal_read && command.lba == jobs::JFS_PIECE) {
                second_piece->pass();
            }
            return false;  // the drive answers as usual
        },
        0, -1));
    // Deleted while collecting, and deleted while the journal streams.
    for (const bool in_journal : {false, true}) {
        // The latch stays open in the first round, so there the panel is deleted while the jobs
        // before the journal may still run.
        user_panel(bay->node_of(*drive), "VT4-1");
        if (in_journal)
            second_piece->close();
        panel->action_button()->click();
        if (in_journal) {
            ASSERT_TRUE(second_piece->run_events_until_held()) << "the journal's second piece was asked for";
            ASSERT_TRUE(panel->data().contains("jfs"));
            // The journal is kept on the disk; the record reads it back.
            EXPECT_EQ(panel->data()["jfs"]["info"].get_ref<const std::string&>().size(), jobs::JFS_PIECE)
                << "the first piece arrived and is kept";
        }
        // The panel goes while the read is still held, so that the worker goes on sending to a
        // panel that no longer exists.
        panel.reset();
        QCoreApplication::processEvents();
        second_piece->release();
        worker->wait();
        QCoreApplication::sendPostedEvents();  // late messages reach no one
        // Without its panel an analysis leaves no archive, neither a partial nor a complete one.
        EXPECT_FALSE(fs::exists(archive_of("VT4-1")));
    }
    EXPECT_FALSE(second_piece->gave_up());
    // The worker serves the next analysis as usual.
    user_panel(bay->node_of(*drive), "VT4-1");
    analyze();
    const std::string& journal = drive->content.jfs_logs[2];
    EXPECT_EQ(opened_archive("VT4-1")["jfs"]["info"].get<std::string>().substr(0, journal.size()), journal);
}

TEST_F(AnalysisPanel, CommandLineArchiveEqualsTheWindowsJobForJob)
{
    auto drive = add_vt(VtProject::k8, VtMode::user, "VTK8-CLI");
    user_panel(bay->node_of(*drive), "VTK8-CLI");
    analyze();
    const ordered_json from_window = opened_archive("VTK8-CLI");
    // The window's archive has been read by now; the command line writes its own to the same path.
    panel.reset();

    // The empty platform keeps the command line on the emulated bay that this test already has in
    // place.
    cli::set_drive_platform({[](const cli::PlatformChoice&) { return cli::InstalledPlatform{}; }});
    const CliRun run = run_cli({"analyze", "--workdir", folder.path().toStdString(), "VTK8-CLI"});
    // Put back before the assertion, which could leave the test with the replacement still
    // installed.
    cli::set_drive_platform(cli::default_drive_platform());
    ASSERT_EQ(run.status, 0) << run.err;
    const ordered_json from_cli = opened_archive("VTK8-CLI");

    // The loop goes through the window's entries only, so the equal size is what rules out extra
    // ones from the command line.
    ASSERT_EQ(from_cli.size(), from_window.size());
    for (auto item = from_window.begin(); item != from_window.end(); ++item) {
        EXPECT_EQ(from_cli[item.key()], item.value()) << item.key();
    }
}
