/*
 * Feeds hand-built events and one real crash record through sanitizeDiagnosticEvent and
 * sanitizeCrashEvent, then compares the result with expected JSON. The builders at the top plant
 * private text among valid fields, so a test can fail both when private text passes and when a
 * useful field is lost. sanitizeDiagnosticEvent is given application, OS-crash-record and
 * native-stack events, while sanitizeCrashEvent is called directly for native crashes. Order
 * counts as well as content: keys and tags are expected in the sanitiser's own sequence, whatever
 * the input's was. The builders return fresh values, so the tests share no state.
 */
#include "diagnostics/model/diagnostic_event_sanitizer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <string>
#include <vector>

#include "support/test_folders.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

// Json iterates in insertion order, so comparing this list with a literal one checks the order of
// the keys as well as which keys are there.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// Builds an event whose top-level fields are all well formed, so a test needs to spoil just the
// field it is about. Callers may still add or overwrite keys afterwards, as the tests do with
// message, release and debug_meta.
Json applicationEvent(Json tags, Json values) {
    Json event = Json::object();
    event["event_id"] = "0123456789abcdef0123456789abcdef";
    event["timestamp"] = "2026-12-01T10:00:00.000Z";
    event["platform"] = "other";
    event["level"] = "error";
    event["release"] = "orvelle@1.4.0+12";
    event["dist"] = "12";
    event["environment"] = "prod";
    // These two entries must not come out again: the key lists expected further down name neither,
    // and the search for "someone" in the dumped output would find both.
    event["user"] = {{"email", "someone@example.com"}};
    event["breadcrumbs"] = Json::array({{{"message", "/home/someone/secret.mp4"}}});
    event["tags"] = std::move(tags);
    // A null argument leaves the exception key out altogether, while an empty array still gives an
    // exception with an empty value list. The fixed-message test needs both forms.
    if (!values.is_null()) {
        event["exception"] = {{"values", std::move(values)}};
    }
    return event;
}

// Json::array makes the result a one-element list whatever the value is; plain braces around a
// single Json could be taken as a copy of it. It wraps frames as well as exception values.
Json oneValue(Json value) {
    return Json::array({std::move(value)});
}

// The fields are usable but not yet in their final form: the id has capitals and hyphens, the time
// has a +01:00 offset, and platform and level are missing. The sanitiser has to normalise or
// supply them.
Json nativeCrashEvent(Json frames, Json images) {
    Json event = Json::object();
    event["event_id"] = "0123ABCD-4567-89EF-0123-456789ABCDEF";
    event["timestamp"] = "2026-12-01T11:00:00+01:00";
    event["release"] = "orvelle@0.1.0+7";
    event["environment"] = "prod";
    event["tags"] = {{"capture_layer", "native_stack"}, {"native_code", "0000000b"}, {"desktop_os", "windows"}};
    event["exception"] = {{"values", oneValue({{"stacktrace", {{"frames", std::move(frames)}}}})}};
    event["debug_meta"] = {{"images", std::move(images)}};
    return event;
}

// Frame n gets the address 0x1000 + n, counted from 1, so a surviving address tells which frame it
// was: frame 51 is 0x1033 and frame 150 is 0x1096. That is how the tests see which end of a long
// stack was cut.
Json framesCounting(int count) {
    Json frames = Json::array();
    for (int index = 1; index <= count; ++index) {
        char address[32];
        std::snprintf(address, sizeof address, "0x%x", 0x1000 + index);
        frames.push_back({{"instruction_addr", address}, {"function", "secret_path_function"}});
    }
    return frames;
}

