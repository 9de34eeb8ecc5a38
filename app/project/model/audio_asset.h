#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// Where an audio source comes from.
enum class AudioAssetKind { importedFile, videoStream, recording, generatedAi };
inline constexpr std::array<std::string_view, 4> kAudioAssetKindNames{"importedFile", "videoStream", "recording",
                                                                      "generatedAi"};

// One audio source. Compared by identity.
struct AudioAsset {
    using Ptr = std::shared_ptr<const AudioAsset>;

    // Referenced by audio clips.
    std::string id;
    AudioAssetKind kind = AudioAssetKind::importedFile;
    // The audio file, or the video file for videoStream.
    std::string sourcePath;
    // The MediaAsset whose audio stream this is.
    std::optional<std::string> sourceVideoAssetId;
    int64_t streamIndex = 0;
    int64_t durationMs = 0;
    int64_t sampleRate = 48000;
    int64_t channelCount = 2;
    std::optional<std::string> waveformSidecarPath;
    // Script shown while recording a voice-over, and its speed.
    std::optional<std::string> teleprompterScript;
    std::optional<int64_t> teleprompterWordsPerMinute;
    // File facts when imported or relinked; 0 is unknown.
    int64_t fileSizeBytes = 0;
    int64_t fileMtimeMs = 0;
    // Identity, model and prompt of generated audio.
    std::optional<std::string> aiMediaId;
    std::optional<std::string> aiModel;
    std::optional<std::string> aiPrompt;

    // The relinked copy: a new path and its file facts, everything else kept.
    Ptr copyWith(std::string newSourcePath, int64_t newFileSizeBytes, int64_t newFileMtimeMs) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using AudioAssetList = SharedList<AudioAsset::Ptr>;

}  // namespace orvelle
