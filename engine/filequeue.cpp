/*
 * Hands out file indexes under one mutex with two cursors: clearNext and clearAll advance
 * m_cleared, and take follows with m_taken, never past it. A take that catches up notes its lane
 * in m_waiting and calls m_wake, then sleeps until a clear or close notifies it. Each index taken
 * needs one finished call, or done stays false.
 */
#include "engine/filequeue.h"

FileQueue::FileQueue(size_t files, std::function<void()> wake)
    : m_files(files), m_wake(std::move(wake)), m_end(files), m_skip(files, false)
{
}

std::optional<size_t> FileQueue::take(int lane)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_closed && m_taken < m_end && m_taken < m_cleared && m_skip[m_taken])
            ++m_taken;
        if (m_closed || m_taken >= m_end)
            return std::nullopt;
        if (m_taken < m_cleared) {
            if (m_waiting == lane)
                m_waiting = -1;
            ++m_moving;
            return m_taken++;
        }
        if (m_waiting < 0) {
            m_waiting = lane;
            if (m_wake) {
                lock.unlock();
                m_wake();
                lock.lock();
                // The window's thread may have cleared the file meanwhile, and its
                // notification found no one waiting: look again before waiting.
                continue;
            }
        }
        m_changed.wait(lock);
        if (m_waiting == lane)
            m_waiting = -1;
    }
}

void FileQueue::finished()
{
    {
        std::lock_guard lock(m_mutex);
        --m_moving;
    }
    if (m_wake)
        m_wake();
}

bool FileQueue::done()
{
    std::lock_guard lock(m_mutex);
    // Skipped files are passed here too, since no take may be running to do it.
    while (m_taken < m_end && m_taken < m_cleared && m_skip[m_taken])
        ++m_taken;
    return m_moving == 0 && (m_closed || m_taken >= m_end);
}

std::optional<size_t> FileQueue::waitingFor(int& lane) const
{
    std::lock_guard lock(m_mutex);
    // After a clear m_waiting may still name the lane: with m_cleared 3 and m_taken 2 a file is
    // ready, so none is reported.
    if (m_closed || m_waiting < 0 || m_cleared >= m_end || m_taken != m_cleared)
        return std::nullopt;
    lane = m_waiting;
    return m_cleared;
}

void FileQueue::clearNext(Gate gate)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cleared >= m_end)
            return;
        // Stop with m_cleared at 3 of 5 makes m_end 3; files 0 to 2 can still go out.
        if (gate == Gate::Stop)
            m_end = m_cleared;
        else
            m_skip[m_cleared++] = gate == Gate::Skip;
    }
    m_changed.notify_all();
}

void FileQueue::clearAll()
{
    {
        std::lock_guard lock(m_mutex);
        // m_end rather than m_files, so an earlier Stop holds.
        m_cleared = m_end;
    }
    m_changed.notify_all();
}

void FileQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

size_t FileQueue::cleared() const
{
    std::lock_guard lock(m_mutex);
    return m_cleared;
}
