/*
 * Passes frames from producers to the UI thread through a pool of pixel buffers for each texture.
 * A producer takes a free buffer with acquireBuffer, draws into it and hands it to publish, which
 * makes it the newest and posts a notice; a reader borrows it with newestFrame. Both receive
 * pointers whose deleters give the slot back, so a buffer is reused only when nobody holds it and
 * it is not the newest. Those deleters and the notices refer to the state weakly, so they may
 * outlive the registrar.
 */
#include "channels/texture_registrar.h"

#include <map>
#include <mutex>
#include <utility>

#include "channels/ui_thread_poster.h"

namespace orvelle::channels {

namespace {

// Opaque black: what a frame shows before its producer has drawn into it.
void fillOpaqueBlack(TexturePixelBuffer& buffer, int width, int height) {
    buffer.width = width;
    buffer.height = height;
    buffer.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    // Four bytes a pixel: a 2 by 1 picture has 8 bytes, and the loop sets bytes 3 and 7.
    for (std::size_t alpha = 3; alpha < buffer.rgba.size(); alpha += 4) {
        buffer.rgba[alpha] = 0xff;
    }
}

// Pictures larger than this are refused: it is far beyond any preview, and the byte count of a
// buffer stays well inside size_t.
constexpr int kMaxTextureSide = 16384;

// `writing` lasts until the producer drops its pointer, not until publish, so a published slot can
// be lent while it is still set. A producer must therefore stop drawing once it has published.
struct TextureSlot {
    std::shared_ptr<TexturePixelBuffer> buffer;
    int lends = 0;         // readers holding it
    bool writing = false;  // a producer holds it
};

struct TextureEntry {
    std::vector<TextureSlot> pool;
    // Points at a buffer the pool owns. Slots are added but not removed while the entry lives, so
    // it stays valid.
    const TexturePixelBuffer* newest = nullptr;
    TextureRegistrar::FrameAvailable listener;
    bool noticePending = false;

    // Searches by buffer address because a growing pool may move its slots, while the buffers stay
    // where they are.
    TextureSlot* slotOf(const TexturePixelBuffer* buffer) {
        for (TextureSlot& slot : pool) {
            if (slot.buffer.get() == buffer) {
                return &slot;
            }
        }
        return nullptr;
    }
};

}  // namespace

struct TextureRegistrar::State {
    std::mutex mutex;  // guards nextId and entries, and every slot, lend and flag inside them
    int64_t nextId = 1;
    std::map<int64_t, TextureEntry> entries;

    // Gives a buffer back from its holder's deleter; nothing once the texture or registrar is gone.
    static void giveBack(const std::weak_ptr<State>& weakState, int64_t textureId, const TexturePixelBuffer* buffer,
                         bool lent) {
        const std::shared_ptr<State> state = weakState.lock();
        if (!state) {
            return;
        }
        // Declared after `state`, so the mutex is unlocked before what may be the last reference
        // destroys it.
        std::lock_guard lock(state->mutex);
        auto found = state->entries.find(textureId);
        if (found == state->entries.end()) {
            return;
        }
        if (TextureSlot* slot = found->second.slotOf(buffer)) {
            if (lent) {
                --slot->lends;
            } else {
                slot->writing = false;
            }
        }
    }
};

TextureRegistrar::TextureRegistrar(UiThreadPoster& poster) : state_(std::make_shared<State>()), poster_(poster) {}

TextureRegistrar::~TextureRegistrar() = default;

int64_t TextureRegistrar::registerTexture() {
    std::lock_guard lock(state_->mutex);
    // Ids are not reused, so a late deleter or notice of a removed texture cannot touch a newer
    // one.
    const int64_t textureId = state_->nextId++;
    state_->entries.emplace(textureId, TextureEntry());
    return textureId;
}

bool TextureRegistrar::unregisterTexture(int64_t textureId) {
    TextureEntry removed;
    {
        std::lock_guard lock(state_->mutex);
        auto found = state_->entries.find(textureId);
        if (found == state_->entries.end()) {
            return false;
        }
        // Buffers still held outside survive through the `owner` in their deleters, and giving
        // them back later finds no entry.
        removed = std::move(found->second);
        state_->entries.erase(found);
    }
    // The listener and the pool are released outside the lock: a listener may own anything.
    return true;
}

bool TextureRegistrar::isRegistered(int64_t textureId) const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.count(textureId) != 0;
}

