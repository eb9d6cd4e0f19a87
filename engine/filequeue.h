#pragma once
// The job's files handed to the connections of a parallel job in the job's order. A file
// goes out only once it is cleared: the window's thread clears the files in order, each
// when a connection is free for it and after its replace question where one is asked, so
// the questions come in file order and each before its file starts.
#include "engine/localfile.h"
#include "inet/wininet.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class FileQueue
{
public:
    enum class Gate { Go, Skip, Stop };

    // wake runs on a connection's thread when it has begun to wait for a file that is
    // not cleared yet, and when it has finished a file: it wakes the window's thread.
    FileQueue(size_t files, std::function<void()> wake);

    // A connection's thread: the next file to move; waits while it is not cleared.
    // Files cleared with Skip are passed over; nullopt once no file is left for it.
    std::optional<size_t> take(int lane);
    // A connection's thread: the file it took is done (moved or failed).
    void finished();
    // Every file has gone out or was passed over or stopped, and none is still moving.
    bool done();
    // The window's thread: the file a connection is waiting for, with that connection.
    std::optional<size_t> waitingFor(int& lane) const;
    // Clears the next file (the lowest not yet cleared). Stop ends the job's files there:
    // neither it nor any later file goes out.
    void clearNext(Gate gate);
    // Clears every file left with Go (no question is asked for them).
    void clearAll();
    // Ends the queue: every take returns nullopt from now on.
    void close();

    size_t cleared() const;
    size_t size() const { return m_files; }

private:
    const size_t m_files;
    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_cleared = 0; // files [0, m_cleared) have their gate
    size_t m_taken = 0;   // files [0, m_taken) have gone out or were passed over
    size_t m_end;         // a Stop at this file ends the queue there
    std::vector<bool> m_skip;
    int m_waiting = -1; // the connection waiting for file m_taken, -1 none
    int m_moving = 0;   // files taken and not finished
    bool m_closed = false;
};

// One connection of a parallel job and the thread that moves files over it.
struct JobLane
{
    int id = 0;
    HINTERNET session = nullptr;                 // the job's, for the connection's log-in
    std::atomic<HINTERNET> connection{nullptr};  // the job's first one for lane 0
    std::atomic<HINTERNET> serverFile{nullptr};  // the file it is moving
    LocalFile localFile;
    std::atomic<bool> connecting{false}; // logging in
    std::atomic<bool> ended{false};      // its thread has nothing more to do
    std::thread thread;
};
