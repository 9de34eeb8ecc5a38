/*
 * Reduces exceptions, channel errors, context values and native crash rows to flat text tags for
 * reports. Incoming text is copied only when it matches a fixed word list or a narrow format;
 * otherwise its tag is left out or, for a crash row's source and module, replaced by a fixed word.
 * failureDetailTags() chooses tags by the error's dynamic type and passes channel errors to
 * platformErrorDetailTags(), which gathers raw values and leaves the decision to
 * sanitizePlatformErrorTags(). The overloads taking FailureTags convert to JSON first, so one set
 * of rules serves both forms.
 */
#include "diagnostics/model/failure_tags.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "channels/channel_error.h"
#include "core/json_read.h"
#include "diagnostics/model/diagnostic_failure.h"
#include "diagnostics/model/diagnostic_text_rules.h"
#include "diagnostics/model/failure_errors.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

namespace {

using diagnostic_text::isDecimalDigit;
using diagnostic_text::isDigits;
using diagnostic_text::isHexDigit;
using diagnostic_text::isSignedDecimal;

// ^-?[0-9]{1,10}$ with a value that fits a signed 32-bit integer.
bool isInt32Decimal(std::string_view text) {
    // Checked first so that std::stoll below cannot throw: at most ten digits and a sign always
    // fit a long long.
    if (!isSignedDecimal(text)) {
        return false;
    }
    const long long value = std::stoll(std::string(text));
    // Ten digits can still be too large: "2147483648" is refused here, while "-2147483648" is
    // accepted.
    return value >= -2147483648LL && value <= 2147483647LL;
}

// ^(0x)?[0-9a-fA-F]{1,16}$
bool isHexCode(std::string_view text) {
    // Only a lower-case prefix is removed, so "0X1F" fails on its "X". The length is counted after
    // the prefix, and "0x" alone is refused as empty.
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), isHexDigit);
}

