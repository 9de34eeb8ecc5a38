#pragma once

namespace orvelle::testing {

// A test program that dies of a fault (a segmentation fault, a bus error, an abort) writes the
// stack of the faulting thread to stderr before it dies, so a crash that happens once in a
// hundred runs on a loaded machine leaves more in the log than its signal. The signal then takes
// its usual course: ctest still sees the program killed by it.
void printBacktraceOnFatalSignals();

}  // namespace orvelle::testing
