#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

#include "project/model/audio_asset.h"

namespace orvelle {

class AudioProbe;
class FfmpegResolver;
class SubprocessRegistry;

// How long a decoder may go without writing anything before its process group is killed.
inline constexpr std::chrono::milliseconds kWaveformDecodeSilenceLimit{60000};

// What a decode answers: 240 peaks, and whether they may be kept in the cache file. Only a
// decoder that exited 0 gives a storable answer (its real peaks, or the placeholder of a file
// that is silent throughout); every other outcome is the placeholder, not storable, so a missing
// FFmpeg or a decode killed at shutdown is tried again at the next start.
struct WaveformAnswer {
    std::vector<double> peaks;
    bool storable = false;
};

struct WaveformDecodeServices {
    SubprocessRegistry* registry = nullptr;
    std::shared_ptr<FfmpegResolver> resolver;
    // Asked for the duration of an asset that has none recorded.
    std::shared_ptr<AudioProbe> probe;
    std::chrono::milliseconds silenceLimit = kWaveformDecodeSilenceLimit;
};

// FFmpeg's arguments: the asset's audio stream `streamIndex` as 8 kHz mono signed 16-bit
// little-endian PCM on standard output.
QStringList waveformDecodeArguments(const AudioAsset& asset);

// Decodes the asset's audio with FFmpeg (under the "waveform" tag) into peaks. Never fails:
// no FFmpeg, no usable duration, a negative stream index, a start refused, a non-zero exit or a
// decoder killed for silence all answer the placeholder. The answer arrives on `context`'s thread
// (the UI thread); `context` holds the run, so its destruction cancels the answer.
QFuture<WaveformAnswer> decodeWaveform(const WaveformDecodeServices& services, const AudioAsset& asset,
                                       QObject* context);

}  // namespace orvelle
