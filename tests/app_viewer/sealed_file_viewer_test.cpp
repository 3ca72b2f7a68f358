// The viewer of sealed logs and analysis archives on files the tool's own writers sealed: what it
// shows, finding text, exporting it, the keyboard, and files it cannot open.
#include "app/sealed_file_viewer.h"

#include "app/sealed_file_text.h"
#include "disk/analysis/analysis_archive.h"
#include "utils/file_io.h"
#include "utils/sealed_log.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace ondrel;
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Reads in binary mode, so line ends come back as they were written. A file that can't be opened
// gives an empty string.
std::string file_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seals files in a temporary folder and opens viewers on them. The viewers belong to the fixture's
// parent widget, so tests don't delete them.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp() makes the framework skip the test body, so no test runs
        // without a folder.
        ASSERT_TRUE(folder.isValid());
        base = folder.path().toStdString();
        // The key bytes count up from 0xA0, so they differ from each other and the key is the same
        // in each run.
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(0xA0 + i);
        other_key = key;
        // Flips one bit, 0xA0 to 0xA1: a key that is wrong by the least possible amount must still
        // be refused.
        other_key[0] ^= 1;
    }

    // A log sealed by the tool's log writer, one create_log per line.
    fs::path write_log(const std::vector<std::string>& lines, const std::string& name = "MAIN.DEBUG")
    {
        // The log object is gone when the function returns, so the viewer reads a file that nobody
        // is writing to.
        SealedLog log(name, key, base);
        for (const std::string& line : lines)
            log.create_log(line);
        return log.current_file();
    }

    // Without an active window no widget gets the keyboard focus, and the tests that look at focus
    // or send keys to the focused widget would fail.
    SealedFileViewer& open(const fs::path& file, const std::optional<AesKey256>& with_key)
    {
        SealedFileViewer* viewer = open_sealed_file_viewer(parent, file, with_key);
        QApplication::setActiveWindow(viewer);
        viewer->activateWindow();
        return *viewer;
    }
    SealedFileViewer& open(const fs::path& file) { return open(file, key); }

    // Finds a widget by type and object name. A missing one throws, so the test fails with the
    // name in its message instead of using a null pointer.
    template <typename Widget>
    static Widget& child(const SealedFileViewer& viewer, const char* name)
    {
        auto* widget = viewer.findChild<Widget*>(QString::fromLatin1(name));
        if (!widget)
            throw std::runtime_error(std::string("the viewer has no ") + name);
        return *widget;
    }
    // What the text widget displays, in contrast to the viewer's text(), which gives the same
    // content as UTF-8 bytes.
    static QString shown(const SealedFileViewer& viewer)
    {
        return child<QPlainTextEdit>(viewer, "sealedFileViewerText").toPlainText();
    }
    static QString label(const SealedFileViewer& viewer, const char* name)
    {
        return child<QLabel>(viewer, name).text();
    }

    QTemporaryDir folder;
    fs::path base;
    AesKey256 key{};
    AesKey256 other_key{};
    // Declared last and so destroyed first: it takes the viewers that are still open with it
    // before the folder is removed.
    QWidget parent;
};

// The last line holds a letter of two UTF-8 bytes, so a viewer that handled the text byte by byte
// would show it wrong. "error code" stands on two lines, which the search tests rely on.
const std::vector<std::string> scan_lines = {"Scan drives", "Get info, error code is 0", "Get smart, error code is 0",
                                             "caf\xc3\xa9 done"};

}  // namespace

TEST_F(Viewer, ShowsTheLinesOfALogTheToolWrote)
{
    SealedFileViewer& viewer = open(write_log(scan_lines));

    EXPECT_TRUE(viewer.is_open());
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_FALSE(viewer.isModal());
    EXPECT_TRUE(viewer.windowTitle().contains("MAIN.DEBUG")) << viewer.windowTitle().toStdString();
    // The log writer ends each line with a newline, the last one too.
    EXPECT_EQ(viewer.text(), "Scan drives\nGet info, error code is 0\nGet smart, error code is 0\ncaf\xc3\xa9 done\n");
    EXPECT_EQ(shown(viewer), QString::fromUtf8("Scan drives\nGet info, error code is 0\nGet smart, error code is 0\n"
                                               "caf\xc3\xa9 done\n"));
    EXPECT_TRUE(child<QPlainTextEdit>(viewer, "sealedFileViewerText").isReadOnly());
    // The final newline does not count as the start of a fifth, empty line.
    EXPECT_EQ(label(viewer, "sealedFileViewerSummary"), "4 lines");
    EXPECT_FALSE(child<QLabel>(viewer, "sealedFileViewerFailure").isVisible());
}

