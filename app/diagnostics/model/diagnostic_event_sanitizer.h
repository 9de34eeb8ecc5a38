#pragma once

#include <string_view>

#include "core/json.h"

namespace orvelle {

// Crash-report events are rebuilt from an allowlist before they are queued and again before they
// are sent: only known keys with values of a known shape survive (enumeration names, short codes,
// numbers, hexadecimal addresses, identifier-like names, library-relative source locations).
// Messages, paths, user and device context, breadcrumbs and anything unknown are left behind.
//
// Both functions are pure apart from the random id sanitizeCrashEvent draws for an event without a
// usable one, never throw, never change their input, and are idempotent: sanitising a sanitised
// event gives an equal event.

// `capture_layer` of events the application itself reports.
inline constexpr std::string_view applicationCaptureLayer = "application";

// Source locations of frames that may leave the process: "orvelle:<library>/<path>" for the
// application's own libraries and "runtime:<path>" for the runtime's core libraries (the C++
// standard library and Qt); anything else, an absolute path above all, is dropped.
inline constexpr std::string_view applicationSourceScheme = "orvelle:";
inline constexpr std::string_view runtimeSourceScheme = "runtime:";

// The file names of the application library as shipped on the three desktop systems; an image's
// `code_file` is kept only when it is one of them.
inline constexpr std::string_view applicationLibraryFileLinux = "liborvelle_app.so";
inline constexpr std::string_view applicationLibraryFileWindows = "orvelle_app.dll";
inline constexpr std::string_view applicationLibraryFileMacos = "orvelle_app";

// Every event: application errors, stalls, OS crash-record events. An event whose tags say
// `capture_layer` "native_stack" is a native crash and goes through sanitizeCrashEvent.
Json sanitizeDiagnosticEvent(const Json& event);

// An event that carries a native crash stack (frames with instruction addresses, loaded images).
Json sanitizeCrashEvent(const Json& event);

// The build's source revision: 40 lowercase hexadecimal digits fixed when the application is
// built (all zeros when the build had none).
std::string_view buildSourceRevision();

}  // namespace orvelle
