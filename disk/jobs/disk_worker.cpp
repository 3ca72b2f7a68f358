#include "disk/jobs/disk_worker.h"

#include "disk/disk_base.h"
#include "disk/disk_driver.h"
#include "disk/errors.h"
#include "disk/jobs/drive_return_watch.h"
#include "disk/jobs/job_status.h"
#include "disk/record/render.h"
#include "disk/time_out.h"
#include "utils/clock.h"
#include "utils/thread_end.h"
#include "utils/thread_stack.h"

#include <algorithm>
#include <utility>

namespace ondrel {

DiskWorker::DiskWorker(std::string disk_name, std::string serial_number, bool is_system_disk, QObject* parent)
    : QThread(parent), disk_name_(std::move(disk_name)), serial_number_(std::move(serial_number)),
      is_system_disk_(is_system_disk)
{
    setStackSize(static_cast<uint>(WORK_THREAD_STACK_BYTES));
    on_thread_ended(*this, *this, [this] { on_job_thread_finished(); });
}

DiskWorker::~DiskWorker()
{
    // A job still returning finishes before its worker goes.
    wait_for_job();
}

void DiskWorker::wait_for_job()
{
    wait();
    // The job's thread held the mutex until the job returned; taking it orders the job's work
    // before whatever this thread does next.
    std::lock_guard<std::mutex> lock(job_mutex_);
}

void DiskWorker::send(JobRequest request)
{
    wait();
    {
        std::lock_guard<std::mutex> lock(job_mutex_);
        pending_ = std::move(request);
    }
    ++unfinished_threads_;
    start();
}

void DiskWorker::post(JobRequest request)
{
    posted_.push_back(std::move(request));
    start_posted();
}

void DiskWorker::on_job_thread_finished()
{
    unfinished_threads_ = std::max(0, unfinished_threads_ - 1);
    start_posted();
}

void DiskWorker::start_posted()
{
    if (unfinished_threads_ > 0 || posted_.empty())
        return;
    JobRequest next = std::move(posted_.front());
    posted_.pop_front();
    send(std::move(next));  // no job's thread is left: nothing to wait for
}

void DiskWorker::send(const std::string& command, std::vector<Value> args, Record options)
{
    send(JobRequest{command, std::move(args), std::move(options)});
}

std::string DiskWorker::disk_name() const
{
    std::lock_guard<std::mutex> lock(name_mutex_);
    return disk_name_;
}

void DiskWorker::set_disk_name(const std::string& path)
{
    std::string before;
    {
        std::lock_guard<std::mutex> lock(name_mutex_);
        before = std::exchange(disk_name_, path);
    }
    if (before != path) {
        emit moved(QString::fromStdString(before), QString::fromStdString(path));
    }
}

void DiskWorker::report(int code, const std::string& text)
{
    emit trigger(code, QString::fromStdString(text));
}

void DiskWorker::report_not_supported(const std::string& text)
{
    answered_not_supported_ = true;
    report(STATUS_FAILED, text);
}

void DiskWorker::report_record(int code, const Value& record)
{
    report(code, render_record_text(record));
}

void DiskWorker::run()
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    const JobRequest request = pending_;
    answered_not_supported_ = false;
    dispatch(request);
}

void DiskWorker::dispatch(const JobRequest& request)
{
    for (const auto& command : commands()) {
        if (request.command.compare(0, command.keyword.size(), command.keyword) == 0) {
            command.job(request);
            return;
        }
    }
    answered_not_supported_ = true;
    report(STATUS_UNSUPPORTED, UNSUPPORTED_INSTRUCTION);
}

void DiskWorker::guarded(const std::string& job, const JobFailureTexts& texts, const std::function<void()>& body)
{
    try {
        body();
    } catch (const time_out_error& error) {
        if (texts.trace_timeout) {
            append_error_trace(failure_trace(job, drive_label(), error));
        }
        report(TIMEOUT, texts.timeout);
    } catch (const std::exception& error) {
        answered_not_supported_ = dynamic_cast<const not_supported_error*>(&error) != nullptr;
        if (texts.trace_failure) {
            append_error_trace(failure_trace(job, drive_label(), error));
        }
        report(STATUS_FAILED, fill_placeholder(texts.failure, error.what()));
    }
}

bool DiskWorker::_relocated(const std::string& path)
{
    try {
        DiskBase base(path);
        const Record identify = base.read_identify();
        if (identify.at("serial number").as_text() != serial_number_) {
            return false;
        }
        set_disk_name(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DiskWorker::wait_for_drive(const std::optional<std::string>& port)
{
    DriveReturnWatch returns([this](const std::string& text) {
        report_record(STATUS_OK, Value(Record{{"status", "report"}, {"describe", text}}));
    });
    scan_device(port);
    if (_relocated(disk_name())) {
        return true;
    }
    const auto relocated = [this](const std::string& node) { return _relocated(node); };
    for (int round = 0; round < RELOCATION_ROUNDS; ++round) {
        if (returns.wait(RELOCATION_PAUSE, relocated)) {
            return true;
        }
        scan_device(port);
        const std::string current = disk_name();
        if (_relocated(current)) {
            return true;
        }
        for (const auto& path : list_disks()) {
            if (path != current && _relocated(path)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace ondrel