// The most frequent colour drawn inside a widget of the viewer: its background.
QRgb background_of(const QImage& picture, const QWidget& widget)
{
    // The picture shows the whole window, so the widget's corner is first turned into window
    // coordinates.
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    std::map<QRgb, int> counts;
    // bottom() and right() of a QRect are the last row and column inside it, hence the comparison
    // with "or equal".
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    }
    // Text and borders cover fewer pixels than the ground they stand on, so the highest count is
    // taken as the background. The widget must have an area, as an empty map has no highest entry.
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

TEST_F(Viewer, IsDrawnInTheWindowsDarkLook)
{
    SealedFileViewer& viewer = open(write_log(scan_lines));
    const QImage picture = viewer.grab().toImage();
    // qGray() runs from 0 to 255, so this allows roughly the darkest third.
    constexpr int DARK = 80;  // the grey level below which a background counts as dark
    for (const char* name : {"sealedFileViewerSummary", "sealedFileViewerText", "sealedFileViewerSearch",
                             "sealedFileViewerExport", "sealedFileViewerClose"}) {
        const QRgb background = background_of(picture, child<QWidget>(viewer, name));
        EXPECT_LT(qGray(background), DARK) << name << ": " << QColor(background).name().toStdString();
    }
}

TEST_F(Viewer, TornLogShowsItsCompleteLinesAndSaysSo)
{
    std::vector<std::string> lines;
    std::string whole_text;
    for (int line = 0; line < 6; ++line) {
        lines.push_back("line " + std::to_string(line) + " of the main window log");
        whole_text += lines.back() + "\n";
    }
    const fs::path file = write_log(lines);
    // Cuts the end off the sealed file, as if writing had stopped halfway. The lines before the
    // cut must still be readable.
    fs::resize_file(file, fs::file_size(file) - 32);

    SealedFileViewer& viewer = open(file);
    ASSERT_TRUE(viewer.is_open()) << label(viewer, "sealedFileViewerFailure").toStdString();
    // How many lines survive is left open. The text must be a true beginning of what was written:
    // not empty, ending with a whole line, and shorter than the original.
    EXPECT_FALSE(viewer.text().empty());
    EXPECT_EQ(viewer.text().back(), '\n');
    EXPECT_EQ(whole_text.rfind(viewer.text(), 0), 0u) << viewer.text();
    EXPECT_LT(viewer.text().size(), whole_text.size());
    EXPECT_TRUE(label(viewer, "sealedFileViewerSummary").contains("torn"));
}

TEST_F(Viewer, SearchFindsEveryMatchInTurnAndWrapsRound)
{
    SealedFileViewer& viewer = open(write_log(scan_lines));
    auto& search = child<QLineEdit>(viewer, "sealedFileViewerSearch");
    auto& text = child<QPlainTextEdit>(viewer, "sealedFileViewerText");
    // The search box has the focus from the start, so one can type at once.
    ASSERT_TRUE(search.hasFocus());

    QTest::keyClicks(&search, "error code");
    EXPECT_EQ(text.textCursor().selectedText(), "error code");
    EXPECT_EQ(text.textCursor().blockNumber(), 1);  // the first match as one types
    EXPECT_EQ(text.extraSelections().size(), 2);    // every match highlighted
    EXPECT_EQ(label(viewer, "sealedFileViewerSearchResult"), "Line 2 (2 matches)");

    // One key press and where it must lead. The steps build on each other, since each search
    // starts at the match selected before.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int line;  // 0-based line of the selected match after the key
    };
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 2},    {Qt::Key_Return, Qt::NoModifier, 1},  // wraps round
        {Qt::Key_Return, Qt::ShiftModifier, 2},  // backwards, wrapping round at the start
        {Qt::Key_Enter, Qt::ShiftModifier, 1},  {Qt::Key_F3, Qt::NoModifier, 2},     {Qt::Key_F3, Qt::ShiftModifier, 1},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&search, step.key, step.modifiers);
        EXPECT_EQ(text.textCursor().blockNumber(), step.line) << step.key << " " << step.modifiers;
        EXPECT_EQ(text.textCursor().selectedText(), "error code");
    }
    child<QPushButton>(viewer, "sealedFileViewerNext").click();
    EXPECT_EQ(text.textCursor().blockNumber(), 2);
    child<QPushButton>(viewer, "sealedFileViewerPrevious").click();
    EXPECT_EQ(text.textCursor().blockNumber(), 1);
    EXPECT_TRUE(viewer.isVisible()) << "Enter in the search box must not close the viewer";
}

