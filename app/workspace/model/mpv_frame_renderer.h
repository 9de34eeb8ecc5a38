#pragma once

#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct mpv_render_context;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

// The workspace player's pictures, drawn on a thread of their own: the engine's software
// renderer converts and scales each frame on the CPU, which on the UI thread held every seek's
// next frame back by a picture's worth of work. The thread fills the registrar's buffers of the
// texture it is aimed at and publishes them; the UI thread only shows what is published.
//
// Threads: `frameMayBeDue` from any thread (the engine's update callback); the rest on the thread
// that owns the player (the UI thread). Once the thread runs, it alone calls the render context,
// until `stop` returns; the owner frees the context only after that. The mutex guards the target,
// the two requests and the stop flag; the thread never holds it while it draws or calls the engine.
class MpvFrameRenderer {
public:
    // Told, on the drawing thread, after the first picture published into a texture.
    using FirstPictureIn = std::function<void(int64_t textureId)>;

    MpvFrameRenderer(mpv_render_context* render, channels::TextureRegistrar& textures, FirstPictureIn firstPictureIn);
    ~MpvFrameRenderer();

    MpvFrameRenderer(const MpvFrameRenderer&) = delete;
    MpvFrameRenderer& operator=(const MpvFrameRenderer&) = delete;

    // Starts the thread; once.
    void start();
    // The engine may have a new frame: the thread asks it and draws one if so.
    void frameMayBeDue();
    // The texture (registered, of `size`) that pictures go to from now on; none stops drawing.
    // A new target is drawn at once from the engine's current frame when it has one.
    void aimAt(std::optional<int64_t> textureId, QSize size);
    // Ends the thread; nothing is drawn afterwards. Idempotent.
    void stop();

private:
    struct Target {
        std::optional<int64_t> textureId;
        QSize size;
    };

    void run();
    // Draws the engine's current frame into the target's next buffer and publishes it.
    bool draw(const Target& target);

    mpv_render_context* const render_;
    channels::TextureRegistrar& textures_;
    const FirstPictureIn firstPictureIn_;

    std::mutex mutex_;  // guards target_, updateDue_, redrawDue_, stopping_
    std::condition_variable wake_;
    Target target_;
    bool updateDue_ = false;
    bool redrawDue_ = false;
    bool stopping_ = false;

    // The drawing thread's own.
    bool engineHasFrame_ = false;
    std::optional<int64_t> announcedTexture_;

    std::thread thread_;
};

}  // namespace orvelle
