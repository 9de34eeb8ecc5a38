/*
 * Checks how sidecar paths are named and resolved, and how a telemetry map is then loaded from the
 * main file or a sidecar. A document with a storage block is held to strict rules, so a bad
 * reference or damaged sidecar raises an error. A legacy document without that block looks beside
 * the main file and treats a missing or damaged sidecar as no telemetry. The last test covers the
 * quick check for telemetry that is still inline.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

#include "core/atomic_file_write.h"
#include "diagnostics/model/failure_errors.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_format_error.h"
#include "project/model/stored_project_telemetry.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// Catches just ProjectFormatError. Another exception type escapes and fails the test, so a
// matching message also proves the type.
std::string parseErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProjectFormatError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

TEST(ProjectFileLayout, StemReplacesEachCharacterOutsideTheAllowedSetByOneUnderscore) {
    EXPECT_EQ(sanitizeProjectFileName("abc-DEF_019"), "abc-DEF_019");
    EXPECT_EQ(sanitizeProjectFileName("my project"), "my_project");
    EXPECT_EQ(sanitizeProjectFileName("a  b"), "a__b");
    // The six characters of "../../" become six underscores and the later slash one more, so no
    // path separator survives.
    EXPECT_EQ(sanitizeProjectFileName("../../etc/passwd"), "______etc_passwd");
    // The accented letter takes two bytes in UTF-8 but is one QString character, so it gives one
    // underscore. The dot gives the second.
    EXPECT_EQ(sanitizeProjectFileName(QString::fromUtf8("caf\u00e9.json")), "caf__json");
    // An empty name stays empty, so this function supplies no fallback name.
    EXPECT_EQ(sanitizeProjectFileName(""), "");
}

TEST(ProjectFileLayout, PathsBesideTheMainFile) {
    EXPECT_EQ(sidecarDataDirectory("/p/x.json"), "/p/x.data");
    EXPECT_EQ(defaultSidecarPath("/p/x.json", TelemetrySidecarKind::telemetry), "/p/x.telemetry.json");
    EXPECT_EQ(defaultSidecarPath("/p/x.json", TelemetrySidecarKind::gps), "/p/x.gps-telemetry.json");
    // Only a final ".json" is replaced; another path stays as it is.
    EXPECT_EQ(defaultSidecarPath("/p.json/x.txt", TelemetrySidecarKind::telemetry), "/p.json/x.txt");
    EXPECT_EQ(sidecarFileName("0f-1", TelemetrySidecarKind::gps), "0f-1.gps-telemetry.json");
}

TEST(ProjectFileLayout, SidecarReferencePattern) {
    // A reference is one or more letters, digits, underscores or hyphens followed by one of the
    // two exact suffixes. The stem need not be a UUID.
    for (const char* valid :
         {"a.telemetry.json", "A_b-9.gps-telemetry.json", "3f2c1d1e-0000-4000-8000-000000000000.telemetry.json"}) {
        EXPECT_TRUE(isValidSidecarReference(valid)) << valid;
    }
    // These fail through an empty stem, a path separator, a space, a wrong or differently cased
    // suffix, or extra text after it. The pattern must match the whole string, which keeps
    // references inside the data folder.
    for (const char* invalid :
         {".telemetry.json", "../x.telemetry.json", "sub/x.telemetry.json", "x.Telemetry.json", "x.telemetry.json.tmp",
          "x.json", "x y.gps-telemetry.json", "x.telemetry.jsonx", "x.mapcache.json", "x\\y.telemetry.json"}) {
        EXPECT_FALSE(isValidSidecarReference(invalid)) << invalid;
    }
}

TEST(ProjectFileLayout, ResolvesSidecarsFromTheStorageBlock) {
    const QString main = "/p/x.json";
    // Without a storage block the path is derived from the main file's name, and the file need not
    // exist.
    const Json legacy = {{"projectId", "x"}};
    EXPECT_EQ(resolveSidecarPath(main, legacy, TelemetrySidecarKind::gps), "/p/x.gps-telemetry.json");

    const Json stored = {{"projectId", "x"},
                         {"storage", {{"version", 1}, {"telemetry", "u.telemetry.json"}, {"gps", nullptr}}}};
    EXPECT_EQ(resolveSidecarPath(main, stored, TelemetrySidecarKind::telemetry), "/p/x.data/u.telemetry.json");
    // A null reference yields no path at all, which differs from the legacy default path.
    EXPECT_EQ(resolveSidecarPath(main, stored, TelemetrySidecarKind::gps), std::nullopt);
    // JSON writers may print 1 as 1.0, so the version is compared as a number and not by its
    // integer type.
    EXPECT_EQ(resolveSidecarPath(main, {{"storage", {{"version", 1.0}, {"telemetry", nullptr}, {"gps", nullptr}}}},
                                 TelemetrySidecarKind::gps),
              std::nullopt);

    struct Case {
        Json storage;
        const char* message;
    };
    // A storage block that is present but null is an error, whereas a missing one means a legacy
    // document. Both reference keys must exist even when they are null: the third row lacks "gps"
    // and fails as bad metadata, while a present but unusable value fails as a bad reference.
    const Case cases[] = {
        {{{"version", 2}, {"telemetry", nullptr}, {"gps", nullptr}}, kInvalidProjectStorageMetadata},
        {{{"version", "1"}, {"telemetry", nullptr}, {"gps", nullptr}}, kInvalidProjectStorageMetadata},
        {{{"version", 1}, {"telemetry", nullptr}}, kInvalidProjectStorageMetadata},
        {Json::array(), kInvalidProjectStorageMetadata},
        {nullptr, kInvalidProjectStorageMetadata},
        {{{"version", 1}, {"telemetry", nullptr}, {"gps", "../x.gps-telemetry.json"}}, kInvalidProjectSidecarReference},
        {{{"version", 1}, {"telemetry", nullptr}, {"gps", "/etc/x.gps-telemetry.json"}},
         kInvalidProjectSidecarReference},
        {{{"version", 1}, {"telemetry", nullptr}, {"gps", 7}}, kInvalidProjectSidecarReference},
    };
    for (const auto& c : cases) {
        const Json document = {{"projectId", "x"}, {"storage", c.storage}};
        EXPECT_EQ(parseErrorOf([&] { resolveSidecarPath(main, document, TelemetrySidecarKind::gps); }), c.message)
            << c.storage.dump();
    }
}

TEST(StoredProjectTelemetry, InlineMapWinsOverTheSidecar) {
    TempFolder folder;
    const QString main = folder.file("p.json");
    writeTextFileSync(folder.file("p.telemetry.json"), R"({"b":{"from":"sidecar"}})");
    // The entry "bad" is not an object and is dropped while "a" is kept. The sidecar holds a
    // different id, so a size of 1 also shows that the two sources are not merged.
    const Json document = {{"projectId", "p"}, {"telemetryByAssetId", {{"a", {{"from", "inline"}}}, {"bad", 3}}}};
    const TelemetryJsonMap map = readProjectTelemetryMap(main, document, TelemetrySidecarKind::telemetry);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find("a")->toJson().at("from"), "inline");
    // Without an inline map the legacy sidecar beside the file is read.
    const TelemetryJsonMap fromSidecar =
        readProjectTelemetryMap(main, {{"projectId", "p"}}, TelemetrySidecarKind::telemetry);
    EXPECT_EQ(fromSidecar.find("b")->toJson().at("from"), "sidecar");
}

TEST(StoredProjectTelemetry, BadSidecarFailsAStoredProjectButNotALegacyOne) {
    TempFolder folder;
    const QString main = folder.file("p.json");
    const Json stored = {{"projectId", "p"},
                         {"storage", {{"version", 1}, {"telemetry", "u.telemetry.json"}, {"gps", nullptr}}}};
    const Json legacy = {{"projectId", "p"}};
    ASSERT_TRUE(QDir().mkpath(folder.file("p.data")));

    // Missing sidecar.
    EXPECT_THROW(readProjectTelemetryMap(main, stored, TelemetrySidecarKind::telemetry), FileSystemError);
    EXPECT_TRUE(readProjectTelemetryMap(main, legacy, TelemetrySidecarKind::telemetry).empty());

    // One entry that is not an object, a top level that is not an object, and malformed JSON. In a
    // sidecar a single bad entry spoils the whole map, unlike in an inline map.
    const char* badContents[] = {R"({"a":{"x":1},"b":2})", "[]", "{"};
    for (const char* contents : badContents) {
        writeTextFileSync(folder.file("p.data/u.telemetry.json"), contents);
        // The same contents go to both places, so the different outcomes come from the document
        // and not from the file.
        writeTextFileSync(folder.file("p.telemetry.json"), contents);
        EXPECT_ANY_THROW(readProjectTelemetryMap(main, stored, TelemetrySidecarKind::telemetry)) << contents;
        EXPECT_TRUE(readProjectTelemetryMap(main, legacy, TelemetrySidecarKind::telemetry).empty()) << contents;
    }
    // The loop leaves the malformed text in place, so the first contents are written again to
    // check the message for a wrong shape.
    writeTextFileSync(folder.file("p.data/u.telemetry.json"), R"({"a":{"x":1},"b":2})");
    EXPECT_EQ(parseErrorOf([&] { readProjectTelemetryMap(main, stored, TelemetrySidecarKind::telemetry); }),
              kInvalidTelemetrySidecar);
    // A null reference reads as no telemetry.
    EXPECT_TRUE(readProjectTelemetryMap(main, stored, TelemetrySidecarKind::gps).empty());
}

TEST(StoredProjectTelemetry, InlineTelemetryCheck) {
    TempFolder folder;
    const QString main = folder.file("p.json");
    EXPECT_FALSE(projectHasInlineTelemetry(main));  // no file

    // Even an empty inline map counts, since the check looks for the key and not for entries.
    writeTextFileSync(main, R"({"projectId":"p","telemetryByAssetId":{}})");
    EXPECT_TRUE(projectHasInlineTelemetry(main));

    // The key is searched as bytes: a clip name that spells it counts too.
    writeTextFileSync(main, R"({"projectId":"p","name":"telemetryByAssetId"})");
    EXPECT_TRUE(projectHasInlineTelemetry(main));

    // The longer key starts with the same letters but has an x before the closing quote, so the
    // search must include that quote.
    writeTextFileSync(main, R"({"projectId":"p","telemetryByAssetIdx":{}})");
    EXPECT_FALSE(projectHasInlineTelemetry(main));

    writeTextFileSync(main, R"({"projectId":"p","telemetryByAssetId":{}})");
    // The main file still has the key, but a legacy sidecar now exists beside it, and that alone
    // turns the answer to false.
    writeTextFileSync(folder.file("p.telemetry.json"), "{}");
    EXPECT_FALSE(projectHasInlineTelemetry(main));

    // A path without ".json" names itself as its legacy sidecar, which exists.
    writeTextFileSync(folder.file("p.txt"), R"({"telemetryByAssetId":{}})");
    EXPECT_FALSE(projectHasInlineTelemetry(folder.file("p.txt")));
    // A folder cannot be read: false, never an error.
    ASSERT_TRUE(QDir().mkpath(folder.file("d.json")));
    EXPECT_FALSE(projectHasInlineTelemetry(folder.file("d.json")));
}
