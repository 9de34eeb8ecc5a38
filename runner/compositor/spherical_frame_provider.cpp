/*
 * Produces flat RGBA pictures of a spherical source by reading one or two lens streams and
 * projecting them through the current viewport. Control calls such as prime, pump and setPlaying
 * fan out to a front reader and an optional back reader. frameFor pairs their frames, answers from
 * the cached picture when nothing relevant changed, and otherwise renders into the next texture of
 * a small ring, on the CPU if possible and else with the GL program. The mutex guards the
 * viewport, picture size, ring and cache, and is not held during reader calls or rendering. pump,
 * frameFor and releaseTextures make GL calls and need the context current.
 */
#include "compositor/spherical_frame_provider.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "compositor/flat_provider_rules.h"
#include "media/gpu_frame.h"
#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

constexpr double kSphericalPrimeSpacingSeconds = 0.5;
// How far the cached picture may lie from the requested time, before or after, and still stand in
// for it.
constexpr int64_t kSphericalCacheReachUs = 500'000;
// With a full ring, a returned picture stays untouched while the next two are drawn.
constexpr std::size_t kSphericalOutputRing = 3;

// Picks where the second lens comes from: track 0 of a paired file if one is named, else track 1
// of the same file if it has at least two video tracks. Null means the source is projected from
// the front stream alone. The paired file is tested first, which also avoids opening the main file
// just to count its tracks.
std::unique_ptr<FlatSourceReaderProvider> SphericalBackReader(const PlanSource& source,
                                                              const std::function<void(std::string_view)>& log,
                                                              const HostSecondsSource& hostSeconds) {
    const std::string id = source.sourceId + "#back";
    if (IsInsta360DualFisheye(source) && !source.pairedLensPath.empty()) {
        return std::make_unique<FlatSourceReaderProvider>(id, source.pairedLensPath, 0, source.frameRate, log,
                                                          hostSeconds);
    }
    if ((IsInsta360DualFisheye(source) || IsGoProMaxRaw(source)) && countVideoTracks(source.filePath) >= 2) {
        return std::make_unique<FlatSourceReaderProvider>(id, source.filePath, 1, source.frameRate, log, hostSeconds);
    }
    return nullptr;
}

}  // namespace

int32_t countVideoTracks(const std::string& path) {
    // No file has this many video streams, so the open stops after counting them.
    const VideoOpenResult opened = VideoSourceReader::Open(path, std::numeric_limits<int32_t>::max(), 0);
    // The noVideoTrack failure is the expected outcome here, because the requested index does not
    // exist. Any other result, such as a file that cannot be opened, counts as 0 tracks.
    return opened.failure == VideoOpenFailure::noVideoTrack ? opened.videoStreams : 0;
}

SphericalFrameProvider::SphericalFrameProvider(const PlanSource& source, std::function<void(std::string_view)> log,
                                               HostSecondsSource hostSeconds)
    : sourceId_(source.sourceId),
      projection_(ProjectionOfSource(source)),
      frameDurationUs_(FrameDurationUs(source.frameRate)),
      log_(std::move(log)),
      hostSeconds_(hostSeconds ? std::move(hostSeconds) : HostSecondsSource(HostSeconds)),
      front_(std::make_unique<FlatSourceReaderProvider>(source.sourceId + "#front", source.filePath, 0,
                                                        source.frameRate, log_, hostSeconds_)),
      back_(SphericalBackReader(source, log_, hostSeconds_)) {}

SphericalFrameProvider::~SphericalFrameProvider() {
    shutdown();
}

void SphericalFrameProvider::Log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

// True only when both lenses can serve the time, because frameFor cannot compose a picture from
// one of them if a back reader exists.
bool SphericalFrameProvider::hasFrameFor(int64_t timeUs) {
    return front_->hasFrameFor(timeUs) && (!back_ || back_->hasFrameFor(timeUs));
}

