#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvelle {

// A clip player could not do what it was asked; what() names the file or the step.
class AudioClipPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One timeline audio clip's own player, sound only. The timeline audio preview makes one per
// audible clip and awaits each call in turn; destroying it stops and releases the player. Calls
// throw AudioClipPlayerError when the player refuses them. UI thread only.
class AudioClipPlayer {
public:
    virtual ~AudioClipPlayer() = default;

    // Opens `path` at `startMs` without starting playback; no picture is decoded.
    virtual void open(const QString& path, double startMs) = 0;
    // 0 to 100.
    virtual void setVolume(double volume) = 0;
    // To `positionMs` exactly.
    virtual void seek(double positionMs) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The position the player last reported; none before it reports one.
    virtual std::optional<double> positionMs() const = 0;
};

using AudioClipPlayerFactory = std::function<std::unique_ptr<AudioClipPlayer>()>;

}  // namespace orvelle
