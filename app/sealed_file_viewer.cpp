/*
 * Shows a sealed log or archive as searchable, read-only text in a dialog and exports it to a text
 * file. The constructor builds the controls and then loads the file, which ends in either
 * show_text or show_failure; only show_text sets opened_, which searching and exporting check
 * first. Typing in the search box recounts and highlights the matches, and the buttons and
 * shortcuts then step through them, using the stored highlights for the count. Two free functions
 * at the end open the viewer, one for a known file and one after asking for it.
 */
#include "app/sealed_file_viewer.h"

#include "app/dialog_style.h"
#include "app/sealed_file_text.h"
#include "utils/disk_cipher.h"
#include "utils/replacing_file.h"
#include "workflow/sealed_file_reader.h"

#include <QBoxLayout>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <string_view>
#include <system_error>
#include <utility>

namespace ondrel {

namespace {

// Highlighting every match of a short search text in a journal of a million lines would cost more
// than it shows; beyond this many, the count says "or more".
constexpr int MAX_HIGHLIGHTED_MATCHES = 1000;
constexpr int DEFAULT_WIDTH = 960;
constexpr int DEFAULT_HEIGHT = 640;

constexpr QRgb FIELD_BACKGROUND = qRgb(20, 24, 28);
constexpr QRgb FIELD_BORDER = qRgb(120, 130, 140);
constexpr QRgb FOCUS_BORDER = qRgb(160, 224, 255);
constexpr QRgb FAILURE_TEXT = qRgb(255, 140, 140);
// The current match (the selection): dark text on amber; the other matches: light text on brown.
constexpr QRgb CURRENT_MATCH = qRgb(255, 200, 0);
constexpr QRgb OTHER_MATCH = qRgb(110, 85, 0);

// A colour as a style sheet writes it: OTHER_MATCH becomes "rgb(110, 85, 0)".
QString css(QRgb colour)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// The two property rules, "found" on the search box and "failed" on labels, are switched at run
// time through set_style_property. The failure colour fills both places marked %5.
QString viewer_style_sheet()
{
    return QStringLiteral(
               "QPlainTextEdit, QLineEdit { background-color: %1; color: white; border: 1px solid %2;"
               " border-radius: 3px; selection-background-color: %3; selection-color: black; }\n"
               "QPlainTextEdit:focus, QLineEdit:focus { border: 2px solid %4; }\n"
               "QLineEdit[found=\"false\"] { border: 2px solid %5; }\n"
               "QLabel[failed=\"true\"] { color: %5; }\n")
        .arg(css(FIELD_BACKGROUND), css(FIELD_BORDER), css(CURRENT_MATCH), css(FOCUS_BORDER), css(FAILURE_TEXT));
}

// Uses Qt's file name encoding, as to_path does the other way, so a path shown in a dialog and
// chosen there comes back as the same name.
QString to_qstring(const std::filesystem::path& path)
{
    return QFile::decodeName(path.c_str());
}

// A cancelled file dialog returns an empty name, which becomes "no path" here; callers then stop
// without a message.
std::optional<std::filesystem::path> to_path(const QString& name)
{
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

std::optional<std::filesystem::path> ask_export_file(QWidget& parent, const std::filesystem::path& suggested)
{
    return to_path(QFileDialog::getSaveFileName(&parent, QObject::tr("Export as text"), to_qstring(suggested),
                                                QObject::tr("Text files (*.txt);;All files (*)")));
}

std::optional<std::filesystem::path> ask_sealed_file(QWidget& parent, const std::filesystem::path& start_folder)
{
    return to_path(
        QFileDialog::getOpenFileName(&parent, QObject::tr("Open a sealed log or archive"), to_qstring(start_folder),
                                     QObject::tr("Sealed logs and archives (*.DEBUG *.vda);;All files (*)")));
}

// Beside the file, its name with ".txt" added: "MAIN.DEBUG.txt".
std::filesystem::path suggested_export_path(const std::filesystem::path& file)
{
    std::filesystem::path suggested = file;
    // Appends to the whole name; replace_extension would turn "MAIN.DEBUG" into "MAIN.txt" and
    // lose the kind of file.
    suggested += ".txt";
    return suggested;
}

// commit comes last, so it is not reached when write throws; the exception goes on to export_text,
// which reports a std::system_error.
void write_text_file(const std::filesystem::path& target, std::string_view text)
{
    ReplacingFile file(target);
    file.write(text);
    file.commit();
}

// A style sheet rule that depends on a property takes effect once the widget is polished anew.
void set_style_property(QWidget& widget, const char* name, bool value)
{
    widget.setProperty(name, value);
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
}

// The button belongs to the parent widget, which deletes it. The accessible name can say more than
// the caption, as "Find next" does for "Next".
QPushButton* make_button(const QString& text, const QString& accessible_name, QWidget& parent)
{
    auto* button = new QPushButton(text, &parent);
    button->setAccessibleName(accessible_name);
    // Enter belongs to the search box: no button takes it as the dialog's default.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The order matters: the controls must exist before they are laid out and connected, and load
// comes last because it fills, hides or disables them. A file that cannot be read does not make
// the constructor fail; the dialog then shows the reason in place of the text.
SealedFileViewer::SealedFileViewer(const std::filesystem::path& file, const std::optional<AesKey256>& key,
                                   QWidget* parent)
    : QDialog(parent), file_(file)
{
    setObjectName(QStringLiteral("sealedFileViewer"));
    setWindowTitle(tr("%1 - Viewer").arg(to_qstring(file.filename())));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Resized through its frame only: with QDialog's size grip the dialog's style sheet no longer
    // reached its buttons and labels (they were drawn light).
    setStyleSheet(viewer_style_sheet());
    apply_dialog_style(*this);
    build_controls();
    lay_out();
    connect_controls();
    add_shortcuts();
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    load(key);
}

SealedFileViewer::~SealedFileViewer() = default;

// Made in their Tab order: the search first, then the text, then the actions.
void SealedFileViewer::build_controls()
{
    file_label_ = new QLabel(to_qstring(file_), this);
    file_label_->setAccessibleName(tr("File"));
    file_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_label_ = new QLabel(this);
    failure_label_->setObjectName(QStringLiteral("sealedFileViewerFailure"));
    failure_label_->setAccessibleName(tr("Why the file did not open"));
    failure_label_->setWordWrap(true);
    failure_label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    failure_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Set before the label is first shown, so its first polish already applies the rule and no
    // second one is needed.
    failure_label_->setProperty("failed", true);
    failure_label_->hide();

    search_label_ = new QLabel(tr("&Find:"), this);
    search_box_ = new QLineEdit(this);
    search_box_->setObjectName(QStringLiteral("sealedFileViewerSearch"));
    search_box_->setAccessibleName(tr("Find in the text"));
    search_box_->setPlaceholderText(tr("Text to find (Ctrl+F)"));
    // The buddy makes the label's mnemonic, Alt+F, move the focus to the search box.
    search_label_->setBuddy(search_box_);
    previous_button_ = make_button(tr("Previous"), tr("Find previous"), *this);
    previous_button_->setObjectName(QStringLiteral("sealedFileViewerPrevious"));
    next_button_ = make_button(tr("Next"), tr("Find next"), *this);
    next_button_->setObjectName(QStringLiteral("sealedFileViewerNext"));
    search_result_ = new QLabel(this);
    search_result_->setObjectName(QStringLiteral("sealedFileViewerSearchResult"));
    search_result_->setAccessibleName(tr("Search result"));

    text_view_ = new QPlainTextEdit(this);
    text_view_->setObjectName(QStringLiteral("sealedFileViewerText"));
    text_view_->setAccessibleName(tr("File contents"));
    text_view_->setReadOnly(true);
    // The text is never edited here, so the document need not keep an undo history.
    text_view_->setUndoRedoEnabled(false);
    // Without wrapping, each line of the file stays one row, however long it is.
    text_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Keyboard selection is added so that the text can be read and copied without a mouse. It has
    // to follow setReadOnly, which sets these flags itself.
    text_view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    summary_label_ = new QLabel(this);
    summary_label_->setObjectName(QStringLiteral("sealedFileViewerSummary"));
    summary_label_->setAccessibleName(tr("Lines"));
    notice_label_ = new QLabel(this);
    notice_label_->setObjectName(QStringLiteral("sealedFileViewerNotice"));
    notice_label_->setAccessibleName(tr("Export result"));
    export_button_ = make_button(tr("Export as text…"), tr("Export as text"), *this);
    export_button_->setObjectName(QStringLiteral("sealedFileViewerExport"));
    close_button_ = make_button(tr("Close"), tr("Close"), *this);
    close_button_->setObjectName(QStringLiteral("sealedFileViewerClose"));
}

void SealedFileViewer::lay_out()
{
    auto* search_row = new QHBoxLayout;
    search_row->addWidget(search_label_);
    search_row->addWidget(search_box_, 1);
    search_row->addWidget(previous_button_);
    search_row->addWidget(next_button_);
    search_row->addWidget(search_result_, 1);

    auto* bottom_row = new QHBoxLayout;
    bottom_row->addWidget(summary_label_);
    bottom_row->addWidget(notice_label_, 1);
    bottom_row->addWidget(export_button_);
    bottom_row->addWidget(close_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file_label_);
    layout->addLayout(search_row);
    // The failure label and the text view have the same stretch and are not shown together:
    // whichever is visible fills the middle of the dialog.
    layout->addWidget(failure_label_, 1);
    layout->addWidget(text_view_, 1);
    layout->addLayout(bottom_row);
}

// Enter in the search box and the Next button do the same; Close goes through reject, the way
// Escape closes a dialog.
void SealedFileViewer::connect_controls()
{
    connect(search_box_, &QLineEdit::textChanged, this, [this] { search_changed(); });
    connect(search_box_, &QLineEdit::returnPressed, this, [this] { find_next(); });
    connect(next_button_, &QPushButton::clicked, this, [this] { find_next(); });
    connect(previous_button_, &QPushButton::clicked, this, [this] { find_previous(); });
    connect(export_button_, &QPushButton::clicked, this, [this] { export_text(); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void SealedFileViewer::add_shortcuts()
{
    // Selecting the old term lets the next typing replace it.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        search_box_->setFocus(Qt::ShortcutFocusReason);
        search_box_->selectAll();
    });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { find_next(); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this, [this] { find_previous(); });
    // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut. The
    // widget context limits both to the search box, where plain Enter searches forward.
    for (const int enter : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | enter), search_box_);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { find_previous(); });
    }
}

// Leads to exactly one of show_text and show_failure for a missing key, a sealed_file_error or a
// file that was read.
void SealedFileViewer::load(const std::optional<AesKey256>& key)
{
    if (!key) {
        show_failure(tr("The log and archive key (\"vda_key\") is not installed, so %1 cannot be opened. "
                        "Add it to config/keys.json and start the tool again.")
                         .arg(to_qstring(file_)));
        return;
    }
    try {
        OpenedSealedFile opened = read_sealed_file(file_, *key);
        // Read before the next line moves opened away; afterwards its log could no longer be
        // relied on.
        const bool torn = opened.is_log() && opened.log->torn;
        show_text(readable_text(std::move(opened)), torn);
    } catch (const sealed_file_error& error) {
        show_failure(QString::fromStdString(error.what()));
    }
}

// Keeps the text as bytes in text_ beside the view's QString copy, so an export writes what was
// read and not what the widget made of it. The line count comes from the same bytes.
void SealedFileViewer::show_text(std::string text, bool torn)
{
    text_ = std::move(text);
    opened_ = true;
    text_view_->setPlainText(QString::fromStdString(text_));
    const std::size_t lines = line_count(text_);
    QString summary = lines == 1 ? tr("1 line") : tr("%1 lines").arg(QString::number(lines));
    if (torn) {
        summary += tr(" - this log ends torn (a write was cut off); its complete lines are shown");
    }
    summary_label_->setText(summary);
    search_box_->setFocus(Qt::OtherFocusReason);
}

// opened_ is not set here. That matters because the find shortcuts belong to the dialog and still
// fire while the buttons are disabled; find then returns at once.
void SealedFileViewer::show_failure(const QString& message)
{
    failure_label_->setText(tr("This file cannot be opened.\n\n%1").arg(message));
    failure_label_->show();
    text_view_->hide();
    summary_label_->setText(tr("Not opened"));
    for (QWidget* control : {static_cast<QWidget*>(search_box_), static_cast<QWidget*>(previous_button_),
                             static_cast<QWidget*>(next_button_), static_cast<QWidget*>(export_button_)}) {
        control->setEnabled(false);
    }
    // The search box, which has the focus after a successful load, is disabled, so Close takes it.
    close_button_->setFocus(Qt::OtherFocusReason);
}

void SealedFileViewer::find_next()
{
    find(false);
}

void SealedFileViewer::find_previous()
{
    find(true);
}

// Highlights every match and, as one types, moves to the first match from where the current one
// starts.
void SealedFileViewer::search_changed()
{
    // Must run before find, which reads its match count from the highlights set here.
    const std::size_t matches = highlight_matches();
    if (search_box_->text().isEmpty()) {
        search_result_->clear();
        // An empty box is no failed search: this takes away the failure border a former term may
        // have left.
        set_style_property(*search_box_, "found", true);
        return;
    }
    if (matches == 0) {
        show_search_result(tr("Not found"), false);
        return;
    }
    QTextCursor from = text_view_->textCursor();
    // Drops the selection but keeps its start, since a search begins behind a selection. With "er"
    // found at 10 to 12, typing "err" searches from 10 and can grow the same match; from 12 it
    // would skip it.
    from.setPosition(from.selectionStart());
    text_view_->setTextCursor(from);
    find(false);
}

// Moves to the nearest match after the current selection, or before it when going backward, and
// wraps round once at the end of the text. With a single match, each call therefore lands on it
// again.
void SealedFileViewer::find(bool backward)
{
    const QString term = search_box_->text();
    if (term.isEmpty() || !opened_) {
        return;
    }
    const QTextDocument::FindFlags direction = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    const QTextDocument& document = *text_view_->document();
    QTextCursor found = document.find(term, text_view_->textCursor(), direction);
    if (found.isNull()) {
        // Nothing is left in this direction, so the search is repeated from the opposite end; if
        // that fails too, the text does not contain the term.
        QTextCursor wrapped(text_view_->document());
        wrapped.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document.find(term, wrapped, direction);
    }
    if (found.isNull()) {
        show_search_result(tr("Not found"), false);
        return;
    }
    text_view_->setTextCursor(found);
    text_view_->ensureCursorVisible();
    const int highlighted = text_view_->extraSelections().size();
    // The highlights stop at 1000, so 999 is told as "999 matches" but 1000 as "1000 or more
    // matches", since the search did not look further.
    const QString count = highlighted == 1                        ? tr("1 match")
                          : highlighted < MAX_HIGHLIGHTED_MATCHES ? tr("%1 matches").arg(highlighted)
                                                                  : tr("%1 or more matches").arg(highlighted);
    show_search_result(tr("Line %1 (%2)").arg(found.blockNumber() + 1).arg(count), true);
}

// Marks the matches from the start of the text, up to the limit, and returns how many it marked.
// An empty term leaves the list empty, which clears the old highlights.
std::size_t SealedFileViewer::highlight_matches()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QString term = search_box_->text();
    if (!term.isEmpty()) {
        QTextCharFormat format;
        format.setBackground(QColor(OTHER_MATCH));
        format.setForeground(Qt::white);
        QTextCursor cursor(text_view_->document());
        while (selections.size() < MAX_HIGHLIGHTED_MATCHES) {
            // The found cursor selects its match, so the next search starts behind it and matches
            // do not overlap: "aa" is found twice in "aaaa".
            cursor = text_view_->document()->find(term, cursor);
            if (cursor.isNull()) {
                break;
            }
            selections.append({cursor, format});
        }
    }
    text_view_->setExtraSelections(selections);
    return static_cast<std::size_t>(selections.size());
}

// One flag drives both signs of failure, the label's text colour and the search box's border, so
// they cannot disagree.
void SealedFileViewer::show_search_result(const QString& message, bool found)
{
    search_result_->setText(message);
    set_style_property(*search_result_, "failed", !found);
    set_style_property(*search_box_, "found", found);
}

void SealedFileViewer::export_text()
{
    if (!opened_) {
        return;
    }
    // A chooser that was set takes the place of the save dialog; the suggestion is the same for
    // both.
    const ExportFileChooser& choose = choose_export_file_ ? choose_export_file_ : ExportFileChooser(ask_export_file);
    const std::optional<std::filesystem::path> target = choose(*this, suggested_export_path(file_));
    // Nothing was chosen: no file is written and an earlier notice stays.
    if (!target) {
        return;
    }
    try {
        write_text_file(*target, text_);
        show_notice(tr("Exported to %1").arg(to_qstring(*target)), false);
    } catch (const std::system_error& error) {
        // The viewer stays open with its text, so another target can be tried after a failure.
        show_notice(tr("Not exported: %1").arg(QString::fromStdString(error.what())), true);
    }
}

void SealedFileViewer::show_notice(const QString& message, bool failed)
{
    notice_label_->setText(message);
    set_style_property(*notice_label_, "failed", failed);
}

// Shows the viewer without waiting for it to close. The viewer deletes itself on closing, and the
// parent deletes it if that goes first, so the returned pointer must not be deleted by the caller
// or used after that.
SealedFileViewer* open_sealed_file_viewer(QWidget& parent, const std::filesystem::path& file,
                                          const std::optional<AesKey256>& key)
{
    auto* viewer = new SealedFileViewer(file, key, &parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}

// Returns null when no file was chosen. A chosen file that cannot be opened still gives a viewer,
// which shows the reason, so a non-null result does not mean that the file was read.
SealedFileViewer* choose_and_view_sealed_file(QWidget& parent, const std::filesystem::path& start_folder,
                                              const std::optional<AesKey256>& key, const SealedFileChooser& choose_file)
{
    const std::optional<std::filesystem::path> file =
        choose_file ? choose_file(parent, start_folder) : ask_sealed_file(parent, start_folder);
    if (!file) {
        return nullptr;
    }
    return open_sealed_file_viewer(parent, *file, key);
}

}  // namespace ondrel