void SphericalFrameProvider::prime(int64_t targetUs, int64_t windowUs, bool force) {
    // After an unforced prime at 10.0 s, one at 10.3 s is dropped and one at 10.5 s passes. Forced
    // primes skip the check and do not move lastPrimeAt_. The lock ends with this block, before
    // the readers are called.
    if (!force) {
        const std::lock_guard lock(mutex_);
        const double now = hostSeconds_();
        if (now - lastPrimeAt_ < kSphericalPrimeSpacingSeconds) {
            return;
        }
        lastPrimeAt_ = now;
    }
    // This provider spaces unforced primes for both lenses.
    front_->prime(targetUs, windowUs, true);
    if (back_) {
        back_->prime(targetUs, windowUs, true);
    }
}

void SphericalFrameProvider::pump() {
    // Runs once, on the first pump rather than in the constructor, because compiling and querying
    // the renderer need a current context. A failed compile is not final: frameFor calls
    // ensureShader again.
    if (!std::exchange(shaderTried_, true)) {
        ensureShader();
        if (SphericalCpuDraw::Draws(projection_) && CurrentContextIsSoftwareRasteriser()) {
            cpuDraw_ = std::make_unique<SphericalCpuDraw>();
            // Requested before the readers are pumped below, so that frames they upload from now
            // on keep the CPU pictures that drawOnCpu needs.
            front_->keepPictures();
            if (back_) {
                back_->keepPictures();
            }
        }
    }
    front_->pump();
    if (back_) {
        back_->pump();
    }
}

void SphericalFrameProvider::setActive(bool active) {
    front_->setActive(active);
    if (back_) {
        back_->setActive(active);
    }
}

void SphericalFrameProvider::setPlaying(bool playing) {
    front_->setPlaying(playing);
    if (back_) {
        back_->setPlaying(playing);
    }
}

int64_t SphericalFrameProvider::trimPool() {
    return front_->trimPool() + (back_ ? back_->trimPool() : 0);
}

// With two lenses the decision is made for the pair. If nothing was retired, the cached picture
// and the prime spacing stay as they are.
bool SphericalFrameProvider::retireReader() {
    const bool retired = back_ ? retireBothReaders(*front_, *back_) : front_->retireReader();
    if (!retired) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    cachedFrame_.reset();
    cacheKey_.clear();
    // Puts the last prime in the past, so the first unforced prime after a retirement is not held
    // back by the spacing.
    lastPrimeAt_ = -1.0;
    return true;
}

bool SphericalFrameProvider::readerOpen() {
    return front_->readerOpen() || (back_ && back_->readerOpen());
}

// The picture needs both lenses: either one that cannot be opened leaves nothing to project.
bool SphericalFrameProvider::unreadable() {
    return front_->unreadable() || (back_ && back_->unreadable());
}

// The cache need not be cleared: the viewport is part of the cache key, so the next frameFor sees
// a mismatch and renders again.
void SphericalFrameProvider::setViewport(const PlanViewport& viewport) {
    const std::lock_guard lock(mutex_);
    viewport_ = SanitizedViewport(viewport);
}

void SphericalFrameProvider::setPictureWidth(int32_t width) {
    // The lower limit of 2 also applies to the height below, so zero or negative requests still
    // give a drawable size.
    const int32_t clamped = std::clamp(width, 2, kSphericalOutputWidth);
    const std::lock_guard lock(mutex_);
    pictureWidth_ = clamped;
    // Height follows width at the full output's aspect, rounded to nearest: at 16:9 a width of 640
    // gives 360. The textures change size only when the next picture is rendered.
    pictureHeight_ =
        std::max<int32_t>(2, static_cast<int32_t>(std::lround(static_cast<double>(clamped) * kSphericalOutputHeight /
                                                              kSphericalOutputWidth)));
}

// The caller holds mutex_. The limit is inclusive: a picture at 1200000 us serves requests up to
// 1700000 us, but not 1700001 us.
std::optional<ProviderFrame> SphericalFrameProvider::CachedFrameNearLocked(int64_t timeUs) const {
    if (cachedFrame_ && std::llabs(cachedFrame_->ptsUs - timeUs) <= kSphericalCacheReachUs) {
        return cachedFrame_;
    }
    return std::nullopt;
}

std::optional<ProviderFrame> SphericalFrameProvider::cachedFrameNear(int64_t timeUs) {
    const std::lock_guard lock(mutex_);
    return CachedFrameNearLocked(timeUs);
}