// ^[0-9]{1,6}(\.[0-9]{1,6}){1,3}$
bool isAppVersion(std::string_view text) {
    // Counts the dot-separated parts while checking each: "1.4.2" gives 3 and passes, "7" gives 1
    // and fails, "1.2.3.4.5" gives 5 and fails.
    std::size_t parts = 0;
    while (true) {
        const auto dot = text.find('.');
        // Without a further dot, `dot` is npos and substr() returns the whole rest, so the last
        // part meets the same check. A trailing dot as in "1." leaves an empty part, which is
        // refused.
        if (!isDigits(text.substr(0, dot), 1, 6)) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts >= 2 && parts <= 4;
}

// Matches the whole text and its case; a text that merely contains a listed word does not count.
template <std::size_t Count>
bool isOneOf(std::string_view text, const std::array<std::string_view, Count>& words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// Returns a pointer into `map`, valid only while that map lives and is unchanged. A value that is
// not text gives null, so a JSON number such as 404 is dropped, not converted.
const std::string* textMember(const Json& map, std::string_view key) {
    const Json& value = jsonMember(map, key);
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

// A code that is not listed here costs the report all its platform tags, not just this one,
// because sanitizePlatformErrorTags() stops at it.
constexpr auto allowedPlatformErrorCodes = std::to_array<std::string_view>({
    "native_export_failed",
    "bad_plan",
    "compositor_unavailable",
    "missing_args",
    "missing_file",
    "decoder_unavailable",
    "gpu_decoder_unavailable",
    "missing_export_args",
    "missing_source",
    "gpu_unavailable",
    "decode_unavailable",
    "decode_failed",
    "render_failed",
    "writer_failed",
    "writer_unavailable",
});

// Serves both the "native" and the "native_gpu" preview stage.
constexpr auto nativeSetupStepNames = std::to_array<std::string_view>({
    "createDevice",        "createDeviceManager",     "resetDeviceManager",   "attachDeviceManager",
    "compileShader",       "createComputeShader",     "createUniformBuffer",  "createSampler",
    "createOutputTexture", "createOutputView",        "createOutputReadView", "compilePresentShader",
    "createPresentShader", "createPresentRasterizer", "createPresentTexture", "createPresentView",
    "getSharedHandle",     "createStagingTexture",    "registerTexture",      "createAttributes",
    "openSourceReader",    "findVideoStream",         "selectVideoStream",    "createMediaType",
    "setOutputMediaType",  "getOutputMediaType",      "readFrameSize",
});

constexpr auto nativeExportReasons = std::to_array<std::string_view>({
    "appendFailed",
    "missingFrontFrame",
    "missingVideoTrack",
    "readerOutputUnavailable",
    "readerStartFailed",
    "renderFailed",
    "writerFinishFailed",
    "writerInputUnavailable",
    "writerStartFailed",
});

// An error code is reported only together with one of these domains.
constexpr auto allowedErrorDomains = std::to_array<std::string_view>({
    "AVFoundationErrorDomain",
    "NSOSStatusErrorDomain",
    "NSPOSIXErrorDomain",
    "NSCocoaErrorDomain",
});

// Compared in lower case. The program, its application library and the UI toolkit on each
// platform, the playback engine, and the system and graphics libraries a crash usually sits in.
constexpr auto knownCrashModules = std::to_array<std::string_view>({
    "orvelle.exe",
    "orvelle",
    "liborvelle_app.so",
    "libqt6core.so.6",
    "libqt6gui.so.6",
    "libqt6widgets.so.6",
    "qtcore",
    "qtgui",
    "qtwidgets",
    "mpv-2.dll",
    "libmpv.2.dylib",
    "libmpv.so.2",
    "ntdll.dll",
    "kernelbase.dll",
    "ucrtbase.dll",
    "d3d11.dll",
    "dxgi.dll",
    "nvwgf2umx.dll",
    "nvoglv64.dll",
    "igd10iumd64.dll",
    "atio6axx.dll",
    "libegl.dll",
    "libglesv2.dll",
    "libegl.so.1",
    "libglesv2.so.2",
    "libc.so.6",
    "libstdc++.so.6",
    "videotoolbox",
    "metal",
    "avfoundation",
    "coremedia",
    "libsystem_kernel.dylib",
    "libsystem_c.dylib",
    "libobjc.a.dylib",
    "libc++abi.dylib",
});

// The only codes that nativeCrashRowTags() accepts in a form other than hexadecimal.
constexpr auto knownMachExceptionCodes = std::to_array<std::string_view>({
    "EXC_BAD_ACCESS",
    "EXC_BAD_INSTRUCTION",
    "EXC_ARITHMETIC",
    "EXC_BREAKPOINT",
    "EXC_CRASH",
    "EXC_RESOURCE",
    "EXC_GUARD",
    "EXC_CORPSE_NOTIFY",
});

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A details value as a raw tag value: text stays text, an integer becomes decimal text when
// `integersAsText`, anything else a value the sanitiser drops.
Json rawDetail(const channels::EncodableValue& details, const std::string& key, bool integersAsText) {
    const channels::EncodableValue* value = details.find(key);
    // An absent key gives null, which textMember() later treats like any other value that is not
    // text.
    if (!value) {
        return Json();
    }
    if (const auto* text = value->getIf<std::string>()) {
        return *text;
    }
    int64_t integer = 0;
    // Codes may arrive as integers, so -5 becomes "-5" and can then pass the decimal rules.
    // Stages, reasons and domains are read without this conversion, so a number there is dropped.
    if (integersAsText && value->toInt64(integer)) {
        return std::to_string(integer);
    }
    return Json(false);  // present but not text: dropped by the sanitiser
}

}  // namespace

// Every value becomes a JSON string, the one kind that textMember() accepts.
Json failureTagsToJson(const FailureTags& tags) {
    Json map = Json::object();
    for (const auto& [key, value] : tags) {
        map[key] = value;
    }
    return map;
}

// On a shared key the value in `from` wins.
void mergeFailureTags(FailureTags& into, const FailureTags& from) {
    for (const auto& [key, value] : from) {
        into[key] = value;
    }
}

// The platform code is the gate: without a listed one the result is empty, whatever else the map
// holds. The other tags are then judged in groups, and one refused group does not affect the next.
FailureTags sanitizePlatformErrorTags(const Json& map) {
    FailureTags tags;
    const std::string* code = textMember(map, "platform_error_code");
    if (!code || !isOneOf(*code, allowedPlatformErrorCodes)) {
        return tags;
    }
    tags["platform_error_code"] = *code;
    for (const std::string prefix : {"native", "native_gpu"}) {
        const std::string stageKey = prefix + "_preview_stage";
        const std::string* stage = textMember(map, stageKey);
        // An HRESULT is read only after its own stage was accepted, so a "native_hresult" without
        // a listed "native_preview_stage" is dropped even when the number is valid.
        if (!stage || !isOneOf(*stage, nativeSetupStepNames)) {
            continue;
        }
        tags[stageKey] = *stage;
        const std::string hresultKey = prefix + "_hresult";
        if (const std::string* hresult = textMember(map, hresultKey); hresult && isInt32Decimal(*hresult)) {
            tags[hresultKey] = *hresult;
        }
    }
    if (const std::string* reason = textMember(map, "native_export_reason");
        reason && isOneOf(*reason, nativeExportReasons)) {
        tags["native_export_reason"] = *reason;
    }
    for (const std::string prefix : {"native", "underlying"}) {
        const std::string domainKey = prefix + "_error_domain";
        const std::string codeKey = prefix + "_error_code";
        const std::string* domain = textMember(map, domainKey);
        const std::string* errorCode = textMember(map, codeKey);
        // A code number has meaning only within its domain, so the two are kept or dropped as a
        // pair. The rule is wider than the one for HRESULTs: "4294967295" passes here but would
        // fail isInt32Decimal().
        if (domain && errorCode && isOneOf(*domain, allowedErrorDomains) && isSignedDecimal(*errorCode)) {
            tags[domainKey] = *domain;
            tags[codeKey] = *errorCode;
        }
    }
    return tags;
}

FailureTags sanitizePlatformErrorTags(const FailureTags& map) {
    return sanitizePlatformErrorTags(failureTagsToJson(map));
}

// Copies only named keys out of the details, then filters them, so further entries a channel adds
// to its details do not reach a report.
FailureTags platformErrorDetailTags(const channels::ChannelError& error) {
    Json raw = Json::object();
    raw["platform_error_code"] = error.code();
    // Details can be absent or something other than a map; the error's code is then the only
    // candidate.
    if (error.details() && error.details()->getIf<channels::EncodableMap>()) {
        const channels::EncodableValue& details = *error.details();
        raw["native_preview_stage"] = rawDetail(details, "native_preview_stage", false);
        raw["native_gpu_preview_stage"] = rawDetail(details, "native_gpu_preview_stage", false);
        raw["native_hresult"] = rawDetail(details, "native_hresult", true);
        raw["native_gpu_hresult"] = rawDetail(details, "native_gpu_hresult", true);
        raw["native_export_reason"] = rawDetail(details, "native_export_reason", false);
        raw["native_error_domain"] = rawDetail(details, "native_error_domain", false);
        raw["underlying_error_domain"] = rawDetail(details, "underlying_error_domain", false);
        raw["native_error_code"] = rawDetail(details, "native_error_code", true);
        raw["underlying_error_code"] = rawDetail(details, "underlying_error_code", true);
    }
    return sanitizePlatformErrorTags(raw);
}

FailureTags sanitizeContextTags(const Json& map) {
    using Rule = bool (*)(std::string_view);
    // Built on the first call and kept. The array size has to equal the number of rows: a larger
    // one would leave rows with an empty key and a null rule. Each rule sees one value alone, with
    // no check across keys. For example, "http_status" takes "404" but not "600", whose first
    // digit is above 5, nor "40", which is too short.
    static const std::array<std::pair<std::string_view, Rule>, 14> rules{{
        {"active_activity", [](std::string_view v) { return diagnosticActivityFromName(v).has_value(); }},
        {"last_activity", [](std::string_view v) { return diagnosticActivityFromName(v).has_value(); }},
        {"activity_age_ms", [](std::string_view v) { return isDigits(v, 1, 9); }},
        {"video_clip_count", [](std::string_view v) { return isDigits(v, 1, 6); }},
        {"audio_clip_count", [](std::string_view v) { return isDigits(v, 1, 6); }},
        {"overlay_clip_count", [](std::string_view v) { return isDigits(v, 1, 6); }},
        {"playback_state", [](std::string_view v) { return v == "playing" || v == "paused"; }},
        {"export_active", [](std::string_view v) { return v == "true" || v == "false"; }},
        {"http_status",
         [](std::string_view v) { return v.size() == 3 && v[0] >= '1' && v[0] <= '5' && isDigits(v.substr(1), 2, 2); }},
        {"preview_stage",
         [](std::string_view v) {
             // Matched exactly, so a new preview stage has to be added here before it can appear
             // in reports.
             return isOneOf(
                 v, std::array<std::string_view, 6>{"openFlatVideo", "openComposition", "updateComposition",
                                                    "seekComposition", "disposeComposition", "buildComposition"});
         }},
        {"preview_fallback",
         [](std::string_view v) {
             return isOneOf(v,
                            std::array<std::string_view, 6>{"mpv_requested", "legacy_selected", "mpv_enabled",
                                                            "mpv_enable_failed", "mpv_enable_timeout", "superseded"});
         }},
        {"preview_width", [](std::string_view v) { return isDigits(v, 1, 5); }},
        {"preview_height", [](std::string_view v) { return isDigits(v, 1, 5); }},
        {"preview_source_kind", [](std::string_view v) { return v == "flat" || v == "spherical"; }},
    }};
    FailureTags tags;
    // The loop walks the rules, not the input, so a key without a rule is ignored and needs no
    // handling.
    for (const auto& [key, rule] : rules) {
        const std::string* value = textMember(map, key);
        if (value && rule(*value)) {
            tags[std::string(key)] = *value;
        }
    }
    return tags;
}

FailureTags sanitizeContextTags(const FailureTags& map) {
    return sanitizeContextTags(failureTagsToJson(map));
}

// The result holds a source and a module for every row, even an empty one; code, offset and
// version are added only when they pass their format.
FailureTags nativeCrashRowTags(const Json& row, std::string_view sourceName) {
    FailureTags tags;
    const bool knownSource = sourceName == nativeCrashSourceLinux || sourceName == nativeCrashSourceWindows ||
                             sourceName == nativeCrashSourceMacos;
    // A source name other than the three known ones is recorded under the Linux name, so the given
    // text itself does not get through.
    tags["native_source"] = std::string(knownSource ? sourceName : nativeCrashSourceLinux);
    const std::string* module = textMember(row, "module");
    const std::string moduleName = module ? lowerCase(*module) : std::string();
    // The lower-cased name is both compared and reported, so "NTDLL.DLL" becomes "ntdll.dll". The
    // whole text has to match: a name with a folder in front becomes "unknown", which keeps paths
    // out of the tags.
    tags["native_module"] = module && isOneOf(moduleName, knownCrashModules) ? moduleName : "unknown";
    // Either form passes as written: "0xc0000005" as a hexadecimal code, "EXC_BAD_ACCESS" as a
    // listed name. Unlike the module, the code is not lower-cased.
    if (const std::string* code = textMember(row, "code");
        code && (isHexCode(*code) || isOneOf(*code, knownMachExceptionCodes))) {
        tags["native_code"] = *code;
    }
    if (const std::string* offset = textMember(row, "offset"); offset && isHexCode(*offset)) {
        tags["native_offset"] = *offset;
    }
    if (const std::string* version = textMember(row, "version"); version && isAppVersion(*version)) {
        tags["native_app_version"] = *version;
    }
    return tags;
}

// The casts are independent tests, not alternatives, so an error that has several of these types
// gets the tags of each. Where two steps write the same key, the later one wins, which makes their
// order matter. The error's message is not read.
FailureTags failureDetailTags(const std::exception& error) {
    FailureTags tags;
    if (const auto* publication = dynamic_cast<const DiagnosticPublicationFailure*>(&error)) {
        tags["publication_step"] = std::string(publicationStepName(publication->step()));
    }
    if (const auto* exit = dynamic_cast<const DiagnosticExitFailure*>(&error)) {
        tags["child_exit_code"] = std::to_string(exit->exitCode());
    }
    if (const auto* channelError = dynamic_cast<const channels::ChannelError*>(&error)) {
        mergeFailureTags(tags, platformErrorDetailTags(*channelError));
    }
    const auto* httpError = dynamic_cast<const DiagnosticHttpStatus*>(&error);
    if (httpError) {
        tags["http_status"] = std::to_string(httpError->statusCode());
    }
    // Set when the error names its own reason, which the reason guessed from the type below must
    // not replace.
    bool classified = false;
    if (const auto* failure = dynamic_cast<const DiagnosticFailure*>(&error)) {
        classified = true;
        tags["failure_reason"] = std::string(failureReasonName(failure->reason()));
        if (const auto stage = failure->stage()) {
            tags["failure_stage"] = std::string(failureStageName(*stage));
        }
        if (const auto code = failure->osErrorCode()) {
            tags["os_error_code"] = std::to_string(*code);
        }
    }

    // The OS error the error carries, by kind.
    const auto* fileSystemError = dynamic_cast<const FileSystemError*>(&error);
    // Needed only for the reason: std::filesystem::filesystem_error derives from
    // std::system_error, so its code is picked up by that branch below.
    const auto* standardFileSystemError = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    const auto* networkError = dynamic_cast<const NetworkError*>(&error);
    std::optional<int64_t> osError;
    if (fileSystemError) {
        osError = fileSystemError->osError();
    } else if (networkError) {
        // The code is optional here. When it is absent, osError stays empty and an "os_error_code"
        // set earlier remains.
        osError = networkError->osError();
    } else if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        osError = systemError->code().value();
    }
    if (osError) {
        tags["os_error_code"] = std::to_string(*osError);
    }

    const auto* processStartError = dynamic_cast<const ProcessStartError*>(&error);
    // The reason by type, first match wins. A NetworkError carrying 111 gives "os_error_code"
    // "111" and the network reason; a plain std::system_error gives its code but no reason.
    std::optional<FailureReason> fallback;
    if (processStartError) {
        fallback = FailureReason::processStartFailed;
    } else if (networkError || httpError || dynamic_cast<const TlsHandshakeError*>(&error)) {
        fallback = FailureReason::networkFailed;
    } else if (fileSystemError || standardFileSystemError) {
        fallback = FailureReason::fileSystemFailed;
    } else if (dynamic_cast<const TimeoutError*>(&error)) {
        fallback = FailureReason::timeout;
    } else if (dynamic_cast<const ParseError*>(&error) || dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
        fallback = FailureReason::parseFailed;
    }
    if (fallback && !classified) {
        tags["failure_reason"] = std::string(failureReasonName(*fallback));
    }
    // Written last, so the errno of the failed start replaces a code taken from another base of
    // the same error.
    if (processStartError) {
        tags["os_error_code"] = std::to_string(processStartError->osError());
    }
    return tags;
}

FailureTags failureDetailTags(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered with no tags.
    if (!error) {
        return {};
    }
    try {
        // Rethrowing is how the stored object can be reached with its dynamic type, which the
        // casts in the other overload depend on. It is caught right here; something thrown that is
        // not a std::exception gives no tags.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return failureDetailTags(caught);
    } catch (...) {
        return {};
    }
}

}  // namespace orvelle