// One identifier rule serves the exception type, the mechanism type and the frame's function, so
// each input goes into all three places and must give the same answer in each.
TEST(DiagnosticEventSanitizer, TypesMechanismsAndFunctionsKeepOnlySafeIdentifiers) {
    // The limit of 200 characters is inclusive: 200 pass unchanged and 201 are replaced whole, not
    // shortened. A slash or a backslash is enough to redact, since it could belong to a path,
    // while the punctuation of C++ signatures passes. Empty text, a number and null are redacted
    // too.
    const struct {
        Json type;
        std::string expected;
    } cases[] = {
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'a'), "[redacted]"},
        {"lib/src/file.cpp", "[redacted]"},
        {"std::vector<int>::at(unsigned long) [clone .cold], ?$-", "std::vector<int>::at(unsigned long) [clone .cold], ?$-"},
        {"C:\\Users\\someone", "[redacted]"},
        {"", "[redacted]"},
        {42, "[redacted]"},
        {nullptr, "[redacted]"},
    };
    for (const auto& testCase : cases) {
        const Json value = {{"type", testCase.type},
                            {"value", "secret message"},
                            {"mechanism", {{"type", testCase.type}, {"handled", "yes"}}},
                            {"stacktrace", {{"frames", oneValue({{"function", testCase.type}})}}}};
        const Json out = sanitizeDiagnosticEvent(applicationEvent(Json::object(), oneValue(value)));
        const Json& sanitized = out["exception"]["values"][0];
        EXPECT_EQ(sanitized["type"], testCase.expected) << testCase.type.dump();
        // The whole object is compared, so this also shows that "handled", given here as text, is
        // dropped rather than passed on.
        EXPECT_EQ(sanitized["mechanism"], Json({{"type", testCase.expected}})) << testCase.type.dump();
        EXPECT_EQ(sanitized["stacktrace"]["frames"][0]["function"], testCase.expected) << testCase.type.dump();
    }
}

// The text an exception brings is never kept. The output sentence is chosen by the failure_reason
// tag, so it can't carry a path however the error was worded.
TEST(DiagnosticEventSanitizer, AValueIsTheReasonSentenceOrThePrivacyText) {
    const Json value = {{"type", "FileSystemError"}, {"value", "No space left on /home/someone/Videos"}};
    // The reason must match exactly: "diskFull" gives its sentence, but "diskfull" and the number
    // 3 count as unknown. An unknown reason loses its tag as well, so tag and sentence can't
    // disagree.
    const struct {
        Json tags;
        std::string expected;
        bool reasonTagKept;
    } cases[] = {
        {{{"failure_reason", "diskFull"}}, "Insufficient disk space.", true},
        {{{"failure_reason", "diskfull"}}, "[message omitted for privacy]", false},
        {{{"failure_reason", 3}}, "[message omitted for privacy]", false},
        {Json::object(), "[message omitted for privacy]", false},
    };
    for (const auto& testCase : cases) {
        // The value goes in twice because the reason belongs to the event, not to one exception:
        // both entries must get the same sentence.
        const Json out = sanitizeDiagnosticEvent(applicationEvent(testCase.tags, Json::array({value, value})));
        ASSERT_EQ(out["exception"]["values"].size(), 2u);
        EXPECT_EQ(out["exception"]["values"][0]["value"], testCase.expected) << testCase.tags.dump();
        EXPECT_EQ(out["exception"]["values"][1]["value"], testCase.expected) << testCase.tags.dump();
        EXPECT_EQ(out["tags"].contains("failure_reason"), testCase.reasonTagKept) << testCase.tags.dump();
    }
}