bool SphericalFrameProvider::ensureShader() {
    // Makes the call cheap to repeat: once a program exists, nothing is compiled again.
    if (program_.program != 0) {
        return true;
    }
    std::string compileLog;
    if (!CreateSphericalProgram(projection_, program_, compileLog)) {
        Log("spherical " + sourceId_ + ": shader compile failed" + (compileLog.empty() ? "" : ": " + compileLog));
        return false;
    }
    return true;
}

// Returns the texture to draw into next, or nothing if not even one could be created. It takes
// mutex_ itself, so the caller must not hold it.
std::optional<SphericalFrameProvider::OutputTexture> SphericalFrameProvider::acquireOutputTexture(int32_t width,
                                                                                                  int32_t height) {
    const std::lock_guard lock(mutex_);
    if (width != ringWidth_ || height != ringHeight_) {
        // The cached picture lies in a texture of the old size, deleted with it.
        for (const OutputTexture& output : outputRing_) {
            glDeleteTextures(1, &output.texture);
        }
        outputRing_.clear();
        cachedFrame_.reset();
        cacheKey_.clear();
        ringWidth_ = width;
        ringHeight_ = height;
    }
    // Fills the ring up to three. If a creation fails part way, the ring works with the textures
    // it has, and the next call tries to add the rest.
    while (outputRing_.size() < kSphericalOutputRing) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR || texture == 0) {
            glDeleteTextures(1, &texture);
            if (outputRing_.empty()) {
                return std::nullopt;
            }
            break;
        }
        outputRing_.push_back(OutputTexture{texture, NextTextureSerial()});
    }
    // Stepping on before returning keeps the draw off the texture used last, which may hold the
    // cached picture, provided the ring has more than one. In a ring of three, index 2 wraps to 0;
    // the modulo also brings an old index into range after a rebuild.
    ringIndex_ = (ringIndex_ + 1) % outputRing_.size();
    return outputRing_[ringIndex_];
}

bool SphericalFrameProvider::renderReframe(const ProviderFrame& front, const std::optional<ProviderFrame>& back,
                                           const PlanViewport& viewport, int32_t width, int32_t height,
                                           uint32_t outputTexture) {
    // The bottom row of a packed cubemap is the second track: without it half the sphere is missing.
    if (projection_ == SphericalProjection::packedEac && !back) {
        return false;
    }
    const SphericalUniforms uniforms =
        BuildSphericalUniforms(viewport, back.has_value(), front.width, front.height, width, height);
    // The CPU is tried first; false covers both no CPU drawing and a table that is not ready, and
    // the same uniforms then go to the GL pass.
    if (drawOnCpu(front, back, uniforms, outputTexture)) {
        ++picturesDrawnOnCpu_;
        return true;
    }
    return DispatchSphericalProjection(program_, uniforms, front, back ? &*back : nullptr, outputTexture);
}

bool SphericalFrameProvider::drawOnCpu(const ProviderFrame& front, const std::optional<ProviderFrame>& back,
                                       const SphericalUniforms& uniforms, uint32_t outputTexture) {
    if (!cpuDraw_) {
        return false;
    }
    // A frame uploaded before the pictures were kept has none: it is drawn on GL.
    const std::shared_ptr<const Nv12Picture> frontPicture = front_->pictureOf(front);
    const std::shared_ptr<const Nv12Picture> backPicture = back && back_ ? back_->pictureOf(*back) : nullptr;
    // When a back frame takes part, its picture must be there too; otherwise the whole view goes
    // to GL rather than being drawn from one lens.
    if (!frontPicture || (back && !backPicture)) {
        return false;
    }
    return cpuDraw_->Draw(projection_, uniforms, *frontPicture, backPicture.get(), outputTexture);
}

