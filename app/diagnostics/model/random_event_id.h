#pragma once

#include <string>

namespace orvelle {

// A new report id: 16 bytes from the system's secure random source, each as two lowercase
// hexadecimal digits (32 characters), the form the diagnostic queue names its files by.
std::string randomEventId();

}  // namespace orvelle
