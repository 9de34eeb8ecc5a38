/*
 * Decodes one video track in software, giving its pictures one at a time as tightly packed,
 * limited-range NV12. Open picks the stream, checks size and format, and hands out a reader only
 * when the decoder and buffers exist. ReadInto counts fruitless reads around ReadOnce, which asks
 * the decoder for a picture first and feeds it packets only when it wants more; a picture is then
 * either converted or kept in lastPassed_. Times are measured from originTimestamp_. Once ended_
 * is set, reads return endOfStream until a Seek clears it.
 */
#include "media/video_source_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

#include "media/local_media_input.h"
#include "media/process_cores.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// Streams looked at for the video track; a file claiming more is not a camera recording.
constexpr unsigned kVideoReaderMaxStreams = 32;
// Reads in a row that give nothing (damaged packets, pictures without a time) after which the rest
// of the track counts as unreadable, so a file of garbage cannot keep a worker spinning.
constexpr int kVideoReaderMaxGapRun = 64;

// The unit times are rescaled to: 90000 ticks of a 1/90000 time base become 1000000.
constexpr AVRational kVideoReaderMicroseconds{1, 1000000};

// NV12 is accepted without asking swscale, since Convert can copy such a picture directly. Open
// and both conversion paths share this test, so a format is judged the same before and after
// decoding.
bool ConvertibleToNv12(int format) {
    return format == AV_PIX_FMT_NV12 || sws_isSupportedInput(static_cast<AVPixelFormat>(format)) > 0;
}

// Drops the padding at the end of the decoder's rows. With a stride of 1984 and rows of 1920
// bytes, row 2 is read at offset 3968 and written at 3840. The source offset is signed because
// libav allows a negative stride for pictures stored bottom-up.
void CopyPlane(const uint8_t* from, int fromStride, uint8_t* to, int32_t rowBytes, int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(to + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes),
                    from + static_cast<std::ptrdiff_t>(row) * fromStride, static_cast<std::size_t>(rowBytes));
    }
}

