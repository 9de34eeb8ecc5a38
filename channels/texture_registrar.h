#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvelle::channels {

class UiThreadPoster;

// One RGBA picture, 8 bits a channel, rows packed (width × 4 bytes a row).
struct TexturePixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The shared-texture stand-in between a producer (the compositor's render thread, the 360 bridge,
// the workspace player) and the preview widget that shows its pictures. Each registered texture
// owns a small pool of pixel buffers, two in the normal case: the producer fills one the widget
// does not hold while the widget reads the newest. A buffer lent to a reader is never written
// again while it is held; when both buffers are lent the producer gets a third. A buffer made new
// (first use, or a size change) starts opaque black, never as undefined memory.
//
// Thread-safe: producers call from any thread; "frame available" reaches the texture's listener
// on the UI thread through the poster, at most one notice pending per texture. Handing out,
// lending and giving back a buffer all happen under the registrar's one mutex (a lent or written
// buffer's holder gives it back from its shared_ptr's deleter), so whoever gets a buffer next sees
// every write and read of its previous holders finished.
class TextureRegistrar {
public:
    using FrameAvailable = std::function<void()>;

    explicit TextureRegistrar(UiThreadPoster& poster);
    ~TextureRegistrar();

    TextureRegistrar(const TextureRegistrar&) = delete;
    TextureRegistrar& operator=(const TextureRegistrar&) = delete;

    // A new texture id, above 0 and never reused in this registrar.
    int64_t registerTexture();
    // Removes the texture and its listener. Buffers still lent stay valid for their holders;
    // later publishes into the id are refused. False for an unknown id.
    bool unregisterTexture(int64_t textureId);
    bool isRegistered(int64_t textureId) const;

    // A buffer of that size for the next frame that no reader holds, no other writer holds and
    // that is not the newest frame; null for an unknown id or a size that is not above 0 (or above
    // 16384). The producer writes it whole, hands it to publish and does not write it afterwards.
    std::shared_ptr<TexturePixelBuffer> acquireBuffer(int64_t textureId, int width, int height);
    // Makes `buffer` (from acquireBuffer of this texture) the newest frame and posts "frame
    // available". False, and nothing changes, for an unknown id or a buffer not of this texture.
    bool publish(int64_t textureId, const std::shared_ptr<TexturePixelBuffer>& buffer);

    // The newest published frame, lent until the holder drops it; null before the first frame
    // and for an unknown id.
    std::shared_ptr<const TexturePixelBuffer> newestFrame(int64_t textureId) const;

    // UI thread. The one listener of a texture, told after publishes (several publishes may give
    // one notice); an empty function removes it. Ignored for an unknown id.
    void setFrameAvailableListener(int64_t textureId, FrameAvailable listener);

    // How many buffers the texture's pool holds (tests and diagnostics).
    std::size_t bufferCount(int64_t textureId) const;

private:
    struct State;

    std::shared_ptr<State> state_;
    UiThreadPoster& poster_;
};

}  // namespace orvelle::channels
