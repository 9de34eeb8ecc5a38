/*
 * Checks how the preview's decode mode is read from and written to a small JSON file, and how that
 * mode combines with a marker file to decide whether the GPU is tried. A mode that can't be read
 * counts as automatic, and a marker left behind makes one automatic start fall back. Resolving the
 * decision can delete the marker, so each resolve stands for one start and the marker is checked
 * after it. Every test works in its own ScopedUserFolders, created before anything is stored.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <string>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "diagnostics/model/failure_errors.h"
#include "preview/model/preview_decode_preferences.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::ScopedUserFolders;

namespace {

// What to put where the preference file goes.
struct Stored {
    std::optional<std::string> text;
    bool folder = false;
};

// A folder takes precedence over text. The assertions end only this helper, so after a failed
// setup the calling test still goes on to its checks.
void store(const Stored& stored) {
    const QString path = PreviewDecodePreferences::preferenceFile();
    if (stored.folder) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else if (stored.text) {
        ASSERT_TRUE(writeFileAtomically(path, QByteArray::fromStdString(*stored.text)));
    }
}

bool markerExists() {
    return QFileInfo::exists(PreviewDecodePreferences::gpuAttemptLockFile());
}

}  // namespace

TEST(PreviewDecodePreferences, StoredModeOfAnyContent) {
    struct Case {
        const char* name;
        Stored stored;
        PreviewDecodeMode mode;
    };
    // 71,680 filler bytes push the text past 65,536 while the JSON stays valid and says off, so an
    // automatic result can only come from the size limit.
    const std::string longButValid = R"({"mode":"off","pad":")" + std::string(70 * 1024, 'x') + "\"}";
    // Several rejected rows still contain on as the mode, so automatic there shows that the whole
    // text is refused, not searched for a usable part. The binary row passes its length because
    // the text would otherwise end at the embedded zero byte.
    const Case cases[] = {
        {"no file", {}, PreviewDecodeMode::automatic},
        {"on", {R"({"mode":"on"})"}, PreviewDecodeMode::on},
        {"off with spaces and more keys", {" {\"other\": 1, \"mode\" : \"off\"}\n"}, PreviewDecodeMode::off},
        {"auto", {R"({"mode":"auto"})"}, PreviewDecodeMode::automatic},
        {"capitals", {R"({"mode":"ON"})"}, PreviewDecodeMode::automatic},
        {"a number", {R"({"mode":1})"}, PreviewDecodeMode::automatic},
        {"not an object", {R"(["on"])"}, PreviewDecodeMode::automatic},
        {"a bare number", {"42"}, PreviewDecodeMode::automatic},
        {"truncated", {R"({"mode":"on")"}, PreviewDecodeMode::automatic},
        {"binary", {std::string("\xff\xfe\0{\"mode\":\"on\"}", 17)}, PreviewDecodeMode::automatic},
        {"invalid UTF-8 inside the text", {"{\"mode\":\"on\",\"x\":\"\xc3\x28\"}"}, PreviewDecodeMode::automatic},
        {"over 64 KiB", {longButValid}, PreviewDecodeMode::automatic},
        {"empty", {""}, PreviewDecodeMode::automatic},
        {"a folder in its place", {std::nullopt, true}, PreviewDecodeMode::automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedUserFolders folders;
        store(c.stored);
        EXPECT_EQ(readPreviewDecodeMode(), c.mode);
    }
}

TEST(PreviewDecodePreferences, DecisionByModeAndMarker) {
    struct Case {
        Stored stored;
        bool marker;
        PreviewDecodeDecision decision;
        // Only mode on keeps an existing marker; automatic and off remove it, so it can't affect a
        // later start.
        bool markerAfter;
    };
    using Mode = PreviewDecodeMode;
    const Case cases[] = {
        {{}, false, {true, Mode::automatic, false}, false},
        {{}, true, {false, Mode::automatic, true}, false},
        {{R"({"mode":"auto"})"}, true, {false, Mode::automatic, true}, false},
        {{R"({"mode":"on"})"}, false, {true, Mode::on, false}, false},
        {{R"({"mode":"on"})"}, true, {true, Mode::on, false}, true},
        {{R"({"mode":"off"})"}, false, {false, Mode::off, false}, false},
        {{R"({"mode":"off"})"}, true, {false, Mode::off, false}, false},
        {{"\x01garbage"}, true, {false, Mode::automatic, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.stored.text ? *c.stored.text : "no file") << " marker " << c.marker);
        ScopedUserFolders folders;
        store(c.stored);
        if (c.marker) {
            markHardwareDecodeFailure();
            // Marking reports no failure, so without this check a marker that was never written
            // would let the off row pass for the wrong reason.
            ASSERT_TRUE(markerExists());
        }
        EXPECT_EQ(resolvePreviewDecodeDecision(), c.decision);
        EXPECT_EQ(markerExists(), c.markerAfter);
    }
}

TEST(PreviewDecodePreferences, MarkerLifecycle) {
    ScopedUserFolders folders;
    // The folder does not exist yet: marking creates it.
    markHardwareDecodeFailure();
    const std::string text = readFileBytes(PreviewDecodePreferences::gpuAttemptLockFile());
    // The fraction may have three or six digits, such as .250 or .250125, and nothing may follow
    // it, so a zone suffix would fail.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                    .match(QString::fromStdString(text))
                    .hasMatch())
        << text;
    EXPECT_FALSE(QFileInfo::exists(PreviewDecodePreferences::gpuAttemptLockFile() + ".tmp"));

    // A start after a session that decoded its first frame (or closed normally) finds no marker
    // and tries the GPU again.
    clearHardwareDecodeAttempt();
    EXPECT_FALSE(markerExists());
    clearHardwareDecodeAttempt();  // nothing to remove is fine
    EXPECT_EQ(resolvePreviewDecodeDecision(), (PreviewDecodeDecision{true, PreviewDecodeMode::automatic, false}));

    // A crash between marking and the first frame: the next start falls back once, the one
    // after tries the GPU again.
    markHardwareDecodeFailure();
    // This call uses up the marker, so the same question on the next line gets a different answer.
    EXPECT_TRUE(resolvePreviewDecodeDecision().fallback);
    EXPECT_EQ(resolvePreviewDecodeDecision(), (PreviewDecodeDecision{true, PreviewDecodeMode::automatic, false}));
}

TEST(PreviewDecodePreferences, WritingTheMode) {
    ScopedUserFolders folders;
    ASSERT_FALSE(QFileInfo::exists(appDataSubdirectory("preferences")));
    // The write is waited for before the file is read, or the check could see the state before it.
    writePreviewDecodeMode(PreviewDecodeMode::off).waitForFinished();
    EXPECT_EQ(readFileBytes(PreviewDecodePreferences::preferenceFile()), R"({"mode":"off"})");
    EXPECT_EQ(readPreviewDecodeMode(), PreviewDecodeMode::off);
    writePreviewDecodeMode(PreviewDecodeMode::automatic).waitForFinished();
    EXPECT_EQ(readFileBytes(PreviewDecodePreferences::preferenceFile()), R"({"mode":"auto"})");
}

TEST(PreviewDecodePreferences, UnwritablePreferencesFolder) {
    ScopedUserFolders folders;
    // A file where the preferences folder should be: nothing can be created inside it, whoever
    // runs the test.
    ASSERT_TRUE(writeFileAtomically(appDataSubdirectory("preferences"), "not a folder"));

    // The call sits outside the try block: the failure has to arrive while waiting, not from the
    // call itself.
    auto written = writePreviewDecodeMode(PreviewDecodeMode::on);
    try {
        written.waitForFinished();
        FAIL() << "expected the write to fail";
    } catch (const FileSystemError& error) {
        EXPECT_TRUE(error.osError().has_value());
        EXPECT_NE(error.osError().value_or(0), 0);
    }

    markHardwareDecodeFailure();  // does nothing, throws nothing
    EXPECT_FALSE(markerExists());
    // With no marker on disk the automatic mode keeps choosing the GPU, so a failed marking costs
    // the fallback but not the start.
    EXPECT_EQ(resolvePreviewDecodeDecision(), (PreviewDecodeDecision{true, PreviewDecodeMode::automatic, false}));
    EXPECT_EQ(readFileBytes(appDataSubdirectory("preferences")), "not a folder");
}