TEST(DiagnosticEventSanitizer, AFixedMessageStandsInWhereNoExceptionValueSurvives) {
    const Json fixedMessage = {{"formatted", "Orvelle diagnostic event"}};
    // The first three cases reach the same result by different ways: no exception key, a list that
    // is empty from the start, and a list that becomes empty once the text and the number are
    // discarded.
    const struct {
        const char* name;
        Json values;
        bool hasException;
    } cases[] = {
        {"no exception", nullptr, false},
        {"empty values", Json::array(), false},
        {"only entries that are no maps", Json::array({"text", 3}), false},
        {"one value", oneValue({{"type", "ParseError"}}), true},
    };
    for (const auto& testCase : cases) {
        Json event = applicationEvent(Json::object(), testCase.values);
        // The caller's own message must not survive in any case: it is replaced by the fixed one
        // when there is no exception, and removed when there is.
        event["message"] = "the user's own words";
        const Json out = sanitizeDiagnosticEvent(event);
        EXPECT_EQ(out.contains("exception"), testCase.hasException) << testCase.name;
        if (testCase.hasException) {
            EXPECT_FALSE(out.contains("message")) << testCase.name;
        } else {
            EXPECT_EQ(out["message"], fixedMessage) << testCase.name;
        }
    }
    // At most five exception values are kept, so seven give five. The check is on the count alone
    // and does not say which five remain.
    Json many = Json::array();
    for (int index = 0; index < 7; ++index) {
        many.push_back({{"type", "Error" + std::to_string(index)}});
    }
    EXPECT_EQ(sanitizeDiagnosticEvent(applicationEvent(Json::object(), many))["exception"]["values"].size(), 5u);
}

TEST(DiagnosticEventSanitizer, TagsFollowTheirRulesInTheirOrder) {
    // Some tags depend on another tag or on their form. stall_duration_ms stays beside
    // uiUnresponsive but not beside preview, and its ten-digit value is dropped where five digits
    // pass. An eight-digit process_rss_mb is dropped, and so is child_exit_code when it is a
    // number instead of text. Names that are not known, such as user_name, go too.
    const struct {
        Json tags;
        std::vector<std::pair<std::string, std::string>> kept;  // after the four fixed tags
    } cases[] = {
        {{{"failure_operation", "preview"}, {"stall_duration_ms", "12000"}}, {{"failure_operation", "preview"}}},
        {{{"failure_operation", "uiUnresponsive"}, {"stall_duration_ms", "12000"}},
         {{"failure_operation", "uiUnresponsive"}, {"stall_duration_ms", "12000"}}},
        {{{"failure_operation", "uiUnresponsive"}, {"stall_duration_ms", "1234567890"}},
         {{"failure_operation", "uiUnresponsive"}}},
        {{{"hang_state", "unrecovered"}}, {{"hang_state", "unrecovered"}}},
        {{{"hang_state", "recovered"}}, {}},
        {{{"child_exit_code", "-11"}, {"os_error_code", "28"}, {"process_rss_mb", "12345678"}},
         {{"os_error_code", "28"}, {"child_exit_code", "-11"}}},
        {{{"child_exit_code", 1}, {"user_name", "someone"}, {"failure_stage", "publish"}},
         {{"failure_stage", "publish"}}},
        {{{"playback_state", "playing"}, {"publication_step", "rename"}, {"platform_error_code", "bad_plan"}},
         {{"platform_error_code", "bad_plan"}, {"playback_state", "playing"}, {"publication_step", "rename"}}},
    };
    for (const auto& testCase : cases) {
        // Passing null for the values keeps exceptions out of the way. The tags alone decide the
        // result.
        const Json tags = sanitizeDiagnosticEvent(applicationEvent(testCase.tags, nullptr))["tags"];
        std::vector<std::pair<std::string, std::string>> actual;
        for (const auto& item : tags.items()) {
            actual.emplace_back(item.key(), item.value().get<std::string>());
        }
        // The fixed tags are read by index and the rest starts at begin() + 4, so a shorter list
        // has to end the test here instead of being read past its end.
        ASSERT_GE(actual.size(), 4u) << testCase.tags.dump();
        EXPECT_EQ(actual[0], std::make_pair(std::string("diagnostics_schema"), std::string("2")));
        EXPECT_EQ(actual[1], std::make_pair(std::string("capture_layer"), std::string("application")));
        // These events bring no git_sha, so the revision of the running build is filled in. It is
        // asked for at run time because it differs from build to build.
        EXPECT_EQ(actual[2], std::make_pair(std::string("git_sha"), std::string(buildSourceRevision())));
        EXPECT_EQ(actual[3], std::make_pair(std::string("desktop_os"), std::string("linux")));
        // The order is part of the comparison: child_exit_code comes before os_error_code in the
        // input but after it in the output. The parentheses matter, since braces would make a
        // vector holding two iterators instead of copying the range.
        EXPECT_EQ(std::vector(actual.begin() + 4, actual.end()), testCase.kept) << testCase.tags.dump();
    }
    // A revision from the event wins over the build's own if it has 40 lowercase hex digits. The
    // same length in capitals is refused, and the build's revision takes its place.
    const std::string sha(40, 'c');
    EXPECT_EQ(sanitizeDiagnosticEvent(applicationEvent({{"git_sha", sha}}, nullptr))["tags"]["git_sha"], sha);
    EXPECT_EQ(sanitizeDiagnosticEvent(applicationEvent({{"git_sha", std::string(40, 'C')}}, nullptr))["tags"]["git_sha"],
              std::string(buildSourceRevision()));
}

