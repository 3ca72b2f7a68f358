#pragma once

#include "utils/crypto_types.h"
#include "utils/sealed_log.h"

#include <QString>

#include <functional>
#include <optional>

namespace ondrel {

// The main window's diagnostic log: every line so far, kept as text and, after every line,
// sealed with the log key into the day's "MAIN.DEBUG". Without the key the text is kept but no
// file is written. A failing write never stops the window; the failure is remembered for
// whoever shows the window's state.
class MainLog {
public:
    explicit MainLog(const std::optional<AesKey256>& key);

    void create_log(const QString& line);
    // Makes the lines written so far durable (before a command or the window ends); a failure is
    // remembered as a failed write.
    void sync();

    // Every line written so far, each followed by a line feed.
    const QString& text() const { return text_; }
    bool is_sealed() const { return file_.has_value(); }
    // Why the latest write failed, or empty when it went through.
    const QString& write_error() const { return write_error_; }
    // Why the first failed write failed, even when later ones went through, or empty.
    const QString& first_write_error() const { return first_write_error_; }

private:
    void guarded(const std::function<void()>& write);

    QString text_;
    std::optional<SealedLog> file_;
    QString write_error_;
    QString first_write_error_;
};

}  // namespace ondrel
