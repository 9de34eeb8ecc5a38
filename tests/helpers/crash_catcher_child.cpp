// Arms the program's native crash catcher and then crashes, for the crash-capture tests.
//
//   crash_catcher_child <directory> <mode>
//
// Modes: "segv" (write through a null pointer), "deep" (the same 250 calls down), "overflow"
// (run out of stack), "abort", "stopped" (arm, disarm, then segv). Prints the address of the
// crashing function first, so a test can find it among the recorded frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

#include "main/native_crash_capture.h"

namespace {

int* volatile nowhere = nullptr;
volatile int sink = 0;
volatile int overflowLimit = 1 << 30;

[[gnu::noinline]] void crashHere() {
    *nowhere = 1;
}

[[gnu::noinline]] void descend(int depth) {
    if (depth == 0) {
        crashHere();
    } else {
        descend(depth - 1);
    }
    sink = sink + 1;  // keeps the call from becoming a jump
}

[[gnu::noinline]] int overflow(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < overflowLimit) {
        return overflow(depth + 1) + frame[0];
    }
    return frame[0];
}

}  // namespace

// In a sanitizer build the sanitizer's own handlers would meet these signals before the capture
// does and end the program their way; the capture must meet them as it does in the field. The
// runtimes read these before main, and ASAN_OPTIONS or UBSAN_OPTIONS still override them.
extern "C" [[gnu::used]] const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:use_sigaltstack=0";
}
extern "C" [[gnu::used]] const char* __ubsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0";
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_catcher_child <directory> <segv|deep|overflow|abort|stopped>\n");
        return 2;
    }
    const rlimit noCoreFile{0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFile);

    if (!orvelle::runner::installNativeCrashCapture(QString::fromUtf8(argv[1]), "orvelle@0.1.0+7", "prod")) {
        std::fprintf(stderr, "capture not installed\n");
        return 3;
    }
    std::printf("%p\n", reinterpret_cast<void*>(&crashHere));
    std::fflush(stdout);

    const char* mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        crashHere();
    } else if (std::strcmp(mode, "deep") == 0) {
        descend(250);
    } else if (std::strcmp(mode, "overflow") == 0) {
        sink = overflow(0);
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "stopped") == 0) {
        orvelle::runner::stopNativeCrashCapture();
        crashHere();
    }
    return 4;
}