TEST(DiagnosticEventSanitizer, ApplicationEventsKeepKnownKeysInOrderAndLeaveTheRestBehind) {
    Json event = applicationEvent({{"failure_operation", "exportVideo"}}, oneValue({{"type", "ProcessError"}}));
    // The image is valid except for code_file, which names a path on the user's disk. The entry
    // must stay, without that key.
    event["debug_meta"] = {{"images", Json::array({{{"type", "elf"},
                                                    {"debug_id", "0a1b2c3d-0000-1111-2222-333344445555"},
                                                    {"image_addr", "0x7f0000000000"},
                                                    {"image_size", 4096},
                                                    {"code_file", "/home/someone/orvelle/liborvelle_app.so"}}})}};
    event["contexts"] = {{"device", {{"name", "someone's laptop"}}}};
    // A known key with a value of the wrong type is left out rather than copied or converted, so
    // release is absent from the key list below although applicationEvent had set a good one.
    event["release"] = {{"nested", "/home/someone"}};
    const Json out = sanitizeDiagnosticEvent(event);
    // debug_meta was added to the input after exception but is expected before it, which shows
    // that the output is built in a fixed order and not by deleting keys from the input.
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"event_id", "timestamp", "platform", "level", "dist",
                                                     "environment", "tags", "debug_meta", "exception"}));
    EXPECT_EQ(out["debug_meta"]["images"][0],
              Json({{"type", "elf"},
                    {"debug_id", "0a1b2c3d-0000-1111-2222-333344445555"},
                    {"image_addr", "0x7f0000000000"},
                    {"image_size", 4096}}));
    // Searching the dumped text covers nested values too, so a leak is caught at any depth, even
    // under a key that no other check looks at.
    EXPECT_EQ(out.dump().find("someone"), std::string::npos) << out.dump();
}

