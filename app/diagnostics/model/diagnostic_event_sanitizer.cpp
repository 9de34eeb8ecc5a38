/*
 * Rebuilds a diagnostic event as a new object that holds fixed texts, plain top-level values and
 * members that pass a rule for their shape, so unknown members are left behind.
 * sanitizeDiagnosticEvent is the way in for all kinds: it sends native stack events to
 * sanitizeCrashEvent and handles application events and OS crash records itself. Both read the
 * input through eventText and jsonMember, which tolerate missing members, and cap their lists
 * before walking them. The output is meant to pass through again unchanged, so replacement texts
 * and ids are chosen to satisfy the same rules.
 */
#include "diagnostics/model/diagnostic_event_sanitizer.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "core/iso_date_time.h"
#include "core/json_read.h"
#include "core/new_id.h"
#include "diagnostics/model/diagnostic_text_rules.h"
#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

namespace {

constexpr std::string_view redacted = "[redacted]";
constexpr std::string_view messageOmitted = "[message omitted for privacy]";
constexpr std::string_view unknownText = "unknown";
// This layer name and the operation name below also steer sanitizeDiagnosticEvent: the first
// selects the native stack path, the second marks an OS crash record. Changing either changes
// which rules an event meets.
constexpr std::string_view nativeStackLayer = "native_stack";
constexpr std::string_view osCrashRecordLayer = "os_crash_record";
constexpr std::string_view nativeCrashOperation = "nativeCrash";
constexpr std::string_view desktopOs = "linux";

// These limits count the entries looked at, not the ones kept: an entry that is dropped still uses
// up its place.
constexpr std::size_t maxExceptionValues = 5;
constexpr std::size_t maxApplicationImages = 5;
constexpr std::size_t maxFrames = 100;
constexpr std::size_t maxNativeImages = 256;
constexpr std::size_t maxIdentifierLength = 200;

using diagnostic_text::isAsciiAlphanumeric;
using diagnostic_text::isDecimalDigit;
using diagnostic_text::isDigits;
using diagnostic_text::isHexDigit;
using diagnostic_text::isLowerHexDigit;
using diagnostic_text::isRun;
using diagnostic_text::isSignedDecimal;

// ^[a-zA-Z0-9_.$<> :()\[\],?-]+$, at most 200 characters.
bool isSafeIdentifier(std::string_view text) {
    // Neither slash nor backslash is listed, so a file path or a web address fails as a whole.
    // "List<int>.add(int)" passes, while "/home/a" does not.
    constexpr std::string_view punctuation = "_.$<> :()[],?-";
    return isRun(text, 1, maxIdentifierLength,
                 [&](char c) { return isAsciiAlphanumeric(c) || punctuation.find(c) != std::string_view::npos; });
}

// ^0x[0-9a-fA-F]+$, with an upper bound on the digits when `maxDigits` is given.
bool isHexAddress(std::string_view text, std::size_t maxDigits = std::string_view::npos) {
    // At least one digit must follow the prefix, and the prefix is lower case: "0x1F" passes, "0x"
    // and "0X1F" do not.
    return text.starts_with("0x") && isRun(text.substr(2), 1, maxDigits, isHexDigit);
}

// ^[0-9a-fA-Fx-]{1,100}$
bool isImageField(std::string_view text) {
    return isRun(text, 1, 100, [](char c) { return isHexDigit(c) || c == 'x' || c == '-'; });
}

bool isSourcePathCharacter(char c) {
    return isAsciiAlphanumeric(c) || c == '_' || c == '.' || c == '/' || c == '-';
}

// "orvelle:" + library + "/" + path, or "runtime:" + path; never an absolute file-system path.
bool isLibraryRelativeLocation(std::string_view text) {
    if (text.starts_with(runtimeSourceScheme)) {
        return isRun(text.substr(runtimeSourceScheme.size()), 1, std::string_view::npos, isSourcePathCharacter);
    }
    if (!text.starts_with(applicationSourceScheme)) {
        return false;
    }
    text.remove_prefix(applicationSourceScheme.size());
    // The first slash ends the library name, and later ones belong to the path:
    // "orvelle:core/io/file.cpp" splits into "core" and "io/file.cpp". Both parts need at least
    // one character, so "orvelle:core/" fails.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos ||
        !isRun(text.substr(0, slash), 1, std::string_view::npos,
               [](char c) { return isAsciiAlphanumeric(c) || c == '_'; })) {
        return false;
    }
    return isRun(text.substr(slash + 1), 1, std::string_view::npos, isSourcePathCharacter);
}