TEST_F(Viewer, TextThatIsNotThereIsSaidSo)
{
    SealedFileViewer& viewer = open(write_log(scan_lines));
    auto& search = child<QLineEdit>(viewer, "sealedFileViewerSearch");
    auto& text = child<QPlainTextEdit>(viewer, "sealedFileViewerText");

    QTest::keyClicks(&search, "Get smart");
    ASSERT_EQ(text.textCursor().blockNumber(), 2);
    QTest::keyClicks(&search, "!");  // "Get smart!" is nowhere
    EXPECT_EQ(label(viewer, "sealedFileViewerSearchResult"), "Not found");
    // A property of the box carries the result too, apart from the words in the label.
    EXPECT_EQ(search.property("found"), false);
    EXPECT_TRUE(text.extraSelections().isEmpty());
    // Searching on with no match must not change the message or bring back an old result.
    QTest::keyClick(&search, Qt::Key_Return);
    EXPECT_EQ(label(viewer, "sealedFileViewerSearchResult"), "Not found");

    // Taking the "!" away makes the text findable again, so the failed search must not have left
    // the box in its failed state.
    QTest::keyClick(&search, Qt::Key_Backspace);
    EXPECT_EQ(search.property("found"), true);
    EXPECT_EQ(text.textCursor().selectedText(), "Get smart");
}

TEST_F(Viewer, WorksFromTheKeyboardAlone)
{
    // A QPointer turns null when its object is deleted, which lets the end of the test ask about
    // the viewer without touching freed memory.
    QPointer<SealedFileViewer> viewer = &open(write_log(scan_lines));
    auto& search = child<QLineEdit>(*viewer, "sealedFileViewerSearch");
    auto& text = child<QPlainTextEdit>(*viewer, "sealedFileViewerText");

    // Tab visits the search, the text and the actions in that order, and comes round again.
    const std::vector<const char*> tab_order = {"sealedFileViewerPrevious", "sealedFileViewerNext",
                                                "sealedFileViewerText",     "sealedFileViewerExport",
                                                "sealedFileViewerClose",    "sealedFileViewerSearch"};
    for (const char* name : tab_order) {
        // The key goes to whatever has the focus now, beginning with the search box. The text area
        // is on the way, so it must pass Tab on instead of keeping it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
    }
    // Also covers children that Qt makes inside its own widgets, as far as Tab can reach them.
    for (QWidget* control : viewer->findChildren<QWidget*>()) {
        if (control->focusPolicy() & Qt::TabFocus) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }

    // Ctrl+F has to work from the text area too, so the focus is moved away from the search box
    // first.
    text.setFocus();
    QTest::keyClick(&text, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search.hasFocus());

    QTest::keyClick(&search, Qt::Key_Escape);
    EXPECT_FALSE(viewer->isVisible());
    // Deferred deletion waits for the event loop, which does not run here, so the pending delete
    // events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull()) << "a closed viewer deletes itself";
}

TEST_F(Viewer, ExportWritesExactlyThePlainText)
{
    const fs::path log = write_log(scan_lines);
    SealedFileViewer& viewer = open(log);
    // Nothing in the test makes the "exports" folder, so the export has to create it.
    const fs::path target = base / "exports" / "main log.txt";
    fs::path suggested;
    // Takes the place of the file dialog, which would wait for a user. It notes the suggested path
    // and answers with another, so both can be checked.
    viewer.set_export_chooser([&](QWidget&, const fs::path& offered) -> std::optional<fs::path> {
        suggested = offered;
        return target;
    });

    child<QPushButton>(viewer, "sealedFileViewerExport").click();
    // ".txt" is added to the full name and does not replace the ending, so a log's ".DEBUG"
    // becomes ".DEBUG.txt".
    EXPECT_EQ(suggested, fs::path(log.string() + ".txt"));
    EXPECT_EQ(file_text(target),
              "Scan drives\nGet info, error code is 0\nGet smart, error code is 0\ncaf\xc3\xa9 done\n");
    EXPECT_TRUE(label(viewer, "sealedFileViewerNotice").contains("Exported"));

    // A second export replaces the file whole.
    replace_file(target, Bytes(100000, 'x'));
    child<QPushButton>(viewer, "sealedFileViewerExport").click();
    // The file held 100000 bytes, far more than the text. Writing over just its beginning would
    // leave a tail of "x" here.
    EXPECT_EQ(file_text(target), viewer.text());
}

