#pragma once
// The end of a QThread, heard on another thread once the ended thread is entirely gone. QThread
// emits `finished` from the thread itself, before that thread has let go of its thread data and
// event dispatcher; isRunning() already answers false there, yet a wait() or a new start() has to
// wait for that last step. On the window's thread such a wait lasts as long as the ending thread
// waits for a CPU: a few milliseconds when eight drives work. Here the end is looked at again at
// each later turn of the listener's event loop instead, and told once the thread has gone.

#include <functional>

class QObject;
class QThread;

namespace ondrel {

// Calls `then` on `context`'s thread, through its event loop, every time `thread` has ended
// entirely (a wait() then returns at once). Nothing is called once `thread` or `context` is gone.
void on_thread_ended(QThread& thread, QObject& context, std::function<void()> then);

}  // namespace ondrel