// A text member, or none for a missing member or a value of another kind.
std::optional<std::string_view> eventText(const Json& object, std::string_view key) {
    const Json& value = jsonMember(object, key);
    if (!value.is_string()) {
        return std::nullopt;
    }
    // The view points into the string held by the Json value, so it may be used only while that
    // value lives unchanged. Callers copy it into a std::string before storing it.
    return std::string_view(value.get_ref<const std::string&>());
}

bool textEquals(const Json& object, std::string_view key, std::string_view expected) {
    const auto text = eventText(object, key);
    return text && *text == expected;
}

template <typename Rule>
void copyTextIf(Json& out, const Json& in, std::string_view key, Rule rule) {
    // A text that breaks the rule is left out without a trace, unlike in safeIdentifierOf, which
    // puts a placeholder in its place.
    if (const auto text = eventText(in, key); text && rule(*text)) {
        out[std::string(key)] = std::string(*text);
    }
}

void copyIfInteger(Json& out, const Json& in, std::string_view key) {
    const Json& value = jsonMember(in, key);
    if (value.is_number_integer()) {
        out[std::string(key)] = value;
    }
}

void copyIfBoolean(Json& out, const Json& in, std::string_view key) {
    const Json& value = jsonMember(in, key);
    if (value.is_boolean()) {
        out[std::string(key)] = value;
    }
}

std::string safeIdentifierOf(const Json& object, std::string_view key) {
    const auto text = eventText(object, key);
    // The member is present in the output whatever the input held. The placeholder "[redacted]" is
    // itself a safe identifier, so a second pass keeps it.
    return std::string(text && isSafeIdentifier(*text) ? *text : redacted);
}

const Json& listMember(const Json& object, std::string_view key) {
    // Static, because the function returns a reference: the empty list must outlive the call.
    static const Json emptyList = Json::array();
    const Json& value = jsonMember(object, key);
    return value.is_array() ? value : emptyList;
}

bool isApplicationLibraryFile(std::string_view name) {
    return name == applicationLibraryFileLinux || name == applicationLibraryFileWindows ||
           name == applicationLibraryFileMacos;
}

bool isKnownImageType(std::string_view type) {
    return type == "elf" || type == "macho" || type == "pe";
}

// --- application events ---

Json sanitizedApplicationImage(const Json& image) {
    Json out = Json::object();
    // Indexing a const Json needs the key to exist. sanitizedApplicationImages calls this only
    // after it has found a known "type".
    out["type"] = image["type"];
    copyTextIf(out, image, "debug_id", isImageField);
    copyTextIf(out, image, "code_id", isImageField);
    copyTextIf(out, image, "image_addr", isImageField);
    copyIfInteger(out, image, "image_size");
    // Only the application's own library file names pass, compared whole. A name with a folder in
    // front, or that of another library, is dropped while the rest of the image stays.
    copyTextIf(out, image, "code_file", isApplicationLibraryFile);
    return out;
}

Json sanitizedApplicationImages(const Json& images) {
    Json out = Json::array();
    const std::size_t count = std::min(images.size(), maxApplicationImages);
    for (std::size_t index = 0; index < count; ++index) {
        const Json& image = images[index];
        if (image.is_object()) {
            if (const auto type = eventText(image, "type"); type && isKnownImageType(*type)) {
                out.push_back(sanitizedApplicationImage(image));
            }
        }
    }
    return out;
}

