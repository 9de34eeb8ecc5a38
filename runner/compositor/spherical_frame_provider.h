#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/flat_source_reader_provider.h"
#include "compositor/frame_provider.h"
#include "compositor/host_seconds.h"
#include "compositor/spherical_cpu_draw.h"
#include "compositor/spherical_projection.h"

// The frame provider of a 360 source: one or two lens readers (flat readers of the lens files or
// tracks) and, for each new lens frame or viewport, a 16:9 RGBA picture (1920 x 1080 unless a
// smaller width is set) projected along the viewport on the render thread. The last picture is cached under its lens frame and viewport, so
// a paused or held view costs no GPU work; three output textures are written in turn. On a
// software rasteriser a held view of a dual-lens or equirectangular source is drawn by the CPU
// from the lenses' decoded pictures (spherical_cpu_draw.h).

namespace orvelle::runner {

class SphericalFrameProvider final : public FrameProvider {
public:
    // The back lens: the paired file of a dual-lens source, else the file's second video track
    // when it has one (dual lens and packed EAC); none for an equirectangular source.
    SphericalFrameProvider(const PlanSource& source, std::function<void(std::string_view)> log,
                           HostSecondsSource hostSeconds = HostSeconds);
    ~SphericalFrameProvider() override;

    SphericalFrameProvider(const SphericalFrameProvider&) = delete;
    SphericalFrameProvider& operator=(const SphericalFrameProvider&) = delete;

    const std::string& sourceId() const override { return sourceId_; }
    bool hasFrameFor(int64_t timeUs) override;
    void prime(int64_t targetUs, int64_t windowUs, bool force) override;
    void pump() override;
    void setActive(bool active) override;
    void setPlaying(bool playing) override;
    int64_t trimPool() override;
    bool retireReader() override;
    bool readerOpen() override;
    bool unreadable() override;
    std::optional<ProviderFrame> frameFor(int64_t timeUs) override;
    std::string debugString() override;
    void shutdown() override;
    void releaseTextures() override;

    // The view of the next frameFor; render thread.
    void setViewport(const PlanViewport& viewport);
    // The width the next frameFor draws its 16:9 picture at, within 2..1920 (1920 until set): what
    // the composition shows of it, so a smaller preview projects no pixels it would scale away.
    void setPictureWidth(int32_t width);

    bool hasBackReader() const { return back_ != nullptr; }
    // Pictures drawn by the CPU since construction (tests, benches); render thread.
    int64_t picturesDrawnOnCpu() const { return picturesDrawnOnCpu_; }

private:
    struct OutputTexture {
        uint32_t texture = 0;
        uint64_t serial = 0;
    };

    // The cached output when it lies within half a second of `timeUs`.
    std::optional<ProviderFrame> CachedFrameNearLocked(int64_t timeUs) const;
    std::optional<ProviderFrame> cachedFrameNear(int64_t timeUs);
    // Builds the projection's program once; a failure is logged and tried again next time.
    bool ensureShader();
    // The next of the three output textures of `width` x `height`, made on first use.
    std::optional<OutputTexture> acquireOutputTexture(int32_t width, int32_t height);
    // Projects the lens frames along `viewport` into `outputTexture`; false when it cannot.
    bool renderReframe(const ProviderFrame& front, const std::optional<ProviderFrame>& back,
                       const PlanViewport& viewport, int32_t width, int32_t height, uint32_t outputTexture);
    // The same picture drawn by the CPU when its table is ready; false: draw on GL.
    bool drawOnCpu(const ProviderFrame& front, const std::optional<ProviderFrame>& back,
                   const SphericalUniforms& uniforms, uint32_t outputTexture);
    void Log(const std::string& line) const;

    const std::string sourceId_;
    const SphericalProjection projection_;
    const int64_t frameDurationUs_;
    const std::function<void(std::string_view)> log_;
    const HostSecondsSource hostSeconds_;
    std::unique_ptr<FlatSourceReaderProvider> front_;
    std::unique_ptr<FlatSourceReaderProvider> back_;
    // Render thread only.
    SphericalProgram program_;
    // The program was first built at the first pump: the session's context is current only on its
    // render thread, so a shader that does not build shows in the log from the session's first tick.
    bool shaderTried_ = false;
    // Made at the first pump on a software rasteriser, for a projection it draws.
    std::unique_ptr<SphericalCpuDraw> cpuDraw_;
    int64_t picturesDrawnOnCpu_ = 0;

    std::mutex mutex_;  // guards everything below; never held while a reader is called or drawing
    PlanViewport viewport_;
    std::string cacheKey_;
    std::optional<ProviderFrame> cachedFrame_;
    int32_t pictureWidth_ = kSphericalOutputWidth;
    int32_t pictureHeight_ = kSphericalOutputHeight;
    // The size of the ring's textures; a new picture size makes a new ring.
    int32_t ringWidth_ = 0;
    int32_t ringHeight_ = 0;
    std::vector<OutputTexture> outputRing_;
    std::size_t ringIndex_ = 0;
    double lastPrimeAt_ = 0.0;
};

// The video streams of a file (0 when it cannot be opened).
int32_t countVideoTracks(const std::string& path);

}  // namespace orvelle::runner