TEST_F(Viewer, ExportThatIsCancelledOrFailsLeavesNoFile)
{
    SealedFileViewer& viewer = open(write_log(scan_lines));
    // The chooser reads this variable when it is called. Empty, it means that the user cancelled;
    // later it gets a path.
    std::optional<fs::path> answer;
    viewer.set_export_chooser([&](QWidget&, const fs::path&) { return answer; });

    child<QPushButton>(viewer, "sealedFileViewerExport").click();  // cancelled
    // Cancelling is not a failure, so the viewer says nothing about it.
    EXPECT_TRUE(label(viewer, "sealedFileViewerNotice").isEmpty());

    const fs::path not_a_folder = base / "plain";
    std::ofstream(not_a_folder) << "a file, not a folder";
    // The parent of this path is a plain file, so neither the folder nor the file can be created.
    answer = not_a_folder / "export.txt";
    child<QPushButton>(viewer, "sealedFileViewerExport").click();
    EXPECT_TRUE(label(viewer, "sealedFileViewerNotice").contains("Not exported"))
        << label(viewer, "sealedFileViewerNotice").toStdString();
    // The property tells a failed export from a good one, as both use the same label.
    EXPECT_EQ(child<QLabel>(viewer, "sealedFileViewerNotice").property("failed"), true);
    EXPECT_TRUE(viewer.isVisible());
}

TEST_F(Viewer, FileThatDoesNotOpenShowsWhyInsteadOfText)
{
    const fs::path log = write_log(scan_lines);
    const fs::path archive = base / "SN7.vda";
    write_analysis_archive(archive, start_analysis_record("SN7", "Tool-1.4.0.0"), key);
    const fs::path odd = base / "odd.vda";
    std::ofstream(odd) << "not sealed";

    // A file, the key to open it with, and words that the explanation must contain. No key stands
    // for a tool that has none installed.
    struct Case {
        fs::path file;
        std::optional<AesKey256> key;
        const char* says;
    };
    // Wrong key for a log and for an archive, contents that were never sealed, a file that is
    // missing, a folder in place of a file, and no key at all, where the message has to name the
    // key that is needed.
    const Case cases[] = {
        {log, other_key, "wrong key"},     {archive, other_key, "wrong key"},
        {odd, key, "not a sealed file"},   {base / "missing.vda", key, "cannot read"},
        {base, key, "not a regular file"}, {archive, std::nullopt, "vda_key"},
    };
    for (const Case& c : cases) {
        SealedFileViewer& viewer = open(c.file, c.key);
        const QString why = label(viewer, "sealedFileViewerFailure");
        EXPECT_FALSE(viewer.is_open()) << c.file;
        // The viewer still comes up when the file does not open, because it is what shows the
        // reason.
        EXPECT_TRUE(viewer.isVisible()) << c.file;
        EXPECT_TRUE(child<QLabel>(viewer, "sealedFileViewerFailure").isVisible()) << c.file;
        EXPECT_TRUE(why.contains(QString::fromStdString(c.file.string()))) << why.toStdString();
        EXPECT_TRUE(why.contains(c.says)) << why.toStdString();
        EXPECT_FALSE(child<QPlainTextEdit>(viewer, "sealedFileViewerText").isVisible()) << c.file;
        EXPECT_FALSE(child<QPushButton>(viewer, "sealedFileViewerExport").isEnabled()) << c.file;
        EXPECT_FALSE(child<QLineEdit>(viewer, "sealedFileViewerSearch").isEnabled()) << c.file;
        // With search and export disabled, closing is the sensible thing left to do, so Enter or
        // Space works at once.
        EXPECT_TRUE(child<QPushButton>(viewer, "sealedFileViewerClose").hasFocus()) << c.file;
        // Closed in each round, so the next viewer does not compete with this one for the focus.
        viewer.close();
    }
}