Json sanitizedApplicationFrame(const Json& frame) {
    Json out = Json::object();
    out["function"] = safeIdentifierOf(frame, "function");
    // The location is written as "filename" whichever member it came from, and "abs_path" itself
    // is never copied. When neither has the library-relative form, the frame goes out without a
    // location but keeps its function and line numbers.
    if (const auto file = eventText(frame, "filename"); file && isLibraryRelativeLocation(*file)) {
        out["filename"] = std::string(*file);
    } else if (const auto path = eventText(frame, "abs_path"); path && isLibraryRelativeLocation(*path)) {
        out["filename"] = std::string(*path);
    }
    copyIfInteger(out, frame, "lineno");
    copyIfInteger(out, frame, "colno");
    copyIfBoolean(out, frame, "in_app");
    if (textEquals(frame, "platform", "native")) {
        out["platform"] = "native";
    }
    copyTextIf(out, frame, "instruction_addr", [](std::string_view text) { return isHexAddress(text); });
    copyTextIf(out, frame, "image_addr", [](std::string_view text) { return isHexAddress(text); });
    return out;
}

Json sanitizedApplicationFrames(const Json& stacktrace) {
    Json out = Json::array();
    const Json& frames = listMember(stacktrace, "frames");
    // Keeps the first 100 entries, whereas nativeFrames keeps the last 100.
    const std::size_t count = std::min(frames.size(), maxFrames);
    for (std::size_t index = 0; index < count; ++index) {
        if (frames[index].is_object()) {
            out.push_back(sanitizedApplicationFrame(frames[index]));
        }
    }
    return out;
}

Json sanitizedExceptionValue(const Json& value, const std::string& valueText) {
    Json out = Json::object();
    out["type"] = safeIdentifierOf(value, "type");
    // The event's own exception message is never read. Each exception in the event gets the same
    // text, which sanitizeDiagnosticEvent chose.
    out["value"] = valueText;
    // A stack trace that is present but has no list of frames becomes one with an empty list.
    if (value.contains("stacktrace")) {
        out["stacktrace"] = Json{{"frames", sanitizedApplicationFrames(value["stacktrace"])}};
    }
    if (const Json& mechanism = jsonMember(value, "mechanism"); mechanism.is_object()) {
        Json sanitized = Json::object();
        sanitized["type"] = safeIdentifierOf(mechanism, "type");
        copyIfBoolean(sanitized, mechanism, "handled");
        out["mechanism"] = std::move(sanitized);
    }
    return out;
}

Json sanitizedExceptionValues(const Json& values, const std::string& valueText) {
    Json out = Json::array();
    const std::size_t count = std::min(values.size(), maxExceptionValues);
    for (std::size_t index = 0; index < count; ++index) {
        if (values[index].is_object()) {
            out.push_back(sanitizedExceptionValue(values[index], valueText));
        }
    }
    return out;
}

template <typename FromName>
void copyNamedTag(FailureTags& out, const Json& tags, const char* key, FromName fromName) {
    // The name itself is copied, not what fromName makes of it; the lookup only proves that the
    // name is a known one.
    if (const auto text = eventText(tags, key); text && fromName(*text)) {
        out[key] = std::string(*text);
    }
}

template <typename Rule>
void copyTagIf(FailureTags& out, const Json& tags, const char* key, Rule rule) {
    if (const auto text = eventText(tags, key); text && rule(*text)) {
        out[key] = std::string(*text);
    }
}

// Turns the native_* tags back into the row form that nativeCrashRowTags reads, so a queued record
// passes through that function again instead of having its tags taken on trust. Missing text in
// "native_source" is passed as an empty view.
FailureTags osCrashTagsOf(const Json& tags) {
    Json row = Json::object();
    row["module"] = jsonMember(tags, "native_module");
    row["code"] = jsonMember(tags, "native_code");
    row["offset"] = jsonMember(tags, "native_offset");
    row["version"] = jsonMember(tags, "native_app_version");
    const auto source = eventText(tags, "native_source");
    return nativeCrashRowTags(row, source ? *source : std::string_view());
}

