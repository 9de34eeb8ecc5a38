/*
 * Draws mpv's frames in software on a separate thread and publishes them as textures. Callers only
 * set a request flag or a target under the mutex and wake the thread; run takes these, releases
 * the lock, asks the engine and calls draw. Requests of one kind made before the thread wakes
 * merge into one, and only the newest target counts. The first picture published into a newly
 * aimed texture is reported through firstPictureIn_.
 */
#include "workspace/model/mpv_frame_renderer.h"

#include <mpv/render.h>

#include <utility>

#include "channels/texture_registrar.h"

namespace orvelle {

MpvFrameRenderer::MpvFrameRenderer(mpv_render_context* render, channels::TextureRegistrar& textures,
                                   FirstPictureIn firstPictureIn)
    : render_(render), textures_(textures), firstPictureIn_(std::move(firstPictureIn)) {}

MpvFrameRenderer::~MpvFrameRenderer() {
    // Destroying a std::thread that is still joinable ends the program, so the join has to come
    // first.
    stop();
}

void MpvFrameRenderer::start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void MpvFrameRenderer::frameMayBeDue() {
    {
        std::lock_guard lock(mutex_);
        updateDue_ = true;
    }
    wake_.notify_one();
}

void MpvFrameRenderer::aimAt(std::optional<int64_t> textureId, QSize size) {
    {
        std::lock_guard lock(mutex_);
        target_ = Target{textureId, size};
        redrawDue_ = true;
    }
    wake_.notify_one();
}

void MpvFrameRenderer::stop() {
    {
        std::lock_guard lock(mutex_);
        // The flag is never cleared, so a thread started after this would return at once.
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MpvFrameRenderer::run() {
    while (true) {
        std::unique_lock lock(mutex_);
        // The wait tests the flags, not the wake-up itself, so a request made while the thread was
        // drawing is not lost.
        wake_.wait(lock, [this] { return stopping_ || updateDue_ || redrawDue_; });
        if (stopping_) {
            return;
        }
        const bool update = std::exchange(updateDue_, false);
        const bool redraw = std::exchange(redrawDue_, false);
        const Target target = target_;
        lock.unlock();

        // The engine is asked on every notice, even with nowhere to draw: it waits for the ask.
        const bool newFrame = update && (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) != 0;
        // Stays true from the first frame on: a redraw can then repeat the current frame, while
        // before it there is nothing to repeat.
        engineHasFrame_ = engineHasFrame_ || newFrame;
        if (!newFrame && !(redraw && engineHasFrame_)) {
            continue;
        }
        if (draw(target) && target.textureId != announcedTexture_) {
            // Set only after a successful draw, so a texture whose first draw failed is still
            // announced later.
            announcedTexture_ = target.textureId;
            firstPictureIn_(*target.textureId);
        }
    }
}

bool MpvFrameRenderer::draw(const Target& target) {
    const QSize size = target.size;
    if (!target.textureId || size.width() < 1 || size.height() < 1) {
        return false;
    }
    // Null when the texture went meanwhile (a new size): its successor is drawn when aimed at.
    const auto buffer = textures_.acquireBuffer(*target.textureId, size.width(), size.height());
    if (!buffer) {
        return false;
    }
    int surfaceSize[2] = {size.width(), size.height()};
    // Four bytes a pixel without row padding: a width of 1920 gives 7680.
    size_t stride = static_cast<size_t>(size.width()) * 4;
    char format[] = "rgb0";
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_SW_SIZE, surfaceSize}, {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},   {MPV_RENDER_PARAM_SW_POINTER, buffer->rgba.data()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render_, parameters) < 0) {
        return false;
    }
    // The fourth byte of "rgb0" is padding; the texture is RGBA, so make it opaque.
    for (size_t alpha = 3; alpha < buffer->rgba.size(); alpha += 4) {
        buffer->rgba[alpha] = 255;
    }
    return textures_.publish(*target.textureId, buffer);
}

}  // namespace orvelle
