#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/model/timeline_output_map.h"
#include "project/model/audio_asset.h"
#include "project/model/media_asset.h"
#include "timeline/model/timeline.h"

// The sound of a composite export as a list of layers: the linked audio of the video clips (with
// quarter-sine cross-fades across cut transitions), the audio clips of the audio tracks, or the
// loaded video's own sound when neither gives any. FFmpeg mixes them later; this is data only.

namespace orvelle {

// One input of the mix. Seconds throughout.
struct AudioMixLayer {
    // Dropped, not an error, when the file has no audio stream.
    bool optional = false;
    std::string inputPath;
    // Always 0: the first audio stream of the input.
    int64_t streamIndex = 0;
    // Where in the input the layer starts, and how much of it is used (+infinity: to its end).
    double startSeconds = 0.0;
    double durationSeconds = std::numeric_limits<double>::infinity();
    // Where on the export's output the layer starts.
    double delaySeconds = 0.0;
    // Linear gain.
    double volume = 1.0;
    double fadeInSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    // FFmpeg afade curve name: "qsin", or empty for FFmpeg's default.
    std::string fadeCurve;

    bool operator==(const AudioMixLayer&) const = default;
};

struct CompositeAudioMixPlan {
    // In FFmpeg input order.
    std::vector<AudioMixLayer> layers;
    // The length of the export, at least 0.001.
    double durationSeconds = 0.001;
};

// A source file of the mix is missing; the message names it and says what to do.
class CompositeAudioMixException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws CompositeAudioMixException "Missing <kind> source file. Relink the asset or restore the
// file: <path>" when no file exists at `path`.
void requireAudioSourceFile(const std::string& path, const std::string& kind);

struct CompositeAudioMixOptions {
    // The single-source export's fallback: the loaded video's sound when nothing else sounds.
    bool fallbackLinkedAudioEnabled = true;
    std::string fallbackVideoAudioPath;
    // Where timeline time plays in the output; layers are placed through it and split where it
    // leaves time out.
    TimelineOutputMap outputMap = TimelineOutputMap::oneToOne();
};

// The layers of the timeline, in input order: video audio, then audio clips, else the fallback.
// Throws CompositeAudioMixException for a source file that does not exist.
std::vector<AudioMixLayer> buildAudioMixLayers(const AudioAssetList& audioAssets, const MediaAssetList& mediaAssets,
                                               const Timeline& timeline, const CompositeAudioMixOptions& options);

// The plan of an export `durationMs` long.
CompositeAudioMixPlan buildCompositeAudioMixPlan(const AudioAssetList& audioAssets, const MediaAssetList& mediaAssets,
                                                 const Timeline& timeline, double durationMs,
                                                 const CompositeAudioMixOptions& options = {});

}  // namespace orvelle
