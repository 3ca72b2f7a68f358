#pragma once

#include "workflow/software_info.h"

#include <QDialog>
#include <QPoint>

#include <memory>

class QMouseEvent;
class Ui_AboutWindow;

namespace ondrel {

// The About dialog: product and file versions, the components the build uses
// with their licences, the logo, and the maker's rights notice. It can be
// dragged by its surface, and closes with its "Close" button, Enter or Esc.
class About : public QDialog {
    Q_OBJECT

public:
    explicit About(const SoftwareInfo& info, QWidget* parent = nullptr);
    ~About() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int CLOSE_BUTTON_WIDTH = 80;
    static constexpr int CLOSE_BUTTON_HEIGHT = 26;
    static constexpr int CLOSE_BUTTON_MARGIN = 14;

    void add_close_button();
    void fill_table(const SoftwareInfo& info);
    void set_row(int row, const QString& name, const QString& value);

    std::unique_ptr<Ui_AboutWindow> ui;
    bool ismoving = false;
    QPoint start_point;
    QPoint window_point;
};

}  // namespace ondrel
