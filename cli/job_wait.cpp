/*
 * Runs jobs on worker threads while the calling thread turns a Qt event loop, and hands back the
 * messages they sent. Connections are queued and made before a job is sent, so handlers run in the
 * calling thread, one at a time, and the locals they share need no lock. In run_job and run_jobs
 * the loop is also the receiver, so its end drops the connections.
 */
#include "cli/job_wait.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace ondrel::cli {

namespace {

constexpr int POLL_INTERVAL_MS = 10;

}  // namespace

std::vector<JobMessage> run_job(DiskWorker& worker, const JobRequest& request,
                                const std::function<void(const JobMessage&)>& each)
{
    std::vector<JobMessage> messages;
    QEventLoop loop;
    bool ended = false;
    QObject::connect(
        &worker, &DiskWorker::trigger, &loop,
        [&](int code, const QString& text) {
            messages.push_back({code, text.toStdString()});
            if (each) {
                each(messages.back());
            }
        },
        Qt::QueuedConnection);
    // Queued after every message of the job, since the thread emits them before it ends.
    QObject::connect(
        &worker, &QThread::finished, &loop,
        [&] {
            ended = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    worker.send(request);
    // quit() has no effect on a loop that has not started, so calling exec() after the job's end
    // would wait forever.
    if (!ended) {
        loop.exec();
    }
    return messages;
}

std::vector<std::vector<JobMessage>> run_jobs(const std::vector<DiskWorker*>& workers, const JobRequest& request,
                                              std::size_t at_once)
{
    std::vector<std::vector<JobMessage>> messages(workers.size());
    QEventLoop loop;
    std::size_t sent = 0;
    std::size_t ended = 0;
    const auto send_more = [&] {
        // With five workers and at_once 2, the first call sends two; when one ends, sent - ended
        // drops to 1 and a third goes out. An at_once of 0 counts as 1, or nothing would start.
        for (; sent < workers.size() && sent - ended < std::max<std::size_t>(at_once, 1); ++sent) {
            workers[sent]->send(request);
        }
    };
    for (std::size_t index = 0; index < workers.size(); ++index) {
        QObject::connect(
            workers[index], &DiskWorker::trigger, &loop,
            [&messages, index](int code, const QString& text) {
                messages[index].push_back({code, text.toStdString()});
            },
            Qt::QueuedConnection);
        // Queued after every message of the job, since the thread emits them before it ends.
        QObject::connect(
            workers[index], &QThread::finished, &loop,
            [&] {
                ++ended;
                send_more();
                if (ended == workers.size()) {
                    loop.quit();
                }
            },
            Qt::QueuedConnection);
    }
    send_more();
    // With no workers both counts are 0 and no finish would ever come, so the loop is not entered.
    if (ended < workers.size()) {
        loop.exec();
    }
    return messages;
}

void run_until(const std::function<bool()>& done)
{
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(POLL_INTERVAL_MS);
    loop.exec();
}

// The reference points into `messages`, so the vector must outlive it.
const JobMessage& final_message(const std::vector<JobMessage>& messages)
{
    if (messages.empty()) {
        throw std::runtime_error("the job ended without a message");
    }
    return messages.back();
}

}  // namespace ondrel::cli
