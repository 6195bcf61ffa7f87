#pragma once

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace trellum {

// Carries calls of another thread (the conversion worker) over to a window's thread. All
// calls, posted or asked, run in the order they were made.
//
// An asking thread waits for the answer, but never longer than the window lives: close()
// answers every waiting and every later question with its fallback and drops the calls not
// yet run. A window that waits for the worker (closing, or stopping a run) therefore never
// deadlocks with a worker that waits for the window, as a blocking queued connection would.
class WindowThreadCalls
{
public:
    // window: the object whose thread runs the calls; calls are dropped when it goes.
    explicit WindowThreadCalls(QObject& window) : m_window(window) {}

    // Runs call later on the window's thread; returns at once.
    void post(std::function<void()> call)
    {
        QMetaObject::invokeMethod(
            &m_window,
            [this, call = std::move(call)] {
                if (!closed())
                    call();
            },
            Qt::QueuedConnection);
    }

    // Runs call on the window's thread and returns its result; fallback when the window
    // closes before the call has run.
    template <class Result> Result ask(std::function<Result()> call, Result fallback)
    {
        auto answer = std::make_shared<std::optional<Result>>();
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return fallback;
        }
        QMetaObject::invokeMethod(
            &m_window,
            [this, answer, call = std::move(call)] {
                if (closed())
                    return;
                Result result = call();
                std::lock_guard lock(m_mutex);
                *answer = std::move(result);
                m_answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [&] { return answer->has_value() || m_closed; });
        return answer->has_value() ? **answer : fallback;
    }

    // From the window's thread: no further call runs; every question is answered with its
    // fallback.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_answered.notify_all();
    }

    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    QObject& m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_closed = false;
};

} // namespace trellum
