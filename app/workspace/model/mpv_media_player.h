#pragma once

#include <QSize>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/playback_core.h"
#include "workspace/model/media_player.h"

struct mpv_render_context;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

class MpvFrameRenderer;

// How the video output renders: the decoder ("hwdec"), the starting output size, and the two
// flags the output was asked for (kept for diagnostics: the software renderer scales on the CPU).
struct PlayerVideoOutputOptions {
    QString hwdec = QStringLiteral("no");
    QSize size{960, 540};
    double scale = 1.0;
    bool hardwareAcceleration = false;
};

// The workspace player over libmpv. The engine's events reach the UI thread through its wakeup
// callback, which only queues a drain there; the video goes through mpv's software render API
// into a TextureRegistrar entry of the output size, drawn on a thread of its own
// (MpvFrameRenderer) whenever the engine has a new frame. A new output size gets a new texture
// (a new id), which `textureId` names once its first picture is in it, so the picture shown
// until then stays. UI thread only.
class MpvMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    using ReadyHook = std::function<void(MediaPlayer& player)>;

    // Starts a core with the engine's default player configuration plus `options`, then runs
    // `onReady`. Throws PlaybackEngineError when the core cannot start. `textures` outlives it.
    MpvMediaPlayer(channels::TextureRegistrar& textures, const std::map<std::string, std::string>& options,
                   const ReadyHook& onReady, QObject* parent = nullptr);
    ~MpvMediaPlayer() override;

    // Creates the video output; once.
    void attachVideoOutput(const PlayerVideoOutputOptions& options);

    bool setPlayerProperty(const QString& name, const QString& value) override;
    std::optional<QString> playerProperty(const QString& name) override;
    void open(const QStringList& paths, bool paused) override;
    void stop() override;
    void openPlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex, bool play) override;
    void appendToPlaylist(const PlayerPlaylistItem& item) override { loadFile(item, true); }
    bool replacePlaylistItem(int index, const PlayerPlaylistItem& item) override;
    void seek(double positionMs) override;
    void jump(int index) override;
    bool setVideoDecodeEnabled(bool enabled) override;
    void setVolume(double volume) override;
    double volume() override { return volume_; }
    std::optional<double> positionMs() override { return positionMs_; }
    bool runCommand(const QStringList& words) override;
    std::optional<int64_t> textureId() const override { return textureId_; }
    QSize outputSize() const override;
    void setOutputSize(std::optional<QSize> size) override;

private:
    static void onWakeup(void* player);
    static void onRenderUpdate(void* player);
    void drainEvents();
    // Gives the drawing thread a texture of the output size, when it has none of that size.
    void aimRenderer();
    void showFirstPictureIn(int64_t textureId);
    void command(std::initializer_list<const char*> arguments);
    void loadFile(const PlayerPlaylistItem& item, bool append);
    void givePictureBackBeforeAFileOpens();
    void sendSeek(double positionMs);

    channels::TextureRegistrar& textures_;
    PlaybackCore core_;
    mpv_render_context* render_ = nullptr;
    // Made with the render context, before the engine may call back into it; stopped before the
    // context is freed.
    std::unique_ptr<MpvFrameRenderer> renderer_;
    std::atomic<bool> drainQueued_{false};
    std::optional<QSize> requestedSize_;
    QSize nativeSize_;
    // The texture shown, and the one the drawing thread fills (the same once its first picture
    // is in).
    std::optional<int64_t> textureId_;
    QSize textureSize_;
    std::optional<int64_t> aimedTextureId_;
    QSize aimedSize_;
    std::optional<bool> lastPlaying_;
    // Between asking for an item and the engine reporting it loaded; seeks wait meanwhile.
    bool itemLoading_ = false;
    // Asked to leave the picture to a native preview; see setVideoDecodeEnabled.
    bool videoDecodeOff_ = false;
    std::optional<double> heldSeekMs_;
    std::optional<double> positionMs_;
    double volume_ = 100.0;
};

}  // namespace orvelle