TEST(DiagnosticEventSanitizer, FramesKeepOnlyLibraryRelativeLocationsAndAddresses) {
    // A location must start with a known library prefix and be followed by a relative path. When
    // filename is refused, a good abs_path takes its place under the key filename. A broken field
    // costs just itself: a line of 1.5, an address without 0x or without digits, and in_app given
    // as text vanish, while the frame stays with its function "[redacted]".
    const struct {
        Json frame;
        Json expected;
    } cases[] = {
        {{{"function", "render"},
          {"filename", "orvelle:orvelle_app/export/model/export_controller.cpp"},
          {"lineno", 12},
          {"colno", 3},
          {"in_app", true},
          {"platform", "native"},
          {"instruction_addr", "0x1f"},
          {"image_addr", "0x10"}},
         {{"function", "render"},
          {"filename", "orvelle:orvelle_app/export/model/export_controller.cpp"},
          {"lineno", 12},
          {"colno", 3},
          {"in_app", true},
          {"platform", "native"},
          {"instruction_addr", "0x1f"},
          {"image_addr", "0x10"}}},
        {{{"function", "render"}, {"filename", "/home/someone/src/a.cpp"}, {"abs_path", "runtime:qtcore/qobject.cpp"}},
         {{"function", "render"}, {"filename", "runtime:qtcore/qobject.cpp"}}},
        {{{"filename", "orvelle:/a.cpp"}, {"lineno", 1.5}, {"platform", "other"}, {"instruction_addr", "1f"}},
         {{"function", "[redacted]"}}},
        {{{"filename", "orvelle:app/../../etc passwd"}, {"in_app", "true"}, {"image_addr", "0x"}},
         {{"function", "[redacted]"}}},
    };
    for (const auto& testCase : cases) {
        // The number 7 after the real frame is no map, so it must be skipped. That is why exactly
        // one frame is expected.
        const Json value = {{"type", "Error"}, {"stacktrace", {{"frames", Json::array({testCase.frame, 7})}}}};
        const Json frames = sanitizeDiagnosticEvent(applicationEvent(Json::object(), oneValue(value)))["exception"]
                                                                                                     ["values"][0]
                                                                                                     ["stacktrace"]
                                                                                                     ["frames"];
        ASSERT_EQ(frames.size(), 1u) << testCase.frame.dump();
        EXPECT_EQ(frames[0], testCase.expected) << testCase.frame.dump();
    }
    // Stacks are limited to 100 frames, so 150 give 100. Which end is cut is checked in the native
    // crash test, where the addresses are compared.
    const Json deep = {{"type", "Error"}, {"stacktrace", {{"frames", framesCounting(150)}}}};
    EXPECT_EQ(sanitizeDiagnosticEvent(applicationEvent(Json::object(), oneValue(deep)))["exception"]["values"][0]
                                                                                        ["stacktrace"]["frames"]
                                                                                            .size(),
              100u);
}

// Such a record tells of an earlier crash, so details of the build now running would be
// misleading. A well-formed git_sha therefore becomes "unknown", and dist and debug_meta
// disappear.
TEST(DiagnosticEventSanitizer, OsCrashRecordEventsCarryTheirFingerprintAndNoBuildDetails) {
    Json event = applicationEvent({{"failure_operation", "nativeCrash"},
                                   {"failure_reason", "diskFull"},
                                   {"git_sha", std::string(40, 'a')},
                                   {"native_source", "windows_event"},
                                   {"native_module", "KERNELBASE.DLL"},
                                   {"native_code", "c0000005"},
                                   {"native_app_version", "1.2.3.4.5"},
                                   {"platform_error_code", "bad_plan"}},
                                  oneValue({{"type", "NativeCrash"}, {"value", "at C:\\Users\\someone"}}));
    event["debug_meta"] = {{"images", Json::array({{{"type", "pe"}}})}};
    const Json out = sanitizeDiagnosticEvent(event);
    EXPECT_FALSE(out.contains("dist"));
    EXPECT_FALSE(out.contains("debug_meta"));
    // Events with equal fingerprints are grouped together by the service, so the module is
    // lowercased: KERNELBASE.DLL and kernelbase.dll must not make two groups. Parts without a
    // usable value hold "unknown", which keeps the list at six entries.
    EXPECT_EQ(out["fingerprint"],
              Json::array({"os_crash_record", "windows_event", "kernelbase.dll", "c0000005", "unknown", "unknown"}));
    // failure_reason and platform_error_code are good tags in an application event but are not
    // kept here. With the reason gone, the exception value below falls back to the privacy text
    // although "diskFull" has a sentence of its own.
    EXPECT_EQ(out["tags"], Json({{"diagnostics_schema", "2"},
                                 {"capture_layer", "os_crash_record"},
                                 {"git_sha", "unknown"},
                                 {"desktop_os", "linux"},
                                 {"native_source", "windows_event"},
                                 {"native_module", "kernelbase.dll"},
                                 {"native_code", "c0000005"},
                                 {"failure_operation", "nativeCrash"}}));
    EXPECT_EQ(out["exception"]["values"][0]["value"], "[message omitted for privacy]");
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"event_id", "timestamp", "platform", "level", "release",
                                                     "environment", "fingerprint", "tags", "exception"}));
}

