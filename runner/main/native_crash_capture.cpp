#include "main/native_crash_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include "main/crash_record.h"
#include "main/durable_file_write.h"
#include "main/fixed_text.h"
#include "main/strict_utf8.h"

namespace orvelle::runner {

namespace {

constexpr int caughtSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t caughtSignalCount = sizeof caughtSignals / sizeof caughtSignals[0];

// A directory of 32000 UTF-16 units is at most three UTF-8 bytes per unit, plus
// "/native-<pid>.json.tmp" and the terminator.
constexpr size_t pathCapacity = crashDirectoryMaxUtf16Units * 3 + 64;
// The handler's own frames come first in a capture; the record keeps the innermost 100 after them.
constexpr size_t capturedFrameCapacity = crashRecordMaxFrames + 64;
constexpr long alternateStackMinimumBytes = 64 * 1024;
// How long a second crashing thread waits for the first one's record before dying itself.
constexpr int otherWriterWaitSteps = 500;
constexpr long otherWriterWaitStepNs = 10 * 1000 * 1000;

// Everything the handler touches is prepared at installation, in static storage: at crash time
// the heap may be the very thing that is broken. The paths, release and environment are written
// only while capture is disarmed.
struct CaptureState {
    bool installed = false;  // UI thread only
    std::atomic<bool> armed{false};
    std::atomic<pid_t> writerThread{0};
    std::atomic<bool> recordDone{false};

    char folderPath[pathCapacity] = {};
    char recordPath[pathCapacity] = {};
    char temporaryPath[pathCapacity] = {};
    char release[crashReleaseMaxBytes + 1] = {};
    char environment[crashEnvironmentMaxBytes + 1] = {};

    struct sigaction previousActions[caughtSignalCount] = {};
    void* alternateStack = nullptr;
    size_t alternateStackBytes = 0;
    stack_t previousAlternateStack = {};

    void* captured[capturedFrameCapacity] = {};
    uintptr_t frames[crashRecordMaxFrames] = {};
    char record[crashRecordMaxBytes] = {};
};

CaptureState state;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The interrupted instruction, so the handler's own frames can be told apart in a capture.
uintptr_t faultAddressOf(const void* context) {
    const auto* machine = static_cast<const ucontext_t*>(context);
    if (!machine) {
        return 0;
    }
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
    return 0;
#endif
}

bool copyText(char* target, size_t capacity, std::string_view text) {
    if (text.size() >= capacity) {
        return false;
    }
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    return true;
}

void writeRecord(int signalNumber, const void* context) {
    const int capturedCount = backtrace(state.captured, static_cast<int>(capturedFrameCapacity));
    CrashRecordFields fields;
    fields.signalNumber = signalNumber;
    fields.frames = state.frames;
    fields.frameCount = selectCrashFrames(state.captured, static_cast<size_t>(std::max(capturedCount, 0)),
                                          faultAddressOf(context), state.frames);
    fields.release = state.release;
    fields.environment = state.environment;

    FixedText record(state.record, sizeof state.record);
    writeCrashRecord(record, fields);
    // Read again: a stop that raced with this crash means the user no longer wants records.
    if (!record.overflowed() && state.armed.load()) {
        replaceFileDurably(state.recordPath, state.temporaryPath, state.folderPath, record.data(), record.size());
    }
}

void waitForOtherWriter() {
    const timespec step{0, otherWriterWaitStepNs};
    for (int attempt = 0; attempt < otherWriterWaitSteps && !state.recordDone.load(); ++attempt) {
        nanosleep(&step, nullptr);
    }
}

size_t signalIndex(int signalNumber) {
    for (size_t index = 0; index < caughtSignalCount; ++index) {
        if (caughtSignals[index] == signalNumber) {
            return index;
        }
    }
    return caughtSignalCount;
}

void onCrashSignal(int signalNumber, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (state.armed.load()) {
        // One record per process: the first crashing thread writes it; another one waits for it so
        // the process does not die half-way through. A crash inside the handler itself (same
        // thread) goes straight on.
        const pid_t self = gettid();
        pid_t writer = 0;
        if (state.writerThread.compare_exchange_strong(writer, self)) {
            writeRecord(signalNumber, context);
            state.recordDone.store(true);
        } else if (writer != self) {
            waitForOtherWriter();
        }
    }

    // Hand the signal back to whoever had it before (normally the default action, which ends the
    // process). A fault repeats by itself when the instruction runs again; a sent signal is sent
    // again and arrives once this handler returns.
    const size_t index = signalIndex(signalNumber);
    struct sigaction previous {};
    if (index < caughtSignalCount) {
        previous = state.previousActions[index];
    }
    if (index == caughtSignalCount || previous.sa_handler == SIG_IGN) {
        previous.sa_handler = SIG_DFL;
        previous.sa_flags = 0;
        sigemptyset(&previous.sa_mask);
    }
    sigaction(signalNumber, &previous, nullptr);
    errno = savedErrno;
    if (!info || info->si_code <= 0) {
        raise(signalNumber);
    }
}

bool prepareAlternateStack() {
    if (!state.alternateStack) {
        const long suggested = sysconf(_SC_SIGSTKSZ);
        const size_t bytes = static_cast<size_t>(std::max(alternateStackMinimumBytes, suggested * 4));
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return false;
        }
        state.alternateStack = memory;
        state.alternateStackBytes = bytes;
    }
    stack_t stack{};
    stack.ss_sp = state.alternateStack;
    stack.ss_size = state.alternateStackBytes;
    return sigaltstack(&stack, &state.previousAlternateStack) == 0;
}

void restoreHandlers(size_t count) {
    for (size_t index = 0; index < count; ++index) {
        sigaction(caughtSignals[index], &state.previousActions[index], nullptr);
    }
}

}  // namespace

