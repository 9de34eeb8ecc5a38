#pragma once

#include <QObject>

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "audio/model/audio_clip_player.h"
#include "core/playback_core.h"

namespace orvelle {

// A clip player on its own libmpv core with no render context and no video track ("vid=no"),
// started when the first file opens (so a clip whose file is gone costs no core). The engine's
// wakeup callback only queues a drain of its events on the UI thread (at most one pending), which
// keeps the reported position ("time-pos") and announces it, the file's length and its end.
// UI thread only.
class MpvAudioClipPlayer final : public QObject, public AudioClipPlayer {
    Q_OBJECT

public:
    // `options` go on top of the engine's defaults and this player's own.
    explicit MpvAudioClipPlayer(const std::map<std::string, std::string>& options = {}, QObject* parent = nullptr);
    ~MpvAudioClipPlayer() override;

    void open(const QString& path, double startMs) override;
    void setVolume(double volume) override;
    void seek(double positionMs) override;
    void play() override;
    void pause() override;
    std::optional<double> positionMs() const override { return positionMs_; }
    // Whether the engine is paused now (true before anything was opened).
    bool paused() const;

signals:
    void positionChanged(double positionMs);
    void durationChanged(double durationMs);
    // The open file played to its end (not replaced, not failed).
    void ended();

private:
    void startCore();
    static void onWakeup(void* player);
    void drainEvents();
    void setProperty(const char* name, const QByteArray& value, const char* step);
    void sendSeek(double positionMs);

    std::map<std::string, std::string> options_;
    PlaybackCore core_;
    std::atomic<bool> drainQueued_{false};
    std::optional<double> positionMs_;
    // Between opening a file and the engine reporting it loaded: the engine refuses seeks then,
    // so the newest one waits and goes once the file has loaded.
    bool loading_ = false;
    std::optional<double> heldSeekMs_;
};

// Makes MpvAudioClipPlayers with `options` (tests pass {"ao", "null"}).
AudioClipPlayerFactory mpvAudioClipPlayerFactory(std::map<std::string, std::string> options = {});

}  // namespace orvelle
