#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/model/audible_clip.h"
#include "audio/model/audio_clip_player.h"
#include "audio/model/timeline_audio_preview.h"

namespace orvelle {

// How long a player settles after a seek before drift may re-seek it, and the drift it tolerates.
inline constexpr int64_t kAudioSeekSettleMs = 800;
inline constexpr double kAudioDriftToleranceMs = 350.0;
// After an opening or a forced seek: the position must come within this of the target, checked
// up to kAudioSeekChecks times kAudioSeekCheckPauseMs apart.
inline constexpr double kAudioSeekReachedMs = 120.0;
inline constexpr int kAudioSeekChecks = 24;
inline constexpr int kAudioSeekCheckPauseMs = 25;
// Volumes (0 to 100) closer than this to the one last set are not sent again.
inline constexpr double kAudioVolumeStep = 0.5;

// The timeline's audio clips heard beside the workspace player: one AudioClipPlayer per clip
// under the playhead, opened at its source position, its volume from the clip, its track and the
// master volume, playing and paused with the preview and re-seeked when it drifts.
//
// Passes never overlap: a sync while one runs only replaces the one pending request (keeping a
// forced seek it replaces) and returns at once. Each request holds the timeline and assets as they
// were when it was made (immutable shared records), so a project replaced while a pass waits is
// never read. A clip whose player fails (its file deleted) loses its player and the pass goes on
// with the next; the pass then fails with its first error, reported once per source path until
// that path plays again. Steady playback sends no player commands. The 800 ms settle, the seek
// checks and the hold-off run on the injected clock and delay. UI thread only.
class TimelineAudioPlayers : public QObject, public TimelineAudioPreview {
    Q_OBJECT

public:
    struct Services {
        AudioClipPlayerFactory makePlayer;
        // A monotonic clock in ms; empty: the steady clock.
        std::function<int64_t()> nowMs;
        // A pause that ends when the future finishes; empty: a real timer.
        std::function<QFuture<void>(int delayMs)> delay;
        // Where a failing clip is reported (once per source path); empty: qWarning.
        std::function<void(const std::string& text)> report;
    };

    explicit TimelineAudioPlayers(Services services, QObject* parent = nullptr);
    ~TimelineAudioPlayers() override;

    QFuture<void> sync(const Timeline::Ptr& timeline, const AudioAssetList& assets, double positionMs, bool playing,
                       bool force) override;
    void setMasterVolume(double volume) override;
    void setMuted(bool muted) override;
    void holdOffResyncs(int durationMs) override;
    void dispose() override;

    // Removes every player (paused first when playing).
    QFuture<void> stopAll();

    bool muted() const { return muted_; }
    double masterVolume() const { return masterVolume_; }
    bool syncing() const { return syncing_; }
    // The clips that have players, in the order they were made.
    std::vector<std::string> playerClipIds() const;

private:
    struct ClipPlayer {
        std::string clipId;
        std::unique_ptr<AudioClipPlayer> player;
        std::string sourcePath;
        bool playing = false;
        double volume = -1.0;
        std::optional<int64_t> lastSeekAtMs;
    };
    using ClipPlayerPtr = std::shared_ptr<ClipPlayer>;

    struct SyncRequest {
        Timeline::Ptr timeline;
        AudioAssetList assets;
        double positionMs = 0.0;
        bool playing = false;
        bool force = false;
    };

    // A seek being waited for: the player, its target and the checks left.
    struct SeekWait {
        ClipPlayerPtr record;
        double targetMs = 0.0;
        int checksLeft = 0;
    };

    struct Pass {
        SyncRequest request;
        uint64_t generation = 0;
        std::vector<AudibleClip> clips;
        bool prepared = false;
        std::size_t next = 0;
        std::optional<SeekWait> wait;
        std::exception_ptr firstError;
    };

    int64_t now() const;
    QFuture<void> pause(int delayMs);
    // Runs passes until one waits (a continuation resumes it) or none is left.
    void drive();
    // False while the pass waits for a seek.
    bool advance(Pass& pass);
    void prepare(Pass& pass);
    // One audible clip up to its seek; true when the seek must be waited for.
    bool seekClip(Pass& pass, const AudibleClip& clip);
    void followPlaying(Pass& pass, ClipPlayer& record);
    bool seekReached(const SeekWait& wait) const;
    // Removes the clip's player; the first failure of a source path becomes the pass's error, if it
    // has none yet, and is reported. Later ones of that path are not, until it plays again.
    void clipFailed(Pass& pass, const std::string& clipId, const std::string& sourcePath,
                    const std::exception_ptr& error);
    void endLoop();

    ClipPlayerPtr findPlayer(const std::string& clipId) const;
    void removePlayer(const ClipPlayerPtr& record);
    bool driftCheck(const ClipPlayer& record, double targetMs) const;

    Services services_;
    std::vector<ClipPlayerPtr> players_;
    bool muted_ = false;
    double masterVolume_ = 1.0;
    bool syncing_ = false;
    std::optional<SyncRequest> pending_;
    std::optional<Pass> current_;
    std::shared_ptr<QPromise<void>> loopPromise_;
    std::exception_ptr loopError_;
    // Raised by stopAll: a pass that waited across it ends without touching a player.
    uint64_t generation_ = 0;
    // Raised by every wait, so only the newest wait's end resumes a pass.
    uint64_t waitToken_ = 0;
    std::optional<int64_t> holdOffUntilMs_;
    std::set<std::string> reportedPaths_;
};

}  // namespace orvelle