TEST(DiagnosticEventSanitizer, NativeCrashesKeepTheInnermostFramesAndUsableImages) {
    Json images = Json::array();
    const std::string debugId = "0a1b2c3d-0000-1111-2222-333344445555";
    images.push_back({{"type", "elf"}, {"debug_id", debugId}, {"image_addr", "0x1000"}, {"image_size", 8192},
                      {"code_id", "3d2c1b0a00001111222233334444555566667777"}, {"code_file", "/home/someone/x.so"}});
    // An unusable size does not cost the image its place: 0 here and 4294967296 in the next entry,
    // one more than 32 bits can hold, lose just image_size.
    images.push_back({{"type", "pe"}, {"debug_id", debugId}, {"image_addr", "0x2000"}, {"image_size", 0}});
    images.push_back({{"type", "macho"}, {"debug_id", debugId}, {"image_addr", "0x3000"}, {"image_size", 4294967296LL}});
    // This image and the next two are dropped whole, for an unsupported type, a debug id that is
    // too short, and an address of 17 hex digits, one more than 64 bits can hold.
    images.push_back({{"type", "wasm"}, {"debug_id", debugId}, {"image_addr", "0x4000"}});
    images.push_back({{"type", "elf"}, {"debug_id", "0a1b"}, {"image_addr", "0x5000"}});
    images.push_back({{"type", "elf"}, {"debug_id", debugId}, {"image_addr", "0x12345678901234567"}});
    const Json out = sanitizeCrashEvent(nativeCrashEvent(framesCounting(150), images));

    // platform and level are in the output although nativeCrashEvent sets neither, so the
    // sanitiser supplies them.
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"event_id", "timestamp", "platform", "level", "release",
                                                     "environment", "tags", "exception", "debug_meta"}));
    // The hyphens are removed and the letters lowercased, so the id stays recognisable as the same
    // one. The time is converted to UTC: 11:00 at +01:00 becomes 10:00 with milliseconds and a Z.
    EXPECT_EQ(out["event_id"], "0123abcd456789ef0123456789abcdef");
    EXPECT_EQ(out["timestamp"], "2026-12-01T10:00:00.000Z");
    EXPECT_EQ(out["tags"], Json({{"capture_layer", "native_stack"},
                                 {"failure_operation", "nativeCrash"},
                                 {"desktop_os", "linux"},
                                 {"diagnostics_schema", "2"},
                                 {"native_code", "0000000b"}}));
    const Json& value = out["exception"]["values"][0];
    // The input value had no type, no text and no mechanism; all three are filled with fixed
    // content.
    EXPECT_EQ(value["type"], "NativeProcessFailure");
    EXPECT_EQ(value["value"], "[message omitted for privacy]");
    EXPECT_EQ(value["mechanism"], Json({{"type", "native_stack"}, {"handled", false}}));
    const Json& frames = value["stacktrace"]["frames"];
    ASSERT_EQ(frames.size(), 100u);
    // Of 150 frames the first 50 are cut, since the innermost call is last and tells most about
    // the crash. The planted function name is gone too: a native frame keeps its address and gets
    // a platform.
    EXPECT_EQ(frames.front(), Json({{"instruction_addr", "0x1033"}, {"platform", "native"}}));  // frame 51
    EXPECT_EQ(frames.back()["instruction_addr"], "0x1096");                                   // frame 150
    EXPECT_EQ(out["debug_meta"]["images"],
              Json::array({{{"type", "elf"}, {"debug_id", debugId}, {"image_addr", "0x1000"}, {"image_size", 8192},
                            {"code_id", "3d2c1b0a00001111222233334444555566667777"}},
                           {{"type", "pe"}, {"debug_id", debugId}, {"image_addr", "0x2000"}},
                           {{"type", "macho"}, {"debug_id", debugId}, {"image_addr", "0x3000"}}}));

    // An application event that says it carries a native stack is sanitised as one.
    EXPECT_EQ(sanitizeDiagnosticEvent(nativeCrashEvent(framesCounting(3), images))["tags"]["capture_layer"],
              "native_stack");
}

