#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace mediaengine {

// A bounded first-in first-out hand-over between two pipeline threads: the bounds are what
// keep a fast producer from holding more than a little memory. An item has a size (its
// bytes, as the producer counts them); the queue holds at most `capacity` items and at most
// `byteCapacity` bytes, but always takes one item when it is empty, however large.
//
// push() waits while the queue is full, pop() while it is empty. close() ends the input:
// pop() then hands out what is left and returns nullopt after it. cancel() wakes both sides
// at once: push() drops its item and returns false, pop() returns nullopt, and what was
// queued is freed.
template <typename T> class FrameQueue
{
public:
    explicit FrameQueue(std::size_t capacity, std::size_t byteCapacity = SIZE_MAX)
        : m_capacity(capacity > 0 ? capacity : 1), m_byteCapacity(byteCapacity)
    {}
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // A new bound in bytes, for a producer that learns the size of its items late.
    void setByteCapacity(std::size_t byteCapacity)
    {
        const std::lock_guard lock(m_mutex);
        m_byteCapacity = byteCapacity;
        m_notFull.notify_all();
    }

    // False when the queue was cancelled or closed; the item is dropped then.
    bool push(T item, std::size_t bytes = 0)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this, bytes] {
            return m_items.empty() || m_closed ||
                   (m_items.size() < m_capacity && m_bytes <= m_byteCapacity &&
                    bytes <= m_byteCapacity - m_bytes);
        });
        if (m_closed)
            return false;
        m_items.push_back({std::move(item), bytes});
        m_bytes += bytes;
        m_notEmpty.notify_one();
        return true;
    }

    // The oldest item; nullopt once the queue is closed and empty, or cancelled.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return !m_items.empty() || m_closed; });
        if (m_items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_items.front().item));
        m_bytes -= m_items.front().bytes;
        m_items.pop_front();
        m_notFull.notify_one();
        return item;
    }

    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

    void cancel()
    {
        std::deque<Entry> dropped;
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_items);
            m_bytes = 0;
            m_notEmpty.notify_all();
            m_notFull.notify_all();
        }
        // The items are freed outside the lock.
    }

private:
    struct Entry
    {
        T item;
        std::size_t bytes;
    };

    const std::size_t m_capacity;
    std::size_t m_byteCapacity;
    std::size_t m_bytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Entry> m_items;
    bool m_closed = false;
};

} // namespace mediaengine
