/*
 * Turns a QThread's finished signal into a call made once a wait on the thread succeeds at once.
 * The signal arrives queued on the context's event loop, and each unsuccessful check posts another
 * there through a zero timer.
 */
#include "utils/thread_end.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace ondrel {
namespace {

void call_once_gone(const QPointer<QThread>& thread, QObject* context, const std::function<void()>& then)
{
    if (!thread)
        return;
    // A zero deadline only asks and does not hold up the listener.
    if (!thread->wait(QDeadlineTimer(0))) {  // still in its last step
        QTimer::singleShot(0, context, [thread, context, then] { call_once_gone(thread, context, then); });
        return;
    }
    then();
}

}  // namespace

void on_thread_ended(QThread& thread, QObject& context, std::function<void()> then)
{
    const QPointer<QThread> watched(&thread);
    QObject* listener = &context;
    QObject::connect(
        &thread, &QThread::finished, listener,
        [watched, listener, then = std::move(then)] { call_once_gone(watched, listener, then); }, Qt::QueuedConnection);
}

}  // namespace ondrel
