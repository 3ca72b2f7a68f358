#pragma once

#include "app/drive_status.h"

#include <QString>
#include <QWidget>

class QAbstractButton;

namespace ondrel {

// What a panel's job would do, as the question before an "all" button lists it.
struct PanelOffer {
    QString drive;            // the drive, as the panel names it
    QString change;           // what changes on it (e.g. its versions), or empty
    bool loses_data = false;  // the job erases the drive's data
};

// A per-drive panel of the main window's tabs (upgrade or analysis), as the window sees it:
// `work` when a job that the window counts starts, exactly one `done` when it ends, and the
// button whose clicks the tab's "all" button repeats. A preparation (the drive's information
// read when the panel is built) is told apart: `preparation_started` and exactly one
// `preparation_ended`; the window starts no scan while one runs.
class JobPanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    // A panel deleted while its jobs run ends them for the window: one `done` (or
    // `preparation_ended`) for each, so that the window's count never stays high.
    ~JobPanel() override;

    virtual QAbstractButton* action_button() = 0;
    // The panel's job as the question before running it on several drives names it.
    virtual PanelOffer offer() const { return {windowTitle(), {}, false}; }

    // What runs now; a window adopting a panel counts what started before it listened.
    int running_jobs() const { return running_jobs_; }
    int running_preparations() const { return running_preparations_; }
    // Where the panel's drive stands: ready until a job starts, then its percent and its outcome.
    const DriveStatus& status() const { return status_; }

signals:
    // The drive's status changed (see `status`).
    void status_changed(const ondrel::DriveStatus& status);
    void work();
    void done();
    void preparation_started();
    void preparation_ended();

protected:
    void start_job();
    void end_job();
    void start_preparation();
    void end_preparation();
    // Tells the window where the drive stands now; repeated statuses are not told again.
    void report_status(DriveStatus status);

private:
    DriveStatus status_;
    int running_jobs_ = 0;
    int running_preparations_ = 0;
};

}  // namespace ondrel