// Full-range pictures: those tagged so, and the "J" formats that are full range by definition.
bool IsFullRangePicture(const AVFrame& frame) {
    // The J formats count as full range whatever their range tag says. For other formats an
    // unspecified range counts as limited.
    switch (frame.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// A converter to limited-range NV12 of `width` x `height`. The ranges are set before the context is
// initialised: an unscaled path chosen at initialisation (planar to NV12 is a plain interleave)
// would ignore a range given afterwards.
SwsContext* MakeNv12Converter(const VideoSourceReader::ConverterKey& key, int32_t width, int32_t height,
                              int flags = SWS_BILINEAR) {
    // The caller owns the returned context and frees it with sws_freeContext; null means it could
    // not be allocated or set up.
    SwsContext* context = sws_alloc_context();
    if (!context) {
        return nullptr;
    }
    av_opt_set_int(context, "srcw", key.width, 0);
    av_opt_set_int(context, "srch", key.height, 0);
    av_opt_set_int(context, "src_format", key.format, 0);
    av_opt_set_int(context, "dstw", width, 0);
    av_opt_set_int(context, "dsth", height, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_NV12, 0);
    av_opt_set_int(context, "sws_flags", flags, 0);
    av_opt_set_int(context, "src_range", key.fullRange ? 1 : 0, 0);
    av_opt_set_int(context, "dst_range", 0, 0);
    // Initialisation reads the options set above, so they must all be in place by now. A context
    // that fails here is freed, never handed out half-built.
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// What a failed open of the container says to the user: the file's own state first, then whether
// its head is a container media comes in (damaged) or not (not a video).
VideoOpenProblem ProblemOfOpenCode(int code, const std::string& path) {
    if (code == AVERROR(ENOENT) || code == AVERROR(ENOTDIR) || code == AVERROR(EACCES)) {
        return VideoOpenProblem::missing;
    }
    if (code == AVERROR(EISDIR) || code == AVERROR(ENODEV)) {
        return VideoOpenProblem::notRegularFile;
    }
    if (code == AVERROR(EINVAL)) {
        return VideoOpenProblem::missing;
    }
    // Only codes that do not already explain the failure get here, so the file's content is looked
    // at last.
    return LooksLikeLocalMedia(path) ? VideoOpenProblem::damaged : VideoOpenProblem::notVideo;
}

}  // namespace

// Fills the result step by step: failure and problem are set ahead of the checks they describe, so
// an early return carries the right reason. The reader is held by a unique_ptr, and its destructor
// releases whatever had been opened by then.
VideoOpenResult VideoSourceReader::Open(const std::string& path, int32_t videoTrack, int32_t maxTextureSide) {
    VideoOpenResult result;
    std::unique_ptr<VideoSourceReader> reader(new VideoSourceReader());
    int openCode = 0;
    reader->format_ = OpenLocalMediaInput(path, &openCode);
    if (!reader->format_) {
        result.errorCode = openCode;
        result.problem = ProblemOfOpenCode(openCode, path);
        return result;
    }
    if (const int found = avformat_find_stream_info(reader->format_, nullptr); found < 0) {
        result.errorCode = found;
        result.problem = VideoOpenProblem::damaged;
        return result;
    }

    AVStream* stream = nullptr;
    // Only the search for the track stops at the limit. The loop still visits every stream,
    // because those beyond it must be set to discard as well.
    const unsigned streams = std::min(reader->format_->nb_streams, kVideoReaderMaxStreams);
    for (unsigned i = 0; i < reader->format_->nb_streams; ++i) {
        AVStream* candidate = reader->format_->streams[i];
        candidate->discard = AVDISCARD_ALL;
        // Cover art is stored as a video stream with one attached picture, so it is left out of
        // the count. With video at stream 0, cover art at 1 and video at 2, track 1 is stream 2.
        if (i < streams && candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            // Compared before the count goes up, so tracks count from 0. Counting goes on after a
            // match, which leaves the total in videoStreams.
            if (result.videoStreams == videoTrack) {
                stream = candidate;
                reader->streamIndex_ = static_cast<int>(i);
            }
            ++result.videoStreams;
        }
    }
    if (!stream) {
        result.failure = VideoOpenFailure::noVideoTrack;
        result.problem = VideoOpenProblem::notVideo;
        return result;
    }
    // Undoes the discard set in the loop for the chosen stream alone, so the demuxer can drop the
    // packets of the others.
    stream->discard = AVDISCARD_DEFAULT;

    // Stays set even when the open succeeds, so success is told by a non-null reader or by problem
    // being none, not by this field.
    result.failure = VideoOpenFailure::nv12Rejected;
    // A GPU limit can only lower the studio's own; zero or a negative value leaves kMaxPictureSide
    // in force.
    const int32_t limit = maxTextureSide > 0 ? std::min(maxTextureSide, kMaxPictureSide) : kMaxPictureSide;
    const AVCodecParameters& parameters = *stream->codecpar;
    if (parameters.width <= 0 || parameters.height <= 0 || parameters.width > limit || parameters.height > limit) {
        result.sizeRefused = true;
        result.problem = parameters.width <= 0 || parameters.height <= 0 ? VideoOpenProblem::damaged
                                                                         : VideoOpenProblem::tooLarge;
        return result;
    }
    result.problem = VideoOpenProblem::noDecoder;
    // A stream may not state its pixel format before decoding. It is let through here, and Convert
    // checks the format of each picture instead.
    if (parameters.format != AV_PIX_FMT_NONE && !ConvertibleToNv12(parameters.format)) {
        return result;
    }
    // Both counts start equal, so a Seek does not rebuild the decoder until another count is asked
    // for.
    reader->decoderThreads_ = reader->wantedDecoderThreads_ = SteadyDecoderThreads();
    reader->codec_ = reader->OpenDecoder(reader->decoderThreads_, result.errorCode);
    if (!reader->codec_) {
        return result;
    }
    reader->width_ = parameters.width;
    reader->height_ = parameters.height;
    reader->frame_ = av_frame_alloc();
    reader->lastPassed_ = av_frame_alloc();
    reader->packet_ = av_packet_alloc();
    if (!reader->frame_ || !reader->lastPassed_ || !reader->packet_) {
        result.errorCode = AVERROR(ENOMEM);
        return result;
    }
    // Without a stated start time the origin stays 0, and the stream's timestamps are used as they
    // are.
    if (stream->start_time != AV_NOPTS_VALUE) {
        reader->originTimestamp_ = stream->start_time;
    }
    result.problem = VideoOpenProblem::none;
    result.reader = std::move(reader);
    return result;
}

int VideoSourceReader::SteadyDecoderThreads() {
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1;
    // 12 cores give 4.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxDecoderThreads);
}

int VideoSourceReader::AvailableDecoderThreads() {
    // A process allowed 24 cores gets 16 threads.
    return std::clamp(ProcessCoreCount(), 1, kMostDecoderThreads);
}

// Leaves codec_ alone, so Seek can try a new decoder while the old one still exists. The caller
// owns the returned context; on failure nothing is left allocated.
AVCodecContext* VideoSourceReader::OpenDecoder(int threads, int& code) const {
    const AVCodecParameters& parameters = *format_->streams[streamIndex_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        code = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        code = AVERROR(ENOMEM);
        return nullptr;
    }
    if (const int copied = avcodec_parameters_to_context(context, &parameters); copied < 0) {
        code = copied;
        avcodec_free_context(&context);
        return nullptr;
    }
    // The thread settings must precede avcodec_open2, which starts the threads. Frame threading
    // holds several pictures back inside the decoder, one reason why ReadOnce has to drain it at
    // the end.
    context->thread_count = threads;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int opened = avcodec_open2(context, codec, nullptr); opened < 0) {
        code = opened;
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

void VideoSourceReader::DecodeWithThreadsFromNextSeek(int threads) {
    // Only notes the wish; the running decoder holds pictures and references that later packets
    // need, so it is not replaced before a Seek.
    wantedDecoderThreads_ = std::clamp(threads, 1, kMostDecoderThreads);
}

// Also runs for a reader whose Open stopped halfway: these libav calls accept pointers that are
// still null.
VideoSourceReader::~VideoSourceReader() {
    sws_freeContext(converter_);
    sws_freeContext(smallConverter_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    av_frame_free(&lastPassed_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool VideoSourceReader::Seek(int64_t sourceUs) {
    // When the seek fails, the reading flags, the passed picture and the decoder's thread count
    // are left unchanged.
    if (!SeekLocalMediaStream(format_, codec_, streamIndex_, sourceUs, originTimestamp_)) {
        return false;
    }
    if (wantedDecoderThreads_ != decoderThreads_) {
        // The seek has emptied the decoder: a new one starts from the same nothing.
        int code = 0;
        // The new decoder is opened before the old one is freed, so a failure leaves a working one
        // in place.
        if (AVCodecContext* decoder = OpenDecoder(wantedDecoderThreads_, code)) {
            avcodec_free_context(&codec_);
            codec_ = decoder;
            decoderThreads_ = wantedDecoderThreads_;
        } else {
            // Gives up the wish, so later seeks do not repeat the failing open until another count
            // is requested.
            wantedDecoderThreads_ = decoderThreads_;
        }
    }
    // Reading can start again even after the end of the track. The passed picture belongs to the
    // position before the jump and must not be taken as the last one read after it.
    draining_ = false;
    ended_ = false;
    av_frame_unref(lastPassed_);
    return true;
}

// Converts to stream ticks, looks up the index, and converts back. With a 1/90000 time base and an
// index origin of -3000, 2000000 us is 180000 ticks and is looked up at 177000; a key frame entry
// at 87000 then gives 90000 ticks, or 1000000 us.
int64_t VideoSourceReader::SeekPointUs(int64_t sourceUs) const {
    AVStream* stream = format_->streams[streamIndex_];
    const int64_t timestamp = av_rescale_q(std::max<int64_t>(sourceUs, 0), AVRational{1, 1000000}, stream->time_base);
    // av_rescale_q returns this same value when the result does not fit 64 bits, so a time too
    // large to express has no seek point.
    if (timestamp == AV_NOPTS_VALUE) {
        return -1;
    }
    const int64_t origin = IndexOrigin();
    // Without AVSEEK_FLAG_ANY the lookup considers key frames only, and the backward flag takes
    // the one at or before the time.
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(stream, SaturatedAdd(timestamp, origin), AVSEEK_FLAG_BACKWARD);
    if (entry == nullptr || entry->timestamp == AV_NOPTS_VALUE) {
        return -1;
    }
    return std::max<int64_t>(
        av_rescale_q(SaturatedSub(entry->timestamp, origin), stream->time_base, AVRational{1, 1000000}), 0);
}

int64_t VideoSourceReader::IndexOrigin() const {
    // The index times packets in decoding order: with reordered pictures a key frame's entry lies
    // the reorder delay before its picture, the same delay for every one, so its times count from
    // the first entry, the first picture's.
    AVStream* stream = format_->streams[streamIndex_];
    const AVIndexEntry* first =
        avformat_index_get_entries_count(stream) > 0 ? avformat_index_get_entry(stream, 0) : nullptr;
    // An empty index, or a first entry without a time, falls back to the stream's start time.
    return first != nullptr && first->timestamp != AV_NOPTS_VALUE ? first->timestamp : originTimestamp_;
}

// Uses the same origin and rounding as SeekPointUs, so the two give matching times for the same
// entry. An empty index gives an empty list.
std::vector<int64_t> VideoSourceReader::SeekPointsUs() const {
    AVStream* stream = format_->streams[streamIndex_];
    std::vector<int64_t> points;
    const int count = avformat_index_get_entries_count(stream);
    const int64_t origin = IndexOrigin();
    for (int at = 0; at < count; ++at) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, at);
        if (entry == nullptr || entry->timestamp == AV_NOPTS_VALUE || (entry->flags & AVINDEX_KEYFRAME) == 0) {
            continue;
        }
        // An entry timed before the origin would come out negative and is counted as 0.
        points.push_back(std::max<int64_t>(
            av_rescale_q(SaturatedSub(entry->timestamp, origin), stream->time_base, AVRational{1, 1000000}),
            0));
    }
    // Sorting comes first because unique removes only neighbouring duplicates. Equal times can
    // arise when entries are clamped to 0 or round to the same microsecond.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The track's own duration is preferred, since the container's may cover a longer audio track. The
// container's is already in microseconds and needs no rescaling.
int64_t VideoSourceReader::DurationUs() const {
    const AVStream* stream = format_->streams[streamIndex_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, kVideoReaderMicroseconds);
    }
    return format_->duration != AV_NOPTS_VALUE && format_->duration > 0 ? format_->duration : -1;
}

// The output has the track's size even when a picture's own size differs; such a picture is
// scaled. A false return may leave `picture` resized, with stale or partial content.
bool VideoSourceReader::Convert(const AVFrame& frame, Nv12Picture& picture) {
    // The size is set first because chromaWidth and chromaHeight are computed from it. A 1919 x
    // 1079 picture gets 1919-byte luma rows and 540 chroma rows of 1920 bytes.
    picture.width = width_;
    picture.height = height_;
    const int32_t chromaRow = 2 * picture.chromaWidth();
    picture.luma.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    picture.chroma.resize(static_cast<std::size_t>(chromaRow) * static_cast<std::size_t>(picture.chromaHeight()));
    const bool fullRange = IsFullRangePicture(frame);
    // Only a picture that already has the promised layout, range and size is copied. Full-range
    // NV12 goes through the converter to have its values brought into limited range.
    if (frame.format == AV_PIX_FMT_NV12 && !fullRange && frame.width == width_ && frame.height == height_) {
        CopyPlane(frame.data[0], frame.linesize[0], picture.luma.data(), width_, height_);
        CopyPlane(frame.data[1], frame.linesize[1], picture.chroma.data(), chromaRow, picture.chromaHeight());
        return true;
    }
    if (frame.width <= 0 || frame.height <= 0 || !ConvertibleToNv12(frame.format)) {
        return false;
    }
    const ConverterKey key{frame.width, frame.height, frame.format, fullRange};
    // The converter is kept from picture to picture and rebuilt when the source's size, format or
    // range changes. After a failed build it is null, so the next picture tries again.
    if (!converter_ || converterKey_ != key) {
        sws_freeContext(converter_);
        converter_ = MakeNv12Converter(key, width_, height_);
        converterKey_ = key;
    }
    if (!converter_) {
        return false;
    }
    uint8_t* planes[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int strides[4] = {width_, chromaRow, 0, 0};
    return sws_scale(converter_, frame.data, frame.linesize, 0, frame.height, planes, strides) > 0;
}

bool VideoSourceReader::TakeLastPassed(Nv12Picture& picture) {
    // An empty frame has no buffer in buf[0], which is how a missing passed picture is recognised.
    const bool converted = lastPassed_->buf[0] != nullptr && Convert(*lastPassed_, picture);
    // Released whether or not the conversion worked, so a second call returns false.
    av_frame_unref(lastPassed_);
    if (converted) {
        picture.ptsUs = lastPassedPtsUs_;
    }
    return converted;
}

bool VideoSourceReader::ScaleLastPassed(int32_t width, int32_t height, Nv12Picture& picture) {
    const AVFrame& frame = *lastPassed_;
    // Checked before anything is allocated, as the size comes from the caller. These early
    // refusals leave `picture` untouched.
    if (frame.buf[0] == nullptr || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        frame.width <= 0 || frame.height <= 0 || !ConvertibleToNv12(frame.format)) {
        return false;
    }
    const ConverterKey key{frame.width, frame.height, frame.format, IsFullRangePicture(frame)};
    // The key describes only the source, so the output size is compared separately: asking for
    // another size rebuilds the converter.
    if (!smallConverter_ || smallConverterKey_ != key || smallWidth_ != width || smallHeight_ != height) {
        sws_freeContext(smallConverter_);
        // Area averaging: a proper reduction of a picture several times larger, in about half
        // the time of the bilinear filter at these ratios, paid for every picture passed.
        smallConverter_ = MakeNv12Converter(key, width, height, SWS_AREA);
        smallConverterKey_ = key;
        smallWidth_ = width;
        smallHeight_ = height;
    }
    if (!smallConverter_) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    const int32_t chromaRow = 2 * picture.chromaWidth();
    picture.luma.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    picture.chroma.resize(static_cast<std::size_t>(chromaRow) * static_cast<std::size_t>(picture.chromaHeight()));
    uint8_t* planes[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int strides[4] = {width, chromaRow, 0, 0};
    if (sws_scale(smallConverter_, frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) {
        return false;
    }
    picture.ptsUs = lastPassedPtsUs_;
    return true;
}

// Starts from an empty picture on each call, so its buffers are allocated anew; ReadInto avoids
// that.
VideoRead VideoSourceReader::Read() {
    VideoRead read;
    read.kind = ReadInto(read.picture);
    return read;
}

VideoReadKind VideoSourceReader::ReadInto(Nv12Picture& picture) {
    VideoReadKind kind = ReadOnce(picture);
    // Any other outcome, a passed picture included, ends the run of gaps. The 64th gap in a row is
    // still returned as a gap; the 65th becomes `failed`, and later reads give endOfStream.
    if (kind != VideoReadKind::gap) {
        gapRun_ = 0;
    } else if (++gapRun_ > kVideoReaderMaxGapRun) {
        ended_ = true;
        kind = VideoReadKind::failed;
    }
    return kind;
}

// Feeds packets until one outcome can be reported. One packet may yield no picture or several, so
// the decoder is emptied before another packet is read.
VideoReadKind VideoSourceReader::ReadOnce(Nv12Picture& picture) {
    // Damaged reads from the container are counted within one call, apart from gapRun_: the 65th
    // leaves the loop and ends the track.
    for (int demuxGaps = 0; !ended_ && demuxGaps <= kVideoReaderMaxGapRun;) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            const int64_t timestamp = frame_->best_effort_timestamp;
            if (timestamp == AV_NOPTS_VALUE) {
                // A picture without a time has no place in the queue.
                av_frame_unref(frame_);
                return VideoReadKind::gap;
            }
            // With an origin of 3000 and a 1/90000 time base, timestamp 93000 becomes 1000000 us.
            const int64_t ptsUs = av_rescale_q(SaturatedSub(timestamp, originTimestamp_),
                                               format_->streams[streamIndex_]->time_base, kVideoReaderMicroseconds);
            // The newest picture passed over is kept (a reference, no copy) until the next one:
            // a stream that ends on the way gives it whole after all.
            av_frame_unref(lastPassed_);
            if (passPicturesBeforeUs_ >= 0 && ptsUs < passPicturesBeforeUs_) {
                // Moving needs an empty destination, hence the unref just above. It leaves frame_
                // blank for the next receive.
                av_frame_move_ref(lastPassed_, frame_);
                lastPassedPtsUs_ = ptsUs;
                picture.ptsUs = ptsUs;
                return VideoReadKind::passed;
            }
            const bool converted = Convert(*frame_, picture);
            av_frame_unref(frame_);
            if (!converted) {
                // One that cannot be converted (its format changed mid-stream) is skipped like a
                // damaged packet.
                return VideoReadKind::gap;
            }
            picture.ptsUs = ptsUs;
            return VideoReadKind::picture;
        }
        // While draining, a decoder that asks for more input has nothing left to give. Without
        // this check the loop would keep reading past the end of the file.
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining_)) {
            break;
        }
        if (received != AVERROR(EAGAIN)) {
            // Damaged data costs one read and decoding goes on; any other decoder error ends the
            // track.
            if (received == AVERROR_INVALIDDATA) {
                return VideoReadKind::gap;
            }
            ended_ = true;
            return VideoReadKind::failed;
        }
        const int demuxed = av_read_frame(format_, packet_);
        if (demuxed == AVERROR_INVALIDDATA) {
            ++demuxGaps;
            continue;
        }
        if (demuxed < 0) {
            // The end of the file, or a read error: what the decoder still holds comes out first.
            draining_ = true;
            // A null packet tells the decoder that no more input comes, so it releases the
            // pictures it was holding back for reordering or threading.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        int sent = 0;
        if (packet_->stream_index == streamIndex_) {
            // A packet without a time is decoded in full, as it cannot be shown to lie before the
            // target.
            const bool skips = skipUnreferencedBeforeUs_ >= 0 && packet_->pts != AV_NOPTS_VALUE &&
                               av_rescale_q(SaturatedSub(packet_->pts, originTimestamp_),
                                            format_->streams[streamIndex_]->time_base,
                                            kVideoReaderMicroseconds) < skipUnreferencedBeforeUs_;
            // Set again for each packet, so full decoding returns with the first one at or after
            // the target.
            codec_->skip_frame = skips ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            sent = avcodec_send_packet(codec_, packet_);
        }
        // The decoder keeps its own reference to what it needs. Packets of other streams are
        // released here too, with `sent` still 0.
        av_packet_unref(packet_);
        if (sent == AVERROR_INVALIDDATA) {
            // One damaged packet of a cut-off recording: the pictures after it still decode.
            return VideoReadKind::gap;
        }
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            ended_ = true;
            return VideoReadKind::failed;
        }
    }
    // Remembered so that later reads return at once without touching the decoder or the file.
    ended_ = true;
    return VideoReadKind::endOfStream;
}

}  // namespace orvelle::runner