// The tags of an OS crash record come from osCrashTags, while those of an application event are
// filtered from `tags` one group at a time. The checks after that branch apply to both kinds.
FailureTags sanitizedTags(const Json& tags, bool osCrashRecord, const FailureTags& osCrashTags) {
    FailureTags out;
    out["diagnostics_schema"] = std::string("2");
    out["capture_layer"] = std::string(osCrashRecord ? osCrashRecordLayer : applicationCaptureLayer);
    if (osCrashRecord) {
        // The record tells of an earlier process, perhaps of another build, so this build's
        // revision would mislead.
        out["git_sha"] = std::string(unknownText);
    } else {
        // Only a full revision of 40 lower-case hex digits is kept. A short or upper-case one is
        // replaced by the revision of this build.
        const auto sha = eventText(tags, "git_sha");
        out["git_sha"] = std::string(sha && isRun(*sha, 40, 40, isLowerHexDigit)
                                         ? *sha
                                         : buildSourceRevision());
    }
    out["desktop_os"] = std::string(desktopOs);
    if (osCrashRecord) {
        mergeFailureTags(out, osCrashTags);
    } else {
        mergeFailureTags(out, sanitizePlatformErrorTags(tags));
        mergeFailureTags(out, sanitizeContextTags(tags));
        copyNamedTag(out, tags, "publication_step", publicationStepFromName);
        copyNamedTag(out, tags, "failure_reason", failureReasonFromName);
        copyNamedTag(out, tags, "failure_stage", failureStageFromName);
        copyTagIf(out, tags, "os_error_code", isSignedDecimal);
    }
    copyTagIf(out, tags, "process_rss_mb", [](std::string_view text) { return isDigits(text, 1, 7); });
    copyTagIf(out, tags, "hang_state", [](std::string_view text) { return text == "unrecovered"; });
    copyNamedTag(out, tags, "failure_operation", failureOperationFromName);
    copyTagIf(out, tags, "child_exit_code", isSignedDecimal);
    // A stall length has meaning only for a stall report, so it is dropped for any other
    // operation. Up to nine digits pass: "999999999" is kept and "1000000000" is not.
    if (textEquals(tags, "failure_operation", "uiUnresponsive")) {
        copyTagIf(out, tags, "stall_duration_ms",
                  [](std::string_view text) { return isDigits(text, 1, 9); });
    }
    return out;
}

// Only plain values travel unchanged: a nested list or map under a top-level key is no known
// shape, and queued files are outside bytes.
void copyTopLevelValue(Json& out, const Json& event, const char* key) {
    const Json& value = jsonMember(event, key);
    // Null and binary values count as primitive in the JSON library, so both have to be ruled out
    // by name.
    if (value.is_primitive() && !value.is_null() && !value.is_binary()) {
        out[key] = value;
    }
}

// --- native crash events ---

