#pragma once

#include <QWidget>

class QAbstractButton;

namespace ondrel {

// A per-drive panel of the main window's tabs (upgrade or analysis), as the window sees it:
// `work` when a job that the window counts starts, exactly one `done` when it ends, and the
// button whose clicks the tab's "all" button repeats.
class JobPanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual QAbstractButton* action_button() = 0;

signals:
    void work();
    void done();
};

}  // namespace ondrel