TEST_F(Viewer, ArchiveTheToolWroteShowsItsAnswersParsedAndItsJournalLineByLine)
{
    ordered_json record = start_analysis_record("SN7", "Tool-1.4.0.0");
    // The answer is written with single quotes, which JSON does not allow, so the viewer has to
    // parse it with other rules before it can show the parsed form.
    record["info"] = analysis_answer(0, "{'serial number': 'SN7', 'flash id': [1, 2]}");
    // An answer with an error code is plain words and must be shown without a parsed form.
    record["bbt"] = analysis_answer(-1, "Read bad block table faild(The feature not supported)!");
    record["jfs"] = analysis_answer(0, "[0:1h] power on\n[0:2h] caf\xc3\xa9 \"event\" 7\n");
    const fs::path archive = base / "SN7.vda";
    write_analysis_archive(archive, record, key);

    SealedFileViewer& viewer = open(archive);
    ASSERT_TRUE(viewer.is_open()) << label(viewer, "sealedFileViewerFailure").toStdString();
    // The heading after an empty line splits the text: what is before it is one JSON document, and
    // what follows is the journal.
    const std::string heading = std::string("\n\n") + JOURNAL_HEADING + "\n";
    const std::size_t journal_at = viewer.text().find(heading);
    ASSERT_NE(journal_at, std::string::npos) << viewer.text();

    // The successful "info" answer gains a "parsed" object beside its raw text, while "bbt" has
    // none.
    const ordered_json expected = ordered_json::parse(R"({
        "version": "0.0.1", "serial number": "SN7", "analyzed tool": "Tool-1.4.0.0",
        "info": {"error": 0, "info": "{'serial number': 'SN7', 'flash id': [1, 2]}",
                 "parsed": {"serial number": "SN7", "flash id": [1, 2]}},
        "bbt": {"error": -1, "info": "Read bad block table faild(The feature not supported)!"},
        "jfs": {"error": 0, "info": null}})");
    // Parsing proves that the upper part is valid JSON. Comparing the documents, not the text,
    // leaves the layout to the next check.
    ordered_json document = ordered_json::parse(viewer.text().substr(0, journal_at));
    document["jfs"]["info"] = nullptr;  // stands for the journal that follows
    EXPECT_EQ(document, expected);
    EXPECT_NE(viewer.text().find("\n  \"serial number\": \"SN7\",\n"), std::string::npos) << "one key per line";
    // The journal appears with real line breaks and plain quotes, not with the escapes it would
    // have inside a JSON string.
    EXPECT_EQ(viewer.text().substr(journal_at + heading.size()), "[0:1h] power on\n[0:2h] caf\xc3\xa9 \"event\" 7\n");
    EXPECT_EQ(shown(viewer), QString::fromStdString(viewer.text()));
}

TEST_F(Viewer, FileChosenFromAFolderOpensAndACancelOpensNothing)
{
    const fs::path log = write_log(scan_lines, "UPGRADE-SN7.DEBUG");
    fs::path asked_in;
    // The chooser must be handed the start folder unchanged. The log it returns can lie elsewhere,
    // and that file is the one to open.
    SealedFileViewer* viewer = choose_and_view_sealed_file(
        parent, base / "log", key, [&](QWidget&, const fs::path& start) -> std::optional<fs::path> {
            asked_in = start;
            return log;
        });
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(asked_in, base / "log");
    EXPECT_TRUE(viewer->is_open());
    EXPECT_EQ(viewer->text().rfind("Scan drives\n", 0), 0u);
    EXPECT_EQ(viewer->parentWidget(), &parent);

    // The first viewer has to be gone for good, or the search for viewers at the end would find
    // it.
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An empty answer means cancelled: the caller gets null and no viewer is left under the
    // parent, not even a hidden one.
    EXPECT_EQ(choose_and_view_sealed_file(parent, base, key, [](QWidget&, const fs::path&) { return std::nullopt; }),
              nullptr);
    EXPECT_TRUE(parent.findChildren<SealedFileViewer*>().isEmpty());
}
