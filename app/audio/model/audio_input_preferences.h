#pragma once

#include <QString>

#include <optional>

namespace orvelle {

// The capture device chosen last, kept between runs in "audio_input.json" of the preferences
// folder: {"deviceId":"<id>"}, compact, written directly (no temporary file) and flushed.
// Anyone may have replaced the file, so a reader trusts nothing in it. UI thread.
class AudioInputPreferences {
public:
    // Files over this are not ours and read as no saved device.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    // A longer id cannot name a device and reads as none.
    static constexpr qsizetype kMaxDeviceIdLength = 1024;

    // `file`: where the preference lives (empty: the real preferences folder).
    explicit AudioInputPreferences(QString file = QString());

    // The saved id: none when the file is missing, unreadable, too long, not a JSON object, or its
    // "deviceId" is not a non-empty string of at most 1,024 characters. Never throws.
    std::optional<QString> readDeviceId() const;
    // Saves the id, or deletes the file when the id is none or empty. Creates the folder.
    // Throws FileSystemError when the file cannot be written.
    void writeDeviceId(const std::optional<QString>& deviceId) const;

    const QString& file() const { return file_; }

private:
    QString file_;
};

}  // namespace orvelle
