#pragma once

#include <QString>

#include <exception>

#include "channels/encodable_value.h"

namespace orvelle {

// How the diagnostic harnesses write values into their lines, so that scripts reading them see
// one form: a real in its shortest form that reads back exactly, always with a decimal point
// (1000.0, 33.3667); lists as [a, b]; maps as {key: value, ...}; null as "null".
QString harnessRealText(double value);
QString harnessValueText(const channels::EncodableValue& value);
QString harnessMapText(const channels::EncodableMap& map);

// A failure as a harness reports it: an error reply of the native side with its code first
// ("missing_file: ..."), anything else by its text.
QString harnessFailureText(const std::exception_ptr& failure);

}  // namespace orvelle