// Returns a picture for the time, falling back to a cached one nearby at each point where a fresh
// one cannot be made. The steps run from cheap to costly: fetch the lens frames, compare the cache
// key, and only then render. Nothing is returned when the cached picture is missing or more than
// half a second away.
std::optional<ProviderFrame> SphericalFrameProvider::frameFor(int64_t timeUs) {
    const std::optional<ProviderFrame> front = front_->frameFor(timeUs);
    if (!front) {
        return cachedFrameNear(timeUs);
    }
    PlanViewport viewport;
    int32_t width = 0;
    int32_t height = 0;
    {
        // One copy under the lock lets the key, the uniforms and the texture size agree, even if
        // the viewport or width is set from another thread meanwhile.
        const std::lock_guard lock(mutex_);
        viewport = viewport_;
        width = pictureWidth_;
        height = pictureHeight_;
    }
    std::optional<ProviderFrame> back;
    if (back_) {
        back = back_->frameFor(timeUs);
        // With a frame duration of 33333 us, lenses 33333 us apart are still paired, while 40000
        // us apart falls back to the cache.
        if (!back || std::llabs(back->ptsUs - front->ptsUs) > frameDurationUs_) {
            // The two lenses must show the same moment within a frame.
            return cachedFrameNear(timeUs);
        }
    }
    // The width is added because the same moment and view at another size is another picture; the
    // height follows from the width and needs no place of its own.
    std::string key = SphericalCacheKey(front->ptsUs, front->generation, viewport) + '@' + std::to_string(width);
    std::optional<ProviderFrame> cached;
    {
        const std::lock_guard lock(mutex_);
        if (cachedFrame_ && key == cacheKey_) {
            cached = cachedFrame_;
        }
    }
    if (cached) {
        // A cache hit skips Draw, so the view is reported here instead. Uniforms are built from
        // the same inputs as in renderReframe, and the front's sizes replace the back's when there
        // is none, so the request matches the one Draw would make.
        if (cpuDraw_) {
            const ProviderFrame& second = back ? *back : *front;
            cpuDraw_->Held(
                projection_,
                BuildSphericalUniforms(viewport, back.has_value(), front->width, front->height, width, height),
                front->width, front->height, second.width, second.height);
        }
        return cached;
    }
    // Checked before the CPU path as well, so no new picture is drawn by either route without a
    // program.
    if (!ensureShader()) {
        return cachedFrameNear(timeUs);
    }
    // A size change empties the cache in this call, so a render that fails right after it has no
    // picture to fall back on.
    const std::optional<OutputTexture> out = acquireOutputTexture(width, height);
    if (!out || !renderReframe(*front, back, viewport, width, height, out->texture)) {
        Log("spherical " + sourceId_ + ": reframe render failed");
        return cachedFrameNear(timeUs);
    }
    ProviderFrame frame;
    frame.texture = out->texture;
    frame.isRgba = true;
    frame.width = frame.textureWidth = width;
    frame.height = frame.textureHeight = height;
    frame.ptsUs = front->ptsUs;
    frame.generation = front->generation;
    // A new picture in a reused texture is a new picture for whoever keys on it.
    frame.serial = NextTextureSerial();
    // The cache is replaced only after a successful render, with key and frame changed under one
    // lock so that they always describe the same picture.
    const std::lock_guard lock(mutex_);
    cacheKey_ = std::move(key);
    cachedFrame_ = frame;
    return frame;
}

std::string SphericalFrameProvider::debugString() {
    // The readers are asked before the lock is taken; -1 in the output means no cached picture.
    const std::string front = front_->debugString();
    const std::string back = back_ ? back_->debugString() : "none";
    const std::lock_guard lock(mutex_);
    return "front{" + front + "} back{" + back +
           "} cached=" + std::to_string(cachedFrame_ ? cachedFrame_->ptsUs : int64_t{-1});
}

// Stops the readers and forgets the cached picture but deletes no textures of the ring, which is
// left to releaseTextures. The destructor calls it too, so it may run a second time.
void SphericalFrameProvider::shutdown() {
    front_->shutdown();
    if (back_) {
        back_->shutdown();
    }
    const std::lock_guard lock(mutex_);
    cachedFrame_.reset();
}

void SphericalFrameProvider::releaseTextures() {
    front_->releaseTextures();
    if (back_) {
        back_->releaseTextures();
    }
    DeleteSphericalProgram(program_);
    const std::lock_guard lock(mutex_);
    for (const OutputTexture& output : outputRing_) {
        glDeleteTextures(1, &output.texture);
    }
    outputRing_.clear();
    // With the size at zero, the next acquireOutputTexture treats any real size as new and builds
    // the ring afresh.
    ringWidth_ = 0;
    ringHeight_ = 0;
    cachedFrame_.reset();
    cacheKey_.clear();
}

}  // namespace orvelle::runner
