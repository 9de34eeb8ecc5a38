#include "support/main/crash_backtrace.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace orvelle::testing {

namespace {

// Room for the handler to run when the fault is a stack overflow.
std::array<char, 64 * 1024> crashBacktraceAlternateStack;

void writeCrashBacktraceText(const char* text) {
    // Only async-signal-safe calls from here on; a short write is not retried.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

void printCrashBacktraceAndDie(int signalNumber) {
    writeCrashBacktraceText("\n*** fatal signal ");
    writeCrashBacktraceText(::sigabbrev_np(signalNumber) ? ::sigabbrev_np(signalNumber) : "?");
    writeCrashBacktraceText(" in the test program; the faulting thread's stack (resolve with addr2line -e <library> <offset>):\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // SA_RESETHAND put the default action back: the signal raised again ends the program as it
    // would have ended without this handler.
    ::raise(signalNumber);
}

}  // namespace

void printBacktraceOnFatalSignals() {
    // backtrace() loads the unwinder on its first call, which must not happen inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    stack_t stack{};
    stack.ss_sp = crashBacktraceAlternateStack.data();
    stack.ss_size = crashBacktraceAlternateStack.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = printCrashBacktraceAndDie;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace orvelle::testing
