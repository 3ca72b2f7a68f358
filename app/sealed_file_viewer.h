#pragma once
// A read-only window on a sealed diagnostic log (".DEBUG") or analysis archive (".vda"), opened
// with the installed log and archive key through the same reader as `ondrel-cli open`. It shows
// the file's lines (an archive as indented JSON with its record texts parsed, its journal below),
// finds text in them and exports them as plain text.
//
// Keyboard: Ctrl+F goes to the search box, Enter and F3 find the next match, Shift+Enter and
// Shift+F3 the previous one, Esc closes the window.

#include "utils/crypto_types.h"

#include <QDialog>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ondrel {

// Asks where to export the text, starting at `suggested`; nullopt when the user cancels.
using ExportFileChooser =
    std::function<std::optional<std::filesystem::path>(QWidget& parent, const std::filesystem::path& suggested)>;
// Asks which sealed file to open, starting in `start_folder`; nullopt when the user cancels.
using SealedFileChooser =
    std::function<std::optional<std::filesystem::path>(QWidget& parent, const std::filesystem::path& start_folder)>;

class SealedFileViewer : public QDialog {
    Q_OBJECT

public:
    // Opens `file` with `key` at once. A file that cannot be opened (no key installed, a wrong key,
    // not one of our files, unreadable) leaves the window showing why.
    SealedFileViewer(const std::filesystem::path& file, const std::optional<AesKey256>& key, QWidget* parent = nullptr);
    ~SealedFileViewer() override;

    // Replaces the save-file dialog of "Export as text…".
    void set_export_chooser(ExportFileChooser chooser) { choose_export_file_ = std::move(chooser); }

    bool is_open() const { return opened_; }
    // The text shown, exactly as "Export as text…" writes it (UTF-8).
    const std::string& text() const { return text_; }

    // Selects the next (previous) match of the search box's text, wrapping round at the end.
    void find_next();
    void find_previous();
    // Asks for a file and writes the shown text into it, replacing it whole and durably.
    void export_text();

private:
    void build_controls();
    void lay_out();
    void connect_controls();
    void add_shortcuts();
    void load(const std::optional<AesKey256>& key);
    void show_text(std::string text, bool torn);
    void show_failure(const QString& message);
    void search_changed();
    void find(bool backward);
    std::size_t highlight_matches();
    void show_search_result(const QString& message, bool found);
    void show_notice(const QString& message, bool failed);

    std::filesystem::path file_;
    std::string text_;
    bool opened_ = false;
    ExportFileChooser choose_export_file_;

    QLabel* file_label_ = nullptr;
    QLabel* failure_label_ = nullptr;
    QPlainTextEdit* text_view_ = nullptr;
    QLabel* search_label_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QPushButton* previous_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QLabel* search_result_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLabel* notice_label_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// Shows `file` in a viewer of its own beside `parent` (not modal); the viewer deletes itself when
// closed. The returned pointer is valid until then.
SealedFileViewer* open_sealed_file_viewer(QWidget& parent, const std::filesystem::path& file,
                                          const std::optional<AesKey256>& key);

// Asks for a sealed file, starting in `start_folder` (by default with a file dialog), and shows it
// as open_sealed_file_viewer does; nullptr when the user cancels.
SealedFileViewer* choose_and_view_sealed_file(QWidget& parent, const std::filesystem::path& start_folder,
                                              const std::optional<AesKey256>& key,
                                              const SealedFileChooser& choose_file = {});

}  // namespace ondrel
