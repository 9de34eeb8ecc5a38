/*
 * Checks how errors, channel details, context values and crash rows are turned into lists of name
 * and value tags. Thrown objects go through failureDetailTags(), while JSON input goes to the
 * sanitizers and nativeCrashRowTags(), which drop or replace what breaks a rule. Results are
 * mostly compared as ordered pairs, so the right tags in the wrong order fail too. The larger
 * tests are tables whose rows carry a name that is printed on failure. No state is shared between
 * the tests.
 */
#include "diagnostics/model/failure_tags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "channels/channel_error.h"
#include "diagnostics/model/diagnostic_failure.h"
#include "diagnostics/model/failure_errors.h"
#include "updates/model/update_http_exception.h"

namespace orvelle {
namespace {

using channels::ChannelError;
using channels::EncodableMap;
using channels::EncodableValue;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the tags in iteration order into a plain vector, whose equality is element by element.
// That makes tag order part of each comparison made through it.
Pairs pairs(const FailureTags& tags) {
    return Pairs(tags.begin(), tags.end());
}

// A publication failure as the export pipeline raises it: a file-system error that is also
// classified and names its step.
class PublicationFailure : public FileSystemError, public DiagnosticFailure, public DiagnosticPublicationFailure {
public:
    // The message and the path go to the base class, and neither appears in the expected tags. The
    // OS number also goes there and is read back through osError(), so no second copy is kept in
    // this class.
    PublicationFailure(FailureReason reason, PublicationStep step, int64_t osError)
        : FileSystemError("Could not save the completed export", "/tmp/out.mp4", osError),
          reason_(reason),
          step_(step) {}
    FailureReason reason() const override { return reason_; }
    std::optional<FailureStage> stage() const override { return FailureStage::publish; }
    std::optional<int64_t> osErrorCode() const override { return osError(); }
    PublicationStep step() const override { return step_; }

private:
    FailureReason reason_;
    PublicationStep step_;
};

// A classified failure with an exit code and no osErrorCode() override, so its expected tags have
// no os_error_code. The negative code checks that the sign survives as text.
class ExitFailure : public std::runtime_error, public DiagnosticFailure, public DiagnosticExitFailure {
public:
    ExitFailure() : std::runtime_error("ffmpeg failed") {}
    FailureReason reason() const override { return FailureReason::invalidInput; }
    std::optional<FailureStage> stage() const override { return FailureStage::audioMix; }
    int64_t exitCode() const override { return -11; }
};

// What is special to the failure comes first (publication step or child exit code), then reason,
// stage and OS code. PublicationFailure is also a FileSystemError, yet its own destinationExists
// is reported and not the fileSystemFailed that a bare FileSystemError gets in the next test.
TEST(FailureDetailTags, ClassifiedFailuresGiveTheirTagsInOrder) {
    EXPECT_EQ(
        pairs(failureDetailTags(PublicationFailure(FailureReason::destinationExists, PublicationStep::rename, 183))),
        (Pairs{{"publication_step", "rename"},
               {"failure_reason", "destinationExists"},
               {"failure_stage", "publish"},
               {"os_error_code", "183"}}));
    EXPECT_EQ(pairs(failureDetailTags(ExitFailure())),
              (Pairs{{"child_exit_code", "-11"}, {"failure_reason", "invalidInput"}, {"failure_stage", "audioMix"}}));
}

// Unclassified errors get a reason from their type. The order differs by kind: file system and
// socket errors give os_error_code before failure_reason, a process start error gives it after. A
// bare system_error gives its number without a reason, and the last three rows give no tags, not
// even a reason of unknown.
TEST(FailureDetailTags, ErrorKindsGiveAFallbackReasonAndTheirOsError) {
    // The errc value belongs to the generic category, so its number is EACCES, which the expected
    // tag takes from the macro.
    const std::filesystem::filesystem_error standardError("remove", std::make_error_code(std::errc::permission_denied));
    const struct {
        const char* name;
        // An exception_ptr holds objects with no common base, so one column can carry runtime
        // errors, a thrown int and UiUnresponsive alike.
        std::exception_ptr error;
        Pairs expected;
    } table[] = {
        {"file system",
         std::make_exception_ptr(FileSystemError("write failed", "/x", 5)),
         {{"os_error_code", "5"}, {"failure_reason", "fileSystemFailed"}}},
        {"std filesystem",
         std::make_exception_ptr(standardError),
         {{"os_error_code", std::to_string(EACCES)}, {"failure_reason", "fileSystemFailed"}}},
        {"process start",
         std::make_exception_ptr(ProcessStartError("no ffmpeg", ENOENT)),
         {{"failure_reason", "processStartFailed"}, {"os_error_code", std::to_string(ENOENT)}}},
        {"socket",
         std::make_exception_ptr(NetworkError("refused", ECONNREFUSED)),
         {{"os_error_code", std::to_string(ECONNREFUSED)}, {"failure_reason", "networkFailed"}}},
        {"tls", std::make_exception_ptr(TlsHandshakeError("untrusted")), {{"failure_reason", "networkFailed"}}},
        {"update http",
         std::make_exception_ptr(UpdateHttpException(503)),
         {{"http_status", "503"}, {"failure_reason", "networkFailed"}}},
        {"timeout", std::make_exception_ptr(TimeoutError("slow")), {{"failure_reason", "timeout"}}},
        {"parse", std::make_exception_ptr(ParseError("bad")), {{"failure_reason", "parseFailed"}}},
        {"json parse",
         std::make_exception_ptr([] {
             // Lets the parser itself produce the error, so the row tests a real parse_error.
             try {
                 // An object that is never closed makes parse() throw, so the variable is never
                 // used.
                 const Json parsed = Json::parse("{");
             } catch (const Json::parse_error& error) {
                 // The lambda's return type is deduced from this copy. make_exception_ptr stores
                 // the static type it is given, so the row holds a Json::parse_error and not a
                 // base class.
                 return error;
             }
             // Reached only if the parser accepted the text. Throwing ends the test with an error
             // instead of running off the end of a lambda that must return a value.
             throw std::logic_error("parsed");
         }()),
         {{"failure_reason", "parseFailed"}}},
        {"os error only",
         std::make_exception_ptr(std::system_error(EIO, std::generic_category())),
         {{"os_error_code", std::to_string(EIO)}}},
        {"plain", std::make_exception_ptr(std::runtime_error("boom")), {}},
        {"not an exception", std::make_exception_ptr(42), {}},
        {"stall marker", std::make_exception_ptr(UiUnresponsive()), {}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(pairs(failureDetailTags(row.error)), row.expected) << row.name;
    }
}

// Two details are left out of the first result: the path, and native_gpu_hresult, which arrives
// without a native_gpu_preview_stage beside it. The integer native_hresult comes out as signed
// decimal text.
TEST(FailureDetailTags, ChannelErrorsKeepOnlyAllowedNativeDetails) {
    const EncodableValue details(EncodableMap{{"native_preview_stage", "createDevice"},
                                              {"native_hresult", int32_t(-2147024809)},
                                              {"native_gpu_hresult", int64_t(-5)},
                                              {"path", "/home/user/secret.mp4"}});
    EXPECT_EQ(pairs(failureDetailTags(ChannelError("bad_plan", "failed", details))),
              (Pairs{{"platform_error_code", "bad_plan"},
                     {"native_preview_stage", "createDevice"},
                     {"native_hresult", "-2147024809"}}));
    // The same details under a code outside the allowed set give nothing at all.
    EXPECT_TRUE(failureDetailTags(ChannelError("unexpected", "failed", details)).empty());
    // Details that are not a map leave the code alone.
    EXPECT_EQ(pairs(failureDetailTags(ChannelError("decode_failed", "failed", EncodableValue("text")))),
              (Pairs{{"platform_error_code", "decode_failed"}}));
}

// Some tags stand or fall together. An hresult needs its stage, so an unaccepted GPU stage takes
// its hresult along, whereas a bad hresult leaves a good stage in place. An error domain and its
// code are kept or dropped as a pair: the code ENOSPC is not a number, so the domain goes as well.
// The unsigned 2147942487 has the same 32 bits as -2147024809, but only the signed spelling is
// accepted.
TEST(SanitizePlatformErrorTags, AppliesEachKeysRule) {
    const struct {
        const char* name;
        Json input;
        Pairs expected;
    } table[] = {
        {"hresult without stage dropped",
         {{"platform_error_code", "render_failed"}, {"native_hresult", "-5"}},
         {{"platform_error_code", "render_failed"}}},
        {"unsigned hresult dropped",
         {{"platform_error_code", "render_failed"},
          {"native_preview_stage", "compileShader"},
          {"native_hresult", "2147942487"}},
         {{"platform_error_code", "render_failed"}, {"native_preview_stage", "compileShader"}}},
        {"gpu prefix, unknown stage",
         {{"platform_error_code", "gpu_unavailable"},
          {"native_gpu_preview_stage", "createSwapChain"},
          {"native_gpu_hresult", "-1"}},
         {{"platform_error_code", "gpu_unavailable"}}},
        {"error domain with numeric code",
         {{"platform_error_code", "writer_failed"},
          {"native_error_domain", "NSPOSIXErrorDomain"},
          {"native_error_code", "-28"}},
         {{"platform_error_code", "writer_failed"},
          {"native_error_domain", "NSPOSIXErrorDomain"},
          {"native_error_code", "-28"}}},
        {"error domain with non-numeric code",
         {{"platform_error_code", "writer_failed"},
          {"native_error_domain", "NSPOSIXErrorDomain"},
          {"native_error_code", "ENOSPC"}},
         {{"platform_error_code", "writer_failed"}}},
        {"export reason and order",
         {{"underlying_error_code", "7"},
          {"underlying_error_domain", "NSCocoaErrorDomain"},
          {"native_export_reason", "appendFailed"},
          {"platform_error_code", "native_export_failed"}},
         {{"platform_error_code", "native_export_failed"},
          {"native_export_reason", "appendFailed"},
          {"underlying_error_domain", "NSCocoaErrorDomain"},
          {"underlying_error_code", "7"}}},
        {"code not text", {{"platform_error_code", 3}}, {}},
        {"not a map", Json::array({1, 2}), {}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(pairs(sanitizePlatformErrorTags(row.input)), row.expected) << row.name;
    }
}

// A value that fails its rule is dropped without affecting the others. Number lengths are judged
// per key: nine digits pass for activity_age_ms, while six are too many for preview_width. Names
// are matched by case, so export passes and Export does not. preview_source_kind comes first in
// the input and last in the result, because the rules set the order.
TEST(SanitizeContextTags, KeepsOnlyPassingTextValuesInRuleOrder) {
    const Json input = {
        {"preview_source_kind", "spherical"}, {"video_clip_count", "1234567"},  // seven digits
        {"audio_clip_count", "12"},           {"http_status", "600"},
        {"playback_state", "stopped"},        {"export_active", true},  // not text
        {"active_activity", "export"},        {"last_activity", "Export"},
        {"activity_age_ms", "123456789"},     {"preview_stage", "openComposition"},
        {"preview_fallback", "superseded"},   {"preview_width", "123456"},
        {"preview_height", "1080"},           {"file_path", "/home/user/video.mp4"},
    };
    EXPECT_EQ(pairs(sanitizeContextTags(input)), (Pairs{{"active_activity", "export"},
                                                        {"activity_age_ms", "123456789"},
                                                        {"audio_clip_count", "12"},
                                                        {"preview_stage", "openComposition"},
                                                        {"preview_fallback", "superseded"},
                                                        {"preview_height", "1080"},
                                                        {"preview_source_kind", "spherical"}}));
    // The same function also takes FailureTags. These three keys were dropped above for their
    // values, and now pass with 404, paused and the text false. They are set with http_status
    // first but come out with it last.
    FailureTags tags;
    tags["http_status"] = "404";
    tags["playback_state"] = "paused";
    tags["export_active"] = "false";
    EXPECT_EQ(pairs(sanitizeContextTags(tags)),
              (Pairs{{"playback_state", "paused"}, {"export_active", "false"}, {"http_status", "404"}}));
    // JSON that is not an object gives an empty result and does not throw.
    EXPECT_TRUE(sanitizeContextTags(Json("text")).empty());
}

// A module that is not recognised is reported as unknown, so a path never reaches the tags, while
// a bad code, offset or version is simply left out.
TEST(NativeCrashRowTags, ReportsOnlyKnownModulesAndWellFormedValues) {
    // Module names match whatever their case and are reported in lower case: NTDLL.dll becomes
    // ntdll.dll. The offset has 16 hex digits after 0x, which still passes.
    EXPECT_EQ(
        pairs(nativeCrashRowTags(
            {{"module", "NTDLL.dll"}, {"code", "0xc0000005"}, {"offset", "0x00000000000a1b2c"}, {"version", "1.4.2"}},
            nativeCrashSourceWindows)),
        (Pairs{{"native_source", "windows_event"},
               {"native_module", "ntdll.dll"},
               {"native_code", "0xc0000005"},
               {"native_offset", "0x00000000000a1b2c"},
               {"native_app_version", "1.4.2"}}));
    // The offset here has 17 hex digits, one more than the accepted one above. The upper-case code
    // and the one-part version fail too, and a source that is not known falls back to
    // linux_coredump.
    EXPECT_EQ(pairs(nativeCrashRowTags({{"module", "/home/me/evil.so"},
                                        {"code", "0XC0000005"},
                                        {"offset", "0x12345678901234567"},
                                        {"version", "1"}},
                                       "something else")),
              (Pairs{{"native_source", "linux_coredump"}, {"native_module", "unknown"}}));
    // A module that is not text counts as unknown. Codes may also be names such as EXC_BAD_ACCESS,
    // and a four-part version passes.
    EXPECT_EQ(
        pairs(nativeCrashRowTags({{"module", 5}, {"code", "EXC_BAD_ACCESS"}, {"version", "1.2.3.4"}}, "macos_ips")),
        (Pairs{{"native_source", "macos_ips"},
               {"native_module", "unknown"},
               {"native_code", "EXC_BAD_ACCESS"},
               {"native_app_version", "1.2.3.4"}}));
    // Five parts are one too many, so versions of three and four parts pass while one and five do
    // not.
    EXPECT_EQ(nativeCrashRowTags({{"version", "1.2.3.4.5"}}, nativeCrashSourceLinux).count("native_app_version"), 0u);
}

}  // namespace
}  // namespace orvelle
