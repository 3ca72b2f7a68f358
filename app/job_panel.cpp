/*
 * Counts a panel's running jobs and preparations and pairs each start signal with one end signal.
 */
#include "app/job_panel.h"

namespace ondrel {

JobPanel::~JobPanel()
{
    while (running_preparations_ > 0)
        end_preparation();
    while (running_jobs_ > 0)
        end_job();
}

void JobPanel::start_job()
{
    ++running_jobs_;
    emit work();
}

void JobPanel::end_job()
{
    // An end without a start is ignored, so the count never drops below zero and no extra `done`
    // is sent.
    if (running_jobs_ == 0)
        return;
    --running_jobs_;
    emit done();
}

void JobPanel::start_preparation()
{
    ++running_preparations_;
    emit preparation_started();
}

void JobPanel::end_preparation()
{
    if (running_preparations_ == 0)
        return;
    --running_preparations_;
    emit preparation_ended();
}

void JobPanel::report_status(DriveStatus status)
{
    if (status == status_)
        return;
    status_ = status;
    emit status_changed(status_);
}

}  // namespace ondrel
