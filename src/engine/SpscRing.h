#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>

namespace zonvira {

// A fixed ring of items between exactly one producer thread and one consumer thread. Neither
// side ever waits, locks or allocates: push answers false when the ring is full and pop answers
// false when it is empty. Each side keeps its own copy of the other's position and reads the
// shared one only when its copy says full (or empty).
template<typename T>
class SpscRing
{
public:
    // The capacity is rounded up to a power of two.
    explicit SpscRing(std::size_t capacity)
        : m_capacity(std::bit_ceil(capacity < 2 ? std::size_t{ 2 } : capacity))
        , m_items(std::make_unique<T[]>(m_capacity))
    {
    }
    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    std::size_t capacity() const { return m_capacity; }

    // Producer side.
    bool push(const T &item)
    {
        const std::size_t head = m_producer.head.load(std::memory_order_relaxed);
        if (head - m_producer.tailSeen == m_capacity) {
            m_producer.tailSeen = m_consumer.tail.load(std::memory_order_acquire);
            if (head - m_producer.tailSeen == m_capacity)
                return false;
        }
        m_items[head & (m_capacity - 1)] = item;
        m_producer.head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Producer side: how many items wait, at least (the consumer may have taken some since).
    std::size_t waiting() const
    {
        return m_producer.head.load(std::memory_order_relaxed)
            - m_consumer.tail.load(std::memory_order_acquire);
    }

    // Consumer side.
    bool pop(T &item)
    {
        const std::size_t tail = m_consumer.tail.load(std::memory_order_relaxed);
        if (tail == m_consumer.headSeen) {
            m_consumer.headSeen = m_producer.head.load(std::memory_order_acquire);
            if (tail == m_consumer.headSeen)
                return false;
        }
        item = m_items[tail & (m_capacity - 1)];
        m_consumer.tail.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    // Each side's positions on a cache line of their own, so that the two threads do not
    // keep taking the line from each other.
    struct alignas(64) Producer
    {
        std::atomic<std::size_t> head{ 0 };
        std::size_t tailSeen = 0;
    };
    struct alignas(64) Consumer
    {
        std::atomic<std::size_t> tail{ 0 };
        std::size_t headSeen = 0;
    };

    const std::size_t m_capacity;
    std::unique_ptr<T[]> m_items;
    Producer m_producer;
    Consumer m_consumer;
};

} // namespace zonvira
