#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

namespace channels {
class ChannelError;
}

// Report tags: text keys to short text values (enumeration names, decimal integers, fixed
// words), kept in insertion order. A later write of a key replaces its value in place.
using FailureTags = nlohmann::ordered_map<std::string, std::string>;

// The tags as a JSON object of texts, in their order.
Json failureTagsToJson(const FailureTags& tags);
// Writes every tag of `from` into `into`: new keys at the end, known keys replaced in place.
void mergeFailureTags(FailureTags& into, const FailureTags& from);

// The failure tags of an error object: publication step, child exit code, channel error tags,
// HTTP status, reason/stage/OS error of a classified failure, the OS error of file-system,
// socket and OS errors, and a fallback reason by error type. Unrecognised errors give no tags.
FailureTags failureDetailTags(const std::exception& error);
// The same for a captured exception; anything that is not a std::exception gives no tags.
FailureTags failureDetailTags(const std::exception_ptr& error);

// The allowed tags of a channel error (its code and the native details), sanitised.
FailureTags platformErrorDetailTags(const channels::ChannelError& error);

// Only the allowed platform-error tags of `map` (a raw details map or an event's tag map). A
// `platform_error_code` outside the known set empties the result. Never throws.
FailureTags sanitizePlatformErrorTags(const Json& map);
FailureTags sanitizePlatformErrorTags(const FailureTags& map);

// Only the allowed context tags of `map`, each a text value passing its key's rule, in the
// rules' order. Non-text values and unknown keys are dropped. Never throws.
FailureTags sanitizeContextTags(const Json& map);
FailureTags sanitizeContextTags(const FailureTags& map);

// Where an OS crash row came from. This platform's own query is the default.
inline constexpr std::string_view nativeCrashSourceLinux = "linux_coredump";
inline constexpr std::string_view nativeCrashSourceWindows = "windows_event";
inline constexpr std::string_view nativeCrashSourceMacos = "macos_ips";

// The OS-crash tags of a crash row {"module", "code", "offset", "version"}: "native_source"
// (`sourceName` when it is one of the known sources, else this platform's), "native_module"
// (a known module in lower case, else "unknown"), and "native_code", "native_offset",
// "native_app_version" only when their values have the expected shape.
FailureTags nativeCrashRowTags(const Json& row, std::string_view sourceName);

}  // namespace orvelle
