#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/audio_clip.h"

namespace orvelle {

class ProjectState;
class WaveformPeaksSource;

// The waveforms of the timeline's audio boxes: one peaks request per asset at every rebuild, the
// clips' slices kept until the next. A result of an earlier rebuild is dropped. Without a source
// every box takes the no-list path: the placeholder, not loading. UI thread only.
class AudioWaveformRequests : public QObject {
    Q_OBJECT

public:
    struct Look {
        // The clip's slice; null: the placeholder.
        const std::vector<double>* peaks = nullptr;
        bool loading = false;
        int64_t seed = 0;
    };

    explicit AudioWaveformRequests(QObject* parent = nullptr) : QObject(parent) {}

    void setSource(WaveformPeaksSource* source) { source_ = source; }
    WaveformPeaksSource* source() const { return source_; }
    // Requests the peaks of every asset the timeline's audio clips play.
    void rebuild(const ProjectState& project);
    Look lookFor(const AudioClip& clip) const;

signals:
    // A request completed: the boxes draw something new.
    void changed();

private:
    struct AssetPeaks {
        bool loading = true;
        double durationMs = 0.0;
        std::optional<std::vector<double>> peaks;
    };
    void takePeaks(uint64_t generation, const std::string& assetId, const std::vector<double>& peaks);
    void sliceClips();

    WaveformPeaksSource* source_ = nullptr;
    uint64_t generation_ = 0;
    std::map<std::string, AssetPeaks> assets_;
    // The clips of the last rebuild and their slices.
    std::vector<AudioClip::Ptr> clips_;
    std::map<std::string, std::vector<double>> slices_;
};

}  // namespace orvelle