bool installNativeCrashCapture(const QString& directory, const std::string& release, const std::string& environment) {
    if (state.installed) {
        return true;
    }
    if (directory.isEmpty() || static_cast<size_t>(directory.size()) > crashDirectoryMaxUtf16Units ||
        release.size() > crashReleaseMaxBytes || environment.size() > crashEnvironmentMaxBytes) {
        return false;
    }
    const QByteArray folder = directory.toUtf8();
    mkdir(folder.constData(), 0700);  // one level; an existing folder is fine, a failure shows at crash time

    const std::string recordPath = folder.toStdString() + "/native-" + std::to_string(getpid()) + ".json";
    if (!copyText(state.folderPath, pathCapacity, folder.toStdString()) ||
        !copyText(state.recordPath, pathCapacity, recordPath) ||
        !copyText(state.temporaryPath, pathCapacity, recordPath + ".tmp") ||
        !copyText(state.release, sizeof state.release, isValidUtf8(release) ? release : std::string()) ||
        !copyText(state.environment, sizeof state.environment,
                  isValidUtf8(environment) ? environment : std::string())) {
        return false;
    }
    state.writerThread.store(0);
    state.recordDone.store(false);

    // The first backtrace() loads the unwinder library, which allocates: do it now, not at crash time.
    backtrace(state.captured, 1);
    if (!prepareAlternateStack()) {
        return false;
    }

    state.armed.store(true);
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : caughtSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (size_t index = 0; index < caughtSignalCount; ++index) {
        if (sigaction(caughtSignals[index], &action, &state.previousActions[index]) != 0) {
            state.armed.store(false);
            restoreHandlers(index);
            sigaltstack(&state.previousAlternateStack, nullptr);
            return false;
        }
    }
    state.installed = true;
    return true;
}

void stopNativeCrashCapture() {
    state.armed.exchange(false);
    if (!state.installed) {
        return;
    }
    restoreHandlers(caughtSignalCount);
    sigaltstack(&state.previousAlternateStack, nullptr);
    state.installed = false;
}

bool nativeCrashCaptureInstalled() {
    return state.installed;
}

}  // namespace orvelle::runner
