/*
 * Carries a termination signal out of signal context through a pipe: the handler writes one byte,
 * the socket notifier wakes the event loop, and drain() empties the pipe and emits requested().
 * The descriptors and previous handlers are process-wide, so the first object claims them and its
 * destructor releases them.
 */
#include "main/termination_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace orvelle::runner {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT};

// The write end that the signal handler wakes the UI thread through; -1 while no object exists.
std::atomic<int> wakeDescriptor{-1};
int readDescriptor = -1;  // UI thread only
struct sigaction previousActions[std::size(handledSignals)];

void onTerminationSignal(int) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const int descriptor = wakeDescriptor.load();
    if (descriptor >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    int descriptors[2];
    // A second object or a failed pipe leaves notifier_ null, so this object never emits and its
    // destructor leaves the shared state alone.
    if (wakeDescriptor.load() >= 0 || pipe2(descriptors, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readDescriptor = descriptors[0];
    wakeDescriptor.store(descriptors[1]);
    notifier_ = new QSocketNotifier(readDescriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequests::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t index = 0; index < std::size(handledSignals); ++index) {
        sigaction(handledSignals[index], &action, &previousActions[index]);
    }
}

TerminationRequests::~TerminationRequests() {
    if (!notifier_) {
        return;
    }
    for (size_t index = 0; index < std::size(handledSignals); ++index) {
        sigaction(handledSignals[index], &previousActions[index], nullptr);
    }
    // The old handlers are back by now; the notifier then goes before the descriptor it watches is
    // closed.
    const int writeEnd = wakeDescriptor.exchange(-1);
    delete notifier_;
    close(writeEnd);
    close(readDescriptor);
    readDescriptor = -1;
}

void TerminationRequests::drain() {
    char bytes[64];
    bool any = false;
    // The read end is non-blocking, so the loop stops once the pipe is empty; several queued
    // signals become one requested().
    while (read(readDescriptor, bytes, sizeof bytes) > 0) {
        any = true;
    }
    if (any) {
        emit requested();
    }
}

}  // namespace orvelle::runner