std::string nativeEventId(const Json& event) {
    // Dashes are dropped and letters lowered before the check, so a dashed UUID of 36 characters
    // becomes the compact form of 32. That form passes again unchanged, so a valid id survives
    // repeated passes. Any other id is replaced by a new one, which differs on each call.
    if (const auto id = eventText(event, "event_id")) {
        std::string compact;
        compact.reserve(id->size());
        for (const char c : *id) {
            if (c != '-') {
                // The cast to unsigned char is needed because std::tolower is undefined for the
                // negative values a plain char can hold.
                compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        if (compact.size() == 32 && std::all_of(compact.begin(), compact.end(), isHexDigit)) {
            return compact;
        }
    }
    std::string fresh = newId();
    fresh.erase(std::remove(fresh.begin(), fresh.end(), '-'), fresh.end());
    return fresh;
}

// ^orvelle@[0-9.]+\+[0-9]+$
bool isNativeRelease(std::string_view text) {
    constexpr std::string_view prefix = "orvelle@";
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    const std::size_t plus = text.find('+');
    return plus != std::string_view::npos &&
           isRun(text.substr(0, plus), 1, std::string_view::npos, [](char c) { return isDecimalDigit(c) || c == '.'; }) &&
           isRun(text.substr(plus + 1), 1, std::string_view::npos, isDecimalDigit);
}

bool isNativeException(std::string_view text) {
    // Whole names are compared, with case, so a known name followed by further text is refused.
    constexpr auto names = std::to_array<std::string_view>({"EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",
                                                            "EXC_BREAKPOINT", "EXC_CRASH", "EXC_RESOURCE", "EXC_GUARD",
                                                            "EXC_CORPSE_NOTIFY"});
    return std::find(names.begin(), names.end(), text) != names.end();
}

bool isNativeAddress(std::string_view text) {
    // Sixteen hex digits are the most a 64-bit address can have.
    return isHexAddress(text, 16);
}

// Reads only the first exception and reduces each frame to its address. A frame without a valid
// address is skipped, so the result can be shorter than the input, and input of another shape
// gives an empty list.
Json nativeFrames(const Json& event) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(maxFrames);
    const Json& exception = jsonMember(event, "exception");
    const Json& values = jsonMember(exception, "values");
    if (!values.is_array() || values.empty()) {
        return out;
    }
    const Json& stacktrace = jsonMember(values[0], "stacktrace");
    const Json& frames = jsonMember(stacktrace, "frames");
    if (!frames.is_array()) {
        return out;
    }
    // The crashing frame is the last one: a deep stack keeps its innermost frames.
    const std::size_t first = frames.size() > maxFrames ? frames.size() - maxFrames : 0;
    for (std::size_t index = first; index < frames.size(); ++index) {
        if (const auto address = eventText(frames[index], "instruction_addr"); address && isNativeAddress(*address)) {
            out.push_back(Json{{"instruction_addr", std::string(*address)}, {"platform", "native"}});
        }
    }
    return out;
}

// Expects an image that nativeImages has already checked: "debug_id" and "image_addr" are indexed
// without a test here. The size and the code id are optional, and a bad one is left out without
// losing the image.
Json nativeImage(const Json& image, std::string_view type) {
    Json out = Json::object();
    out["type"] = std::string(type);
    out["debug_id"] = image["debug_id"];
    out["image_addr"] = image["image_addr"];
    if (const Json& size = jsonMember(image, "image_size"); size.is_number_integer()) {
        // The JSON library stores integers as signed or unsigned, so each is compared in its own
        // type; a huge unsigned value read as signed could turn negative. Sizes from 1 to
        // 4294967295 are kept, and 0 and 4294967296 are dropped.
        const bool positive = size.is_number_unsigned() ? size.get<uint64_t>() > 0 : size.get<int64_t>() > 0;
        const bool fits = size.is_number_unsigned() ? size.get<uint64_t>() < 4294967296ULL
                                                    : size.get<int64_t>() < 4294967296LL;
        if (positive && fits) {
            out["image_size"] = size;
        }
    }
    copyTextIf(out, image, "code_id", [](std::string_view text) { return isRun(text, 1, 64, isHexDigit); });
    return out;
}

Json nativeImages(const Json& event) {
    Json out = Json::array();
    const Json& images = jsonMember(jsonMember(event, "debug_meta"), "images");
    if (!images.is_array()) {
        return out;
    }
    const std::size_t count = std::min(images.size(), maxNativeImages);
    out.get_ref<Json::array_t&>().reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const Json& image = images[index];
        const auto type = eventText(image, "type");
        const auto address = eventText(image, "image_addr");
        const auto debugId = eventText(image, "debug_id");
        // Type, address and debug id must all be valid, or the whole image is dropped. The debug
        // id may have 32 to 45 characters, which leaves room for dashes and a suffix after 32 hex
        // digits.
        if (type && isKnownImageType(*type) && address && isNativeAddress(*address) && debugId &&
            isRun(*debugId, 32, 45, [](char c) { return isHexDigit(c) || c == '-'; })) {
            out.push_back(nativeImage(image, *type));
        }
    }
    return out;
}

std::optional<std::string> nativeUtcTimestamp(const Json& event) {
    const auto text = eventText(event, "timestamp");
    if (!text) {
        return std::nullopt;
    }
    // The text is parsed and written anew, not copied, so nothing but a time can get through. An
    // input that parses to 0 comes out as "1970-01-01T00:00:00.000Z"; one that does not parse
    // leaves the event without a timestamp.
    const auto epochMs = isoDateTimeToEpochMs(*text);
    if (!epochMs) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*epochMs, Qt::UTC);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

