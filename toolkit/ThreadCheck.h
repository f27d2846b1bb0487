#pragma once

// The program needs threads before its window: Qt's platform reads the
// window system's events and reaches the session bus on threads of its own,
// and where one cannot start it shows windows that take no input or waits
// for the bus for ever. Such a start ends instead, with one line on
// standard error, "floormap: cannot start a thread: REASON", and a failure
// status.

// Starts a thread that does nothing and waits for it to end; throws what std::thread throws.
void JoinNewThread();

// Throws std::runtime_error "cannot start a thread: REASON" when tryThread,
// which starts a thread and waits for it, cannot start one now: for want of
// the system's resources or of memory.
void RequireThreads(void (*tryThread)() = JoinNewThread);

// While it lives, a thread that Qt fails to start ends the program with the
// line and EXIT_FAILURE. Qt tells of that failure only in its message
// "QThread::start: ... (REASON)", which the watch reads.
class ThreadFailureWatch final
{
public:
    ThreadFailureWatch();
    ~ThreadFailureWatch();
    ThreadFailureWatch(const ThreadFailureWatch &) = delete;
    ThreadFailureWatch &operator=(const ThreadFailureWatch &) = delete;
};
