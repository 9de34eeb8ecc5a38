/*
 * Checks how the chosen audio input device id is stored in a small JSON file. Reading returns an
 * id only for an acceptable file and otherwise nothing, without an error. Writing creates the
 * file, and writing no id removes it, so a missing file stands for no chosen device.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "audio/model/audio_input_preferences.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Writes raw bytes past the class under test, so that malformed content can be put in place. The
// folder must already exist.
void writePreferenceBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, the same as a file with no content.
QByteArray readPreferenceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The first read happens before even the parent folder exists. The folder is then made by hand,
// because reading does not create it.
TEST(AudioInputPreferences, ReadsOnlyANonEmptyStringIdOfReasonableLength) {
    TempFolder folder;
    const AudioInputPreferences preferences(folder.file(QStringLiteral("preferences/audio_input.json")));
    EXPECT_EQ(preferences.readDeviceId(), std::nullopt) << "no file";
    QDir().mkpath(folder.file(QStringLiteral("preferences")));

    // The two lengths sit on either side of the limit: 1024 characters are accepted and 1025 are
    // not.
    const QByteArray longest(1024, 'a');
    const QByteArray tooLong(1025, 'a');
    const struct {
        QByteArray content;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"deviceId":"ALSA/USB Mic"})", QStringLiteral("ALSA/USB Mic")},
        {R"({"deviceId":"ALSA/USB Mic", "other": 1})", QStringLiteral("ALSA/USB Mic")},
        {R"({"deviceId":""})", std::nullopt},
        {R"({"deviceId":5})", std::nullopt},
        {R"({"deviceId":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"(["ALSA/USB Mic"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"({"deviceId":")" + longest + R"("})", QString::fromLatin1(longest)},
        {R"({"deviceId":")" + tooLong + R"("})", std::nullopt},
        // Past 64 KiB it was not written by us, however well-formed.
        {R"({"deviceId":"ALSA/USB Mic"})" + QByteArray(64 * 1024, ' '), std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        writePreferenceBytes(preferences.file(), content);
        // The message is cut to 60 bytes because the largest case is 65,563 bytes long: 27 of JSON
        // plus 65,536 spaces.
        EXPECT_EQ(preferences.readDeviceId(), expected) << content.left(60).toStdString();
    }
    // A folder in the file's place reads as no device.
    QFile::remove(preferences.file());
    QDir().mkpath(preferences.file());
    EXPECT_EQ(preferences.readDeviceId(), std::nullopt);
}

TEST(AudioInputPreferences, WritesCompactJsonAndRemovesTheFileForNoId) {
    TempFolder folder;
    // Neither parent folder exists yet, so the write must create both.
    const AudioInputPreferences preferences(folder.file(QStringLiteral("missing/preferences/audio_input.json")));
    preferences.writeDeviceId(QStringLiteral("ALSA/USB \"Mic\""));
    EXPECT_EQ(readPreferenceBytes(preferences.file()), QByteArray(R"({"deviceId":"ALSA/USB \"Mic\""})"));
    EXPECT_EQ(preferences.readDeviceId(), QStringLiteral("ALSA/USB \"Mic\""));

    // A missing id and an empty one are treated alike. Each pass writes a real id first, so there
    // is a file to remove.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional(QString())}) {
        preferences.writeDeviceId(QStringLiteral("ALSA/USB Mic"));
        preferences.writeDeviceId(none);
        EXPECT_FALSE(QFileInfo::exists(preferences.file()));
    }
    EXPECT_NO_THROW(preferences.writeDeviceId(std::nullopt)) << "removing a file that is not there";
}
