#include "native_preview/lens_reader.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "gpu/egl_device.h"
#include "media/saturating_numbers.h"
#include "media/video_source_reader.h"
#include "native_preview/native_preview_arguments.h"
#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

static_assert(kLensFrameFormatNv12 == AV_PIX_FMT_NV12, "lens frames carry libav's NV12 number");

namespace {

// Reads of one CPU sample that may give nothing (damaged packets) before the read gives up.
constexpr int kLensCpuSampleAttempts = 90;
// A held frame this far ahead of the request is shown instead of reading on.
constexpr double kLensKeepAheadMs = LensReader::kKeepAheadMs;
// A request this far ahead of the position decodes forward; farther ones seek.
constexpr double kLensForwardReadMs = 750.0;
// An exact read decodes on this far when no seek point lies between the position and the target:
// a seek would decode all the way from that earlier seek point. Within the exact read's attempts
// at 60 fps.
constexpr double kLensSeekPointForwardMs = 3000.0;
// An exact read seeks to a key frame between the position and the target only when it lies this
// far after the position: the pictures the decoder holds past the position (those its reordering
// and its frame threads keep) and the key picture itself cost about what the few pictures before
// a nearer one would, and a seek throws them away.
constexpr double kLensSeekPastPositionMs = 100.0;
constexpr int kLensCpuForwardReads = 10;
constexpr int kLensCpuExactReads = 240;
constexpr int kLensGpuPreciseAttempts = 240;
// A precise read may decode this many pictures a millisecond between where it starts and its
// target on top of its attempts (240 fps), so a target deep in a long run between key frames (a
// camera's 10 s) is reached rather than given up.
constexpr double kLensMostPicturesPerMs = 0.24;
// Pictures a precise read decodes on its way to the target beyond its attempts: two minutes at
// 60 fps, past any group of pictures a camera writes, so only a stream that never reaches the
// target ends the read.
constexpr int kLensPreciseMostPassed = 7200;
constexpr int kLensGpuLooseAttempts = 30;
// A loose GPU read keeps the sample of this attempt (0-based) or later even when it is short of
// the target, so a slow stream still shows something.
constexpr int kLensGpuLooseKeepAttempt = 10;
// Pictures this far before a precise read's window are decoded even when nothing is predicted
// from them.
constexpr double kLensSkipMarginMs = 100.0;
// Once the stream's frame period is known, the margin is this many periods: the picture just
// before the window is still decoded, so the period measured at the target stays that of
// neighbours, and the ones before it are left out.
constexpr double kLensSkipMarginPeriods = 1.5;

// The reader's skip of unreferenced pictures for one read, lifted when it ends.
class SkipUnreferenced {
public:
    SkipUnreferenced(VideoSourceReader& reader, double beforeMs) : reader_(reader) {
        reader_.SkipUnreferencedBefore(beforeMs > 0.0 ? static_cast<int64_t>(beforeMs * 1000.0) : -1);
    }
    ~SkipUnreferenced() { reader_.SkipUnreferencedBefore(-1); }
    SkipUnreferenced(const SkipUnreferenced&) = delete;
    SkipUnreferenced& operator=(const SkipUnreferenced&) = delete;

private:
    VideoSourceReader& reader_;
};

// The reader's pass over the pictures before a precise read's window, for one read: they are
// decoded, since the later ones are predicted from them, but never converted or copied, since
// nothing shows them.
class PassPicturesBefore {
public:
    PassPicturesBefore(VideoSourceReader& reader, double beforeMs) : reader_(reader) {
        // A microsecond short of the window, so a picture the read keeps is never passed over.
        reader_.PassPicturesBefore(beforeMs > 0.0 ? static_cast<int64_t>(std::floor(beforeMs * 1000.0)) - 1 : -1);
    }
    ~PassPicturesBefore() { reader_.PassPicturesBefore(-1); }
    PassPicturesBefore(const PassPicturesBefore&) = delete;
    PassPicturesBefore& operator=(const PassPicturesBefore&) = delete;

private:
    VideoSourceReader& reader_;
};

// Pictures a reader keeps for reuse: the frame its owner holds, the one a texture keeps as its
// upload cache, the one being decoded and those a playback decodes ahead, with one to spare. The
// pool grows only while every picture in it is held, so a reader that holds few keeps few.
constexpr size_t kLensPicturePoolSize = 8;

// The read flags of a failed read, as the log lines print them.
constexpr uint32_t kLensReadFlagError = 0x1;
constexpr uint32_t kLensReadFlagEndOfStream = 0x2;

// Numbers in log lines: the default stream notation, up to six significant digits.
std::string LensLogHex(uint32_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

int64_t LensMicrosecondsToHundredNs(int64_t microseconds) {
    if (microseconds > std::numeric_limits<int64_t>::max() / 10) {
        return std::numeric_limits<int64_t>::max();
    }
    if (microseconds < std::numeric_limits<int64_t>::min() / 10) {
        return std::numeric_limits<int64_t>::min();
    }
    return microseconds * 10;
}

}  // namespace

std::shared_ptr<gpu::EglDevice> CreateGpuDevice(const GpuAdapter& adapter, int32_t& result) {
    result = 0;
    if (adapter) {
        std::shared_ptr<gpu::EglDevice> device = adapter(result);
        if (device == nullptr && result == 0) {
            result = static_cast<int32_t>(0x80004005u);
        }
        return device;
    }
    return gpu::EglDevice::Create(result, gpu::EglContextRobustness::resetNotification);
}

struct LensReader::BgrxConverter {
    SwsContext* context = nullptr;
    ~BgrxConverter() { sws_freeContext(context); }
};

LensReader::LensReader(std::shared_ptr<gpu::EglDevice> device, GpuAdapter adapter)
    : sharedDevice_(std::move(device)), adapter_(std::move(adapter)) {}

LensReader::~LensReader() = default;

void LensReader::Close() {
    reader_.reset();
    device_.reset();
    bgrx_.reset();
    picturePool_.clear();
    nextPoolSlot_ = 0;
    streamIndex_ = 0;
    outputWidth_ = outputHeight_ = 0;
    nativeWidth_ = nativeHeight_ = 0;
    currentMs_ = -1.0;
    framePeriodMs_ = 0.0;
    usesGpu_ = false;
    endOfStream_ = false;
}

void LensReader::Fail(std::string stage, int32_t hresult) {
    failure_.stage = std::move(stage);
    failure_.hresult = hresult;
}

bool LensReader::Open(const std::string& path, int32_t streamIndex) {
    Close();
    failure_ = {};
    gpuFailure_ = {};
    if (OpenWithMode(path, streamIndex, true)) {
        return true;
    }
    gpuFailure_ = failure_;
    failure_ = {};
    Close();
    return OpenWithMode(path, streamIndex, false);
}

bool LensReader::OpenWithMode(const std::string& path, int32_t streamIndex, bool useGpu) {
    std::shared_ptr<gpu::EglDevice> device;
    if (useGpu) {
        // The frames are drawn on the device they were read for; without one handed in, the
        // reader needs a device of its own to be in GPU configuration. Without any, it goes on in
        // CPU configuration with the failure kept.
        device = sharedDevice_;
        if (device == nullptr) {
            int32_t code = 0;
            device = CreateGpuDevice(adapter_, code);
            if (device == nullptr) {
                Fail("createDevice", code);
            }
        }
    }
    VideoOpenResult opened = VideoSourceReader::Open(path, streamIndex, 0);
    openProblem_ = opened.problem;
    if (!opened.reader) {
        switch (opened.failure) {
            case VideoOpenFailure::openFailed:
                Fail("openSourceReader", opened.errorCode < 0 ? opened.errorCode : AVERROR_INVALIDDATA);
                break;
            case VideoOpenFailure::noVideoTrack:
                Fail("findVideoStream", 0);
                break;
            case VideoOpenFailure::nv12Rejected:
                if (opened.sizeRefused) {
                    Fail("readFrameSize", AVERROR(EINVAL));
                } else {
                    Fail("setOutputMediaType", opened.errorCode < 0 ? opened.errorCode : AVERROR(ENOSYS));
                }
                break;
        }
        return false;
    }
    reader_ = std::move(opened.reader);
    device_ = std::move(device);
    streamIndex_ = static_cast<uint32_t>(streamIndex);
    outputWidth_ = nativeWidth_ = reader_->width();
    outputHeight_ = nativeHeight_ = reader_->height();
    usesGpu_ = device_ != nullptr;
    endOfStream_ = false;
    currentMs_ = -1.0;
    return true;
}

bool LensReader::Seek(double targetMs) {
    if (!reader_) {
        return false;
    }
    // In 100-ns units, as sample times are counted; a huge or infinite target stops at the limit.
    const int64_t units = SaturatedInt64(std::max(targetMs, 0.0) * 10000.0, 0);
    if (!reader_->Seek(units / 10)) {
        NativePreviewLog("LensReader seek failed targetMs=" + NativePreviewLogNumber(targetMs) + " " +
                         HResultText(AVERROR(EINVAL)));
        return false;
    }
    currentMs_ = -1.0;
    endOfStream_ = false;
    return true;
}

std::shared_ptr<Nv12Picture> LensReader::FreePicture() {
    for (const std::shared_ptr<Nv12Picture>& pooled : picturePool_) {
        if (pooled.use_count() == 1) {
            // Whoever held it last is done with it: their reads come before its reuse.
            std::atomic_thread_fence(std::memory_order_acquire);
            return pooled;
        }
    }
    auto picture = std::make_shared<Nv12Picture>();
    if (picturePool_.size() < kLensPicturePoolSize) {
        picturePool_.push_back(picture);
    } else {
        // Every pooled picture is held elsewhere: the pool lets go of one, which its holders free.
        picturePool_[nextPoolSlot_] = picture;
        nextPoolSlot_ = (nextPoolSlot_ + 1) % kLensPicturePoolSize;
    }
    return picture;
}

LensReader::SampleRead LensReader::ReadSample(Nv12Picture& picture, uint32_t& flags, int32_t& code) {
    switch (const VideoReadKind kind = reader_->ReadInto(picture)) {
        case VideoReadKind::picture:
        case VideoReadKind::passed: {
            ++decodedPictures_;
            const double pictureMs = static_cast<double>(LensMicrosecondsToHundredNs(picture.ptsUs)) / 10000.0;
            if (currentMs_ >= 0.0 && pictureMs > currentMs_) {
                framePeriodMs_ = pictureMs - currentMs_;
            }
            currentMs_ = pictureMs;
            return kind == VideoReadKind::picture ? SampleRead::picture : SampleRead::passed;
        }
        case VideoReadKind::gap:
            return SampleRead::gap;
        case VideoReadKind::endOfStream:
            flags = kLensReadFlagEndOfStream;
            code = 0;
            break;
        case VideoReadKind::failed:
            flags = kLensReadFlagError;
            code = AVERROR(EIO);
            break;
    }
    endOfStream_ = true;
    return SampleRead::ended;
}

bool LensReader::ConvertToBgrx(const Nv12Picture& picture, CpuFrame& frame) {
    if (!bgrx_) {
        bgrx_ = std::make_unique<BgrxConverter>();
    }
    bgrx_->context = sws_getCachedContext(bgrx_->context, picture.width, picture.height, AV_PIX_FMT_NV12, picture.width,
                                          picture.height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
    if (bgrx_->context == nullptr) {
        return false;
    }
    // HD camera footage is BT.709.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(bgrx_->context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    frame.width = picture.width;
    frame.height = picture.height;
    frame.stride = picture.width * 4;
    frame.timestamp100ns = LensMicrosecondsToHundredNs(picture.ptsUs);
    frame.pixels.resize(static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height));
    const uint8_t* planes[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int strides[4] = {picture.width, 2 * picture.chromaWidth(), 0, 0};
    uint8_t* out[4] = {frame.pixels.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {frame.stride, 0, 0, 0};
    return sws_scale(bgrx_->context, planes, strides, 0, picture.height, out, outStrides) > 0;
}

bool LensReader::ReadCpuSample(CpuFrame& frame) {
    if (!reader_ || usesGpu_) {
        return false;
    }
    Nv12Picture picture;
    for (int attempt = 0; attempt < kLensCpuSampleAttempts; ++attempt) {
        uint32_t flags = 0;
        int32_t code = 0;
        const SampleRead read = ReadSample(picture, flags, code);
        if (read == SampleRead::ended) {
            NativePreviewLog("LensReader CPU ReadSample failed flags=0x" + LensLogHex(flags) + " " + HResultText(code));
            return false;
        }
        if (read == SampleRead::picture && ConvertToBgrx(picture, frame)) {
            return !frame.pixels.empty();
        }
    }
    return false;
}

bool LensReader::HeldFrameServes(double target, int64_t heldTimestamp100ns) const {
    if (currentMs_ >= 0.0 && currentMs_ > target && currentMs_ - target < kLensKeepAheadMs) {
        return true;
    }
    // At the end of the stream the held frame is the last there is, but only for targets at or
    // after it: a seek back while playing must read again.
    return endOfStream_ && target >= static_cast<double>(heldTimestamp100ns) / 10000.0;
}

bool LensReader::ReadsForward(double target, bool withinSeekPoint) const {
    if (currentMs_ < 0.0 || target < currentMs_) {
        return false;
    }
    const int64_t seekPointUs = withinSeekPoint ? reader_->SeekPointUs(static_cast<int64_t>(target * 1000.0)) : -1;
    if (seekPointUs < 0) {
        return target - currentMs_ < kLensForwardReadMs;
    }
    return static_cast<double>(seekPointUs) / 1000.0 <= currentMs_ + kLensSeekPastPositionMs &&
           target - currentMs_ < kLensSeekPointForwardMs;
}

void LensReader::DecodeWithThreadsFromNextSeek(int threads) {
    if (reader_) {
        reader_->DecodeWithThreadsFromNextSeek(threads);
    }
}

double LensReader::SeekPointMs(double targetMs) const {
    if (!reader_) {
        return -1.0;
    }
    const double target = std::isnan(targetMs) ? 0.0 : std::clamp(targetMs, 0.0, 1e12);
    const int64_t seekPointUs = reader_->SeekPointUs(static_cast<int64_t>(target * 1000.0));
    return seekPointUs >= 0 ? static_cast<double>(seekPointUs) / 1000.0 : -1.0;
}

double LensReader::DurationMs() const {
    const int64_t durationUs = reader_ ? reader_->DurationUs() : -1;
    return durationUs >= 0 ? static_cast<double>(durationUs) / 1000.0 : -1.0;
}

int LensReader::PreciseAttempts(double target) const {
    // Decoding starts at the position when the read goes on from it, else at the seek point.
    const double startMs = currentMs_ >= 0.0 ? currentMs_ : std::max(SeekPointMs(target), 0.0);
    const double pictures = std::clamp((target - startMs) * kLensMostPicturesPerMs, 0.0, 1e6);
    return kLensGpuPreciseAttempts + static_cast<int>(std::ceil(pictures));
}

bool LensReader::ReadCpuFrameAt(double targetMs, CpuFrame& frame, bool keepIfAhead) {
    if (!reader_) {
        return false;
    }
    const double target = std::isnan(targetMs) ? 0.0 : std::max(targetMs, 0.0);
    if (keepIfAhead && frame.holdsImage() && HeldFrameServes(target, frame.timestamp100ns)) {
        return true;
    }
    bool exact = false;
    if (!ReadsForward(target, false)) {
        if (!Seek(target)) {
            if (keepIfAhead && frame.holdsImage()) {
                endOfStream_ = true;
                return true;
            }
            return false;
        }
        exact = true;
    }
    const int limit = exact ? kLensCpuExactReads : kLensCpuForwardReads;
    CpuFrame scratch;
    for (int read = 1; read <= limit; ++read) {
        if (!ReadCpuSample(scratch)) {
            return frame.holdsImage();
        }
        // The newest picture becomes the frame without copying its bytes; the next read fills the
        // old buffer whole, at the same size.
        std::swap(frame, scratch);
        if (currentMs_ + 1.0 >= target || read == limit) {
            return true;
        }
    }
    return frame.holdsImage();
}

void LensReader::HoldPicture(std::shared_ptr<Nv12Picture> picture, LensGpuFrame& frame) const {
    frame.frameWidth = outputWidth_;
    frame.frameHeight = outputHeight_;
    frame.textureWidth = picture->width;
    frame.textureHeight = picture->height;
    frame.textureFormat = kLensFrameFormatNv12;
    frame.timestamp100ns = LensMicrosecondsToHundredNs(picture->ptsUs);
    frame.subresource = 0;
    frame.texture = std::move(picture);
}

bool LensReader::ReadGpuFrameAt(double targetMs, LensGpuFrame& frame, bool allowSeek, bool keepIfAhead,
                                double toleranceMs, bool exact, double skipUnreferencedBeforeMs) {
    if (!reader_ || !usesGpu_) {
        return false;
    }
    const double target = std::isnan(targetMs) ? 0.0 : std::max(targetMs, 0.0);
    if (keepIfAhead && !frame.empty() && HeldFrameServes(target, frame.timestamp100ns)) {
        return true;
    }
    bool precise = exact;
    if (!ReadsForward(target, exact) && allowSeek) {
        if (!Seek(target)) {
            if (keepIfAhead && !frame.empty()) {
                endOfStream_ = true;
                return true;
            }
            return false;
        }
        precise = true;
    }
    const double tolerance = std::max(std::isnan(toleranceMs) ? 0.0 : toleranceMs, 1.0);
    const int attempts = precise ? PreciseAttempts(target) : kLensGpuLooseAttempts;
    // A precise read shows no picture before the tolerance's window: those no other picture needs
    // are not decoded, up to a margin before the window, so the last pictures read come in a row
    // (the frame period stays that of neighbours).
    const double skipMarginMs = framePeriodMs_ > 0.0
                                    ? std::min(kLensSkipMarginMs, kLensSkipMarginPeriods * framePeriodMs_)
                                    : kLensSkipMarginMs;
    const SkipUnreferenced skip(
        *reader_, precise ? std::max(target - tolerance - skipMarginMs, skipUnreferencedBeforeMs) : -1.0);
    // Nor is a picture before the window converted or put into `frame`: the frame held stays
    // until the one asked for is there.
    const PassPicturesBefore pass(*reader_, precise ? target - tolerance : -1.0);
    int passedOnTheWay = 0;
    for (int attempt = 0; attempt < attempts;) {
        std::shared_ptr<Nv12Picture> picture = FreePicture();
        uint32_t flags = 0;
        int32_t code = 0;
        const double positionMs = currentMs_;
        const SampleRead read = ReadSample(*picture, flags, code);
        if (read == SampleRead::ended) {
            // The stream ended on the way: its last picture is the frame, as if it had been kept.
            if (reader_->TakeLastPassed(*picture)) {
                HoldPicture(std::move(picture), frame);
            }
            if (keepIfAhead && !frame.empty()) {
                return true;
            }
            NativePreviewLog("LensReader GPU ReadSample failed targetMs=" + NativePreviewLogNumber(target) +
                             " flags=0x" + LensLogHex(flags) + " " + HResultText(code));
            return false;
        }
        if (read == SampleRead::passed && passedCopies_ && !(passedCopyHeld_ && passedCopyHeld_(picture->ptsUs))) {
            auto copy = std::make_shared<Nv12Picture>();
            if (reader_->ScaleLastPassed(passedCopyWidth_, passedCopyHeight_, *copy)) {
                passedCopies_(std::move(copy));
            }
        }
        if (read == SampleRead::passed && currentMs_ > positionMs && passedOnTheWay < kLensPreciseMostPassed) {
            // A picture on the way to the target is progress, not a failed attempt: a target late
            // in a long group of pictures is reached however many lie before it.
            ++passedOnTheWay;
            continue;
        }
        ++attempt;
        if (read == SampleRead::gap || read == SampleRead::passed) {
            continue;
        }
        HoldPicture(std::move(picture), frame);
        // `attempt` now counts this one: the loose read keeps its sample from the attempt numbered
        // kLensGpuLooseKeepAttempt (0-based) on.
        if (currentMs_ + tolerance >= target || (!precise && attempt > kLensGpuLooseKeepAttempt)) {
            return true;
        }
    }
    if (!precise) {
        return !frame.empty();
    }
    NativePreviewLog("LensReader exact GPU decode did not reach target targetMs=" + NativePreviewLogNumber(target) +
                     " currentMs=" + NativePreviewLogNumber(currentMs_) + " maxTries=" + std::to_string(attempts));
    return false;
}

void LensReader::CopyPassedPictures(int32_t width, int32_t height, PassedPictureSink sink, PassedPictureHeld held) {
    const bool copies = width > 0 && height > 0 && sink;
    passedCopyWidth_ = copies ? width : 0;
    passedCopyHeight_ = copies ? height : 0;
    passedCopies_ = copies ? std::move(sink) : PassedPictureSink{};
    passedCopyHeld_ = copies ? std::move(held) : PassedPictureHeld{};
}

channels::EncodableMap LensReader::FailureDetails() const {
    channels::EncodableMap details = failure_.ToDetails("native");
    for (auto& [key, value] : gpuFailure_.ToDetails("native_gpu")) {
        details[key] = value;
    }
    return details;
}

std::string SourceLogName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return Utf8ToWide(name);
}

}  // namespace orvelle::runner
