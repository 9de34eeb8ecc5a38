#pragma once

#include <cstddef>
#include <string>

#include <QString>

namespace orvelle::runner {

// Native crash capture: while armed, a crash of the program (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) leaves the crash record "native-<pid>.json" (see crash_record.h) in the folder the
// application chose, which the application turns into a report on its next start. The signal
// then takes its previous course (the process still dies as it would have).
//
// Signal handlers belong to the whole process, so this state is process-wide by nature; it is
// private to native_crash_capture.cpp. Install and stop run on the UI thread. The alternate
// signal stack (so a stack overflow can still be recorded) is set for the installing thread.

constexpr size_t crashDirectoryMaxUtf16Units = 32000;
constexpr size_t crashReleaseMaxBytes = 127;
constexpr size_t crashEnvironmentMaxBytes = 31;

// Arms capture, writing records into `directory` (created when its parent exists). Returns true
// when capture is installed, now or by an earlier call (whose arguments then stay in force).
// Returns false, installing nothing, for an empty directory, one longer than
// `crashDirectoryMaxUtf16Units`, a release longer than `crashReleaseMaxBytes`, an environment
// longer than `crashEnvironmentMaxBytes`, or when the handlers cannot be installed. A release or
// environment that is not valid UTF-8 is recorded as empty.
bool installNativeCrashCapture(const QString& directory, const std::string& release, const std::string& environment);

// Disarms capture and gives the signals back to their previous handlers. A crash already being
// handled writes no record once this has disarmed it.
void stopNativeCrashCapture();

bool nativeCrashCaptureInstalled();

}  // namespace orvelle::runner