TEST(DiagnosticEventSanitizer, NativeIdsReleasesAndEnvironmentsFallBack) {
    // release and environment have a fallback, while a time that can't be read has none and is
    // omitted instead of being invented. A build part must be a number, so "+beta" fails where
    // "+45" passes. A fraction is padded to milliseconds: ".5" becomes ".500".
    const struct {
        const char* key;
        Json input;
        Json expected;  // null: the key is left out
    } cases[] = {
        {"release", "orvelle@1.2.3+45", "orvelle@1.2.3+45"},
        {"release", "orvelle@1.2.3+beta", "orvelle-native@unknown"},
        {"release", "orvelle@+4", "orvelle-native@unknown"},
        {"release", 7, "orvelle-native@unknown"},
        {"environment", "beta", "beta"},
        {"environment", "development", "development"},
        {"environment", "staging", "development"},
        {"timestamp", "yesterday", nullptr},
        {"timestamp", "2026-12-01T10:00:00.5+00:00", "2026-12-01T10:00:00.500Z"},
    };
    for (const auto& testCase : cases) {
        Json event = nativeCrashEvent(Json::array(), Json::array());
        event[testCase.key] = testCase.input;
        const Json out = sanitizeCrashEvent(event);
        if (testCase.expected.is_null()) {
            EXPECT_FALSE(out.contains(testCase.key)) << testCase.input.dump();
        } else {
            EXPECT_EQ(out[testCase.key], testCase.expected) << testCase.input.dump();
        }
    }
    // The ids fail in different ways: 31 hex digits are one short, the sentence has the right 32
    // characters but not hex ones, and 5 is no text. The replacement can't be known beforehand, so
    // its form is checked: 32 lowercase hex digits.
    for (const Json& id : {Json("0123456789abcdef0123456789abcde"), Json("not an id at all, no no no no no"), Json(5)}) {
        Json event = nativeCrashEvent(Json::array(), Json::array());
        event["event_id"] = id;
        const std::string fresh = sanitizeCrashEvent(event)["event_id"].get<std::string>();
        EXPECT_EQ(fresh.size(), 32u) << id.dump();
        EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos) << id.dump();
    }
    Json macos = nativeCrashEvent(Json::array(), Json::array());
    // This replaces the whole tag map, capture_layer included, yet native_stack is expected
    // because sanitizeCrashEvent sets it itself. native_code is dropped for its 0x prefix; the
    // bare form "0000000b" passes elsewhere.
    macos["tags"] = {{"desktop_os", "macos"}, {"native_exception", "EXC_BAD_ACCESS"}, {"native_code", "0x0000000b"}};
    EXPECT_EQ(sanitizeCrashEvent(macos)["tags"], Json({{"capture_layer", "native_stack"},
                                                      {"failure_operation", "nativeCrash"},
                                                      {"desktop_os", "macos"},
                                                      {"diagnostics_schema", "2"},
                                                      {"native_exception", "EXC_BAD_ACCESS"}}));
}

// The output must itself be valid input that changes nothing. This breaks if a replacement text
// such as "[redacted]" or a fallback release is not accepted on the second pass.
TEST(DiagnosticEventSanitizer, SanitisingTwiceGivesWhatSanitisingOnceGave) {
    Json withImages = applicationEvent({{"failure_reason", "timeout"}}, oneValue({{"type", "TimeoutError"}}));
    withImages["debug_meta"] = {{"images", Json::array({{{"type", "elf"}, {"image_size", -1}}, "x"})}};
    // Without an id the first pass has to create one, and the second must keep it. A new id on
    // each pass would make the two results differ.
    Json unusableId = nativeCrashEvent(framesCounting(120), Json::array());
    unusableId.erase("event_id");
    // The list mixes good events with ones of the wrong shape, such as text, an array, or maps
    // whose members have the wrong type. Those must neither throw nor give a result that changes
    // on the second pass.
    const Json events[] = {
        Json::object(),
        Json("not an event"),
        Json::array({1, 2}),
        applicationEvent(Json::object(), nullptr),
        applicationEvent({{"failure_operation", "uiUnresponsive"}, {"stall_duration_ms", "9000"}},
                         Json::array({"x"})),
        withImages,
        applicationEvent({{"failure_operation", "nativeCrash"}, {"native_module", "KERNELBASE.DLL"}}, nullptr),
        nativeCrashEvent(framesCounting(150), Json::array()),
        unusableId,
        {{"tags", "not a map"}, {"exception", {{"values", "not a list"}}}, {"debug_meta", {{"images", 3}}}},
    };
    for (const Json& event : events) {
        const Json once = sanitizeDiagnosticEvent(event);
        EXPECT_EQ(sanitizeDiagnosticEvent(once), once) << event.dump();
    }
}