std::shared_ptr<TexturePixelBuffer> TextureRegistrar::acquireBuffer(int64_t textureId, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
        return nullptr;
    }
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(textureId);
    if (found == state_->entries.end()) {
        return nullptr;
    }
    TextureEntry& entry = found->second;
    TextureSlot* chosen = nullptr;
    for (TextureSlot& slot : entry.pool) {
        // The newest frame is skipped even when nobody holds it, since a reader may ask for it at
        // any moment.
        if (slot.lends > 0 || slot.writing || slot.buffer.get() == entry.newest) {
            continue;
        }
        if (slot.buffer->width == width && slot.buffer->height == height) {
            chosen = &slot;
            break;
        }
        // Remembers the first free buffer of another size as a fallback. Asked for 640 by 480 with
        // a free 320 by 240 ahead of a free 640 by 480, the loop passes the first and takes the
        // second; without the second, the first is resized.
        chosen = chosen ? chosen : &slot;
    }
    if (!chosen) {
        entry.pool.push_back({std::make_shared<TexturePixelBuffer>(), 0, false});
        chosen = &entry.pool.back();
        fillOpaqueBlack(*chosen->buffer, width, height);
    } else if (chosen->buffer->width != width || chosen->buffer->height != height) {
        // Resizing wipes the old picture. A buffer reused at its own size keeps its former one, so
        // the producer has to draw every pixel.
        fillOpaqueBlack(*chosen->buffer, width, height);
    }
    chosen->writing = true;
    // The returned pointer has its own reference count, and its deleter frees nothing itself; this
    // copy keeps the pixels alive after the texture is gone.
    const std::shared_ptr<TexturePixelBuffer> owner = chosen->buffer;
    return std::shared_ptr<TexturePixelBuffer>(
        owner.get(), [weakState = std::weak_ptr<State>(state_), textureId, owner](TexturePixelBuffer* buffer) {
            State::giveBack(weakState, textureId, buffer, false);
        });
}

bool TextureRegistrar::publish(int64_t textureId, const std::shared_ptr<TexturePixelBuffer>& buffer) {
    if (!buffer) {
        return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        auto found = state_->entries.find(textureId);
        if (found == state_->entries.end()) {
            return false;
        }
        TextureEntry& entry = found->second;
        const TextureSlot* slot = entry.slotOf(buffer.get());
        // Accepts only a buffer that came from this texture's pool and is still held by its
        // producer.
        if (!slot || !slot->writing) {
            return false;
        }
        entry.newest = buffer.get();
        // Three frames published before the UI thread gets to run cause one notice, and the
        // listener then finds the third.
        if (entry.noticePending) {
            return true;
        }
        entry.noticePending = true;
    }
    std::weak_ptr<State> weakState = state_;
    // Posted with the mutex released, because the task takes the same mutex.
    const bool posted = poster_.post([weakState, textureId] {
        const std::shared_ptr<State> state = weakState.lock();
        if (!state) {
            return;
        }
        FrameAvailable listener;
        {
            std::lock_guard lock(state->mutex);
            auto found = state->entries.find(textureId);
            if (found == state->entries.end()) {
                return;
            }
            // Cleared before the listener runs, so a frame published during the call gets a notice
            // of its own.
            found->second.noticePending = false;
            listener = found->second.listener;
        }
        // Called on a copy and outside the lock, so the listener may call newestFrame or replace
        // itself without deadlock.
        if (listener) {
            listener();
        }
    });
    if (!posted) {
        // Nobody on the UI thread will read it any more; keep the state honest all the same.
        std::lock_guard lock(state_->mutex);
        auto found = state_->entries.find(textureId);
        if (found != state_->entries.end()) {
            found->second.noticePending = false;
        }
    }
    // True means the frame was stored as the newest, even when no notice could be posted.
    return true;
}

std::shared_ptr<const TexturePixelBuffer> TextureRegistrar::newestFrame(int64_t textureId) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(textureId);
    if (found == state_->entries.end() || !found->second.newest) {
        return nullptr;
    }
    TextureSlot* slot = found->second.slotOf(found->second.newest);
    // Counts readers, as several may hold the same frame; each pointer's deleter takes one off.
    ++slot->lends;
    const std::shared_ptr<TexturePixelBuffer> owner = slot->buffer;
    return std::shared_ptr<const TexturePixelBuffer>(
        owner.get(), [weakState = std::weak_ptr<State>(state_), textureId, owner](const TexturePixelBuffer* buffer) {
            State::giveBack(weakState, textureId, buffer, true);
        });
}

void TextureRegistrar::setFrameAvailableListener(int64_t textureId, FrameAvailable listener) {
    // Declared before the lock, so the old listener is destroyed after the unlock and whatever it
    // owns may call back in here.
    FrameAvailable replaced;
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(textureId);
    if (found != state_->entries.end()) {
        // A notice already pending reads the listener when it runs, and so calls the new one.
        replaced = std::exchange(found->second.listener, std::move(listener));
    }
}

std::size_t TextureRegistrar::bufferCount(int64_t textureId) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->entries.find(textureId);
    // Zero stands both for an unknown texture and for one from which no buffer has been acquired
    // yet.
    return found == state_->entries.end() ? 0 : found->second.pool.size();
}

}  // namespace orvelle::channels