// The strict form for native stacks: platform, level, exception type and message are constants,
// and the input supplies only checked values. The exception is written even when no frame
// survives, with an empty frame list.
Json sanitizeCrashEvent(const Json& event) {
    const Json& tags = jsonMember(event, "tags");
    Json out = Json::object();
    out["event_id"] = nativeEventId(event);
    if (auto timestamp = nativeUtcTimestamp(event)) {
        out["timestamp"] = std::move(*timestamp);
    }
    out["platform"] = "native";
    out["level"] = "fatal";
    const auto release = eventText(event, "release");
    // The fallback does not match isNativeRelease itself, but a second pass replaces it with the
    // same text, so the result is stable.
    out["release"] = std::string(release && isNativeRelease(*release) ? *release : "orvelle-native@unknown");
    const auto environment = eventText(event, "environment");
    out["environment"] = std::string(
        environment && (*environment == "beta" || *environment == "prod" || *environment == "development")
            ? *environment
            : "development");

    Json outTags = Json::object();
    outTags["capture_layer"] = std::string(nativeStackLayer);
    outTags["failure_operation"] = std::string(nativeCrashOperation);
    outTags["desktop_os"] = textEquals(tags, "desktop_os", "macos") ? "macos" : std::string(desktopOs);
    outTags["diagnostics_schema"] = "2";
    copyTextIf(outTags, tags, "native_exception", isNativeException);
    copyTextIf(outTags, tags, "native_code", [](std::string_view text) { return isRun(text, 8, 8, isHexDigit); });
    out["tags"] = std::move(outTags);

    Json value = Json::object();
    value["type"] = "NativeProcessFailure";
    value["value"] = std::string(messageOmitted);
    value["mechanism"] = Json{{"type", std::string(nativeStackLayer)}, {"handled", false}};
    value["stacktrace"] = Json{{"frames", nativeFrames(event)}};
    out["exception"] = Json{{"values", Json::array({std::move(value)})}};
    out["debug_meta"] = Json{{"images", nativeImages(event)}};
    return out;
}

Json sanitizeDiagnosticEvent(const Json& event) {
    const Json& tags = jsonMember(event, "tags");
    // Must come before the check for OS crash records: native stack events carry the "nativeCrash"
    // operation as well, and would otherwise lose their addresses and images to the rules for
    // those records.
    if (textEquals(tags, "capture_layer", nativeStackLayer)) {
        return sanitizeCrashEvent(event);
    }
    const Json& exception = jsonMember(event, "exception");
    const Json& values = jsonMember(exception, "values");
    const Json& images = jsonMember(jsonMember(event, "debug_meta"), "images");
    const bool osCrashRecord = textEquals(tags, "failure_operation", nativeCrashOperation);
    // Checked once and used twice, so the fingerprint and the tags below are built from the same
    // values.
    const FailureTags osCrashTags = osCrashRecord ? osCrashTagsOf(tags) : FailureTags{};

    Json out = Json::object();
    for (const char* key : {"event_id", "timestamp", "platform", "level", "release", "dist", "environment"}) {
        if (!(osCrashRecord && std::string_view(key) == "dist")) {
            copyTopLevelValue(out, event, key);
        }
    }
    if (osCrashRecord) {
        // Missing parts are filled with "unknown", so the list has six entries in a fixed order.
        // Without the filler, a record lacking its module could look like one lacking its code.
        Json fingerprint = Json::array({"os_crash_record"});
        for (const char* key : {"native_source", "native_module", "native_code", "native_offset", "native_app_version"}) {
            const auto found = osCrashTags.find(key);
            fingerprint.push_back(found != osCrashTags.end() ? found->second : std::string(unknownText));
        }
        out["fingerprint"] = std::move(fingerprint);
    }
    out["tags"] = failureTagsToJson(sanitizedTags(tags, osCrashRecord, osCrashTags));
    if (!osCrashRecord && images.is_array()) {
        out["debug_meta"] = Json{{"images", sanitizedApplicationImages(images)}};
    }
    // The reason's fixed sentence is the only message text that may leave the process.
    const auto reason = eventText(tags, "failure_reason");
    // An OS crash record gets the omitted text even if it carries a known reason, as does an
    // application event whose reason is missing or unknown.
    const std::string valueText = !osCrashRecord && reason && failureReasonFromName(*reason)
                                      ? failureReasonDescription(*reason)
                                      : std::string(messageOmitted);
    Json exceptionValues = values.is_array() ? sanitizedExceptionValues(values, valueText) : Json::array();
    // A list whose entries were all dropped counts as none, so that sanitising the result again
    // gives the same event.
    if (!exceptionValues.empty()) {
        out["exception"] = Json{{"values", std::move(exceptionValues)}};
    } else {
        out["message"] = Json{{"formatted", "Orvelle diagnostic event"}};
    }
    return out;
}

}  // namespace orvelle