// A record the native host leaves when it crashes under armed capture, read back as the native
// crash import hands it over: its frames and images survive the sanitiser.
TEST(DiagnosticEventSanitizer, ARealNativeCrashRecordKeepsItsFramesAndImages) {
    testing::TempFolder folder;
    QProcess child;
    child.setStandardOutputFile(folder.file(QStringLiteral("child-output.txt")));
    child.start(testing::builtProgram(QStringLiteral("crash_catcher_child")),
                {folder.file(QStringLiteral("records")), QStringLiteral("segv")});
    ASSERT_TRUE(child.waitForStarted());
    // The record's file name contains the process id, which QProcess gives just while the child
    // runs, so it has to be read before waiting for the end.
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(-1));
    // The child must die of its signal. If it ended normally after writing the record, the crash
    // would have been swallowed.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QFile file(folder.file(QStringLiteral("records/native-%1.json").arg(pid)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json record = Json::parse(file.readAll().toStdString());
    ASSERT_FALSE(record["frames"].empty());
    ASSERT_FALSE(record["images"].empty());

    // The record keeps code, frames and images at its top level, so they are moved here to the
    // places where an event has them: tags, exception and debug_meta.
    Json event = Json::object();
    for (const char* key : {"event_id", "timestamp", "release", "environment"}) {
        event[key] = record[key];
    }
    event["tags"] = {{"desktop_os", "linux"}, {"native_code", record["code"]}};
    event["exception"] = {{"values", oneValue({{"stacktrace", {{"frames", record["frames"]}}}})}};
    event["debug_meta"] = {{"images", record["images"]}};
    const Json out = sanitizeCrashEvent(event);

    // The sanitiser's id has no hyphens, so they are taken out of the record's id before the two
    // are compared.
    std::string compactId = record["event_id"].get<std::string>();
    std::erase(compactId, '-');
    EXPECT_EQ(out["event_id"], compactId);
    EXPECT_EQ(out["release"], record["release"]);
    EXPECT_EQ(out["environment"], record["environment"]);
    EXPECT_EQ(out["tags"]["native_code"], "0000000b");
    const Json& frames = out["exception"]["values"][0]["stacktrace"]["frames"];
    // Equal counts hold as long as the record has at most 100 frames; a deeper stack in the child
    // would be cut and fail here.
    ASSERT_EQ(frames.size(), record["frames"].size());
    EXPECT_EQ(frames.back()["instruction_addr"], record["frames"].back()["instruction_addr"]);
    // Every image with a build id passes, the program's own among them.
    std::size_t withBuildId = 0;
    for (const Json& image : record["images"]) {
        withBuildId += image.contains("debug_id") ? 1 : 0;
    }
    // Without this check, a record in which no image has a build id would pass the next comparison
    // as 0 equal to 0.
    EXPECT_GT(withBuildId, 0u);
    EXPECT_EQ(out["debug_meta"]["images"].size(), withBuildId);
    for (const Json& image : out["debug_meta"]["images"]) {
        EXPECT_EQ(image["type"], "elf");
        EXPECT_TRUE(image.contains("code_id"));
    }
    // The second pass calls sanitizeCrashEvent itself, so the stability tested above with made-up
    // events is shown for a real record as well.
    EXPECT_EQ(sanitizeCrashEvent(out), out);
}

}  // namespace
}  // namespace orvelle
