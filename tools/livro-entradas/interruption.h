#pragma once

#include <csignal>

// Set by SIGINT or SIGTERM while an InterruptHandler lives, to the signal's number: a book stops
// between two pages and its temporary file goes, as a cancelled print does; a batch starts no
// more books and passes the signal on to the books it runs.
inline volatile std::sig_atomic_t interrupted = 0;
// How many handlers live: only the outermost starts with no signal taken, so that a book of a
// process that prints many keeps a signal that came between two books.
inline int interruptHandlers = 0;

extern "C" inline void onInterrupt(int signal)
{
    interrupted = signal;
}

// Catches the two signals for its lifetime; a second signal ends the process at once.
class InterruptHandler
{
public:
    InterruptHandler()
    {
        if (interruptHandlers++ == 0)
            interrupted = 0;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptHandler()
    {
        --interruptHandlers;
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptHandler(const InterruptHandler &) = delete;
    InterruptHandler &operator=(const InterruptHandler &) = delete;

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};
