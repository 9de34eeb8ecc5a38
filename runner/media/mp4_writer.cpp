/*
 * Encodes pictures to H.264 with libx264 and muxes them as MP4 into a temporary file.
 * OpenMp4Writer builds an Encoder holding the libav objects; both write methods then fill its one
 * frame, by plane copy or by BGRA conversion, and pass it to EncodeFrame, which moves finished
 * packets to the muxer. FinalizeMp4Writer drains the encoder, completes the file and only then
 * publishes it. A failing step leaves its text in lastError_ and returns false.
 */
#include "media/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "compositor/preview_failure.h"
#include "media/local_media_input.h"
#include "media/temporary_sibling_file.h"
#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

constexpr int kMp4IoBufferBytes = 1 << 16;

// The muxer writes through these onto the temporary file's descriptor, so libavformat never opens
// a path (or a URL) itself. The mp4 muxer seeks back to complete its boxes.
int WriteMp4Bytes(void* opaque, uint8_t* bytes, int size) {
    const int descriptor = *static_cast<int*>(opaque);
    int left = size;
    // write may take only part of the bytes, so the loop goes on from where it stopped; a signal
    // before any byte was written just repeats the call.
    while (left > 0) {
        const ssize_t written = write(descriptor, bytes, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno and would repeat for ever, so it is reported as an
        // I/O error.
        if (written <= 0) {
            return written < 0 ? AVERROR(errno) : AVERROR(EIO);
        }
        bytes += written;
        left -= static_cast<int>(written);
    }
    return size;
}

int64_t SeekMp4Bytes(void* opaque, int64_t offset, int whence) {
    const int descriptor = *static_cast<int*>(opaque);
    // With AVSEEK_SIZE libav asks for the file's size and expects the position to stay where it
    // is.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return fstat(descriptor, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is libav's own flag and means nothing to lseek, so it is masked off.
    const off_t position = lseek(descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

}  // namespace

// Owns what one output file needs. Members are destroyed after the destructor's body, so the file
// object outlives the I/O context that uses its descriptor.
struct Mp4Writer::Encoder {
    TemporarySiblingFile file;
    int descriptor = -1;  // the file's, for the I/O callbacks
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;  // the one pooled picture every write fills
    AVPacket* packet = nullptr;
    SwsContext* bgraToNv12 = nullptr;
    bool headerWritten = false;

    // Also runs for a half-built encoder: the libav free calls used here accept null. It writes no
    // trailer and publishes nothing. The I/O buffer is freed through io->buffer, since libav may
    // have replaced the one first allocated, and avio_context_free leaves it to the caller.
    ~Encoder() {
        sws_freeContext(bgraToNv12);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_free_context(format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

Mp4Writer::Mp4Writer() = default;

// Defined here because destroying encoder_ needs the complete Encoder type.
Mp4Writer::~Mp4Writer() = default;

int64_t Mp4Writer::AverageBitrate(int32_t width, int32_t height, int32_t fps) {
    // Half a bit per pixel, multiplied in 64 bits because the product can pass the 32-bit range:
    // 1920x1080 at 30 fps gives 31,104,000 bits per second, before the clamp to the class limits.
    const int64_t product = static_cast<int64_t>(width) * static_cast<int64_t>(height) * static_cast<int64_t>(fps) / 2;
    return std::max(kMinBitrate, std::min(kMaxBitrate, product));
}

bool Mp4Writer::isOpen() const {
    return encoder_ != nullptr;
}

const std::string& Mp4Writer::temporaryPath() const {
    // A static string keeps the returned reference valid while no encoder is open.
    static const std::string none;
    return encoder_ ? encoder_->file.temporaryPath() : none;
}

// Returns false so that callers can report and leave in one statement. It does not touch encoder_,
// so a failed write leaves the writer open until Reset, FinalizeMp4Writer or the next open.
bool Mp4Writer::Fail(const char* step, int code) {
    lastError_ = std::string(step) + HResultText(code);
    return false;
}

// Abandons the output: the encoder goes without a trailer and without Publish.
void Mp4Writer::Reset() {
    encoder_.reset();
}

// Everything is built in a local Encoder that moves into encoder_ only after the header is
// written. Any earlier return frees the partial work and leaves the writer closed, as the previous
// encoder was already dropped.
bool Mp4Writer::OpenMp4Writer(const std::string& outputPath, int32_t width, int32_t height, int32_t fps,
                              Mp4WriterFeed feed) {
    width_ = width;
    height_ = height;
    fps_ = fps;
    gpuInput_ = feed == Mp4WriterFeed::nv12Frames;
    encoder_.reset();
    QuietLibavMessages();
    auto encoder = std::make_unique<Encoder>();
    if (width <= 0 || height <= 0 || fps <= 0) {
        return Fail("Could not create writer attributes: ", AVERROR(EINVAL));
    }

    // Create reports a positive errno value, which AVERROR turns into libav's negative form.
    if (const int failure = encoder->file.Create(outputPath); failure != 0) {
        return Fail("Could not create MP4 writer: ", AVERROR(failure));
    }
    encoder->descriptor = encoder->file.descriptor();
    // The container is named, never guessed from the path.
    int code = avformat_alloc_output_context2(&encoder->format, nullptr, "mp4", nullptr);
    if (code < 0 || encoder->format == nullptr) {
        return Fail("Could not create MP4 writer: ", code < 0 ? code : AVERROR(ENOMEM));
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMp4IoBufferBytes));
    // The callbacks get the address of the descriptor field. It stays valid when the unique_ptr
    // moves later, because the Encoder itself stays in place on the heap.
    encoder->io = buffer != nullptr ? avio_alloc_context(buffer, kMp4IoBufferBytes, 1, &encoder->descriptor, nullptr,
                                                         WriteMp4Bytes, SeekMp4Bytes)
                                    : nullptr;
    // Without a context nobody has taken the buffer, so it is freed here; av_free accepts null.
    if (encoder->io == nullptr) {
        av_free(buffer);
        return Fail("Could not create MP4 writer: ", AVERROR(ENOMEM));
    }
    encoder->format->pb = encoder->io;
    // Tells libavformat that pb belongs to the caller, who must free it.
    encoder->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (h264 == nullptr) {
        return Fail("Could not create output media type: ", AVERROR_ENCODER_NOT_FOUND);
    }
    encoder->codec = avcodec_alloc_context3(h264);
    if (encoder->codec == nullptr) {
        return Fail("Could not create output media type: ", AVERROR(ENOMEM));
    }
    AVCodecContext& codec = *encoder->codec;
    codec.width = width;
    codec.height = height;
    codec.pix_fmt = AV_PIX_FMT_NV12;
    // One tick is one frame, so a frame index serves directly as its timestamp: at 30 fps, index
    // 45 is 1.5 seconds.
    codec.time_base = AVRational{1, fps};
    codec.framerate = AVRational{fps, 1};
    codec.sample_aspect_ratio = AVRational{1, 1};
    codec.bit_rate = AverageBitrate(width, height, fps);
    codec.thread_count = 0;  // as many as the machine gives this process
    codec.color_range = AVCOL_RANGE_MPEG;
    codec.colorspace = AVCOL_SPC_BT709;
    codec.color_primaries = AVCOL_PRI_BT709;
    codec.color_trc = AVCOL_TRC_BT709;
    // Containers with this flag, MP4 among them, keep the H.264 parameter sets in their header
    // instead of in the packets. The encoder must know before it is opened.
    if ((encoder->format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    av_opt_set(codec.priv_data, "preset", kPreset, 0);

    // 4:2:0 pictures have no odd sides; refused here rather than by the encoder's own log line.
    if (width % 2 != 0 || height % 2 != 0) {
        return Fail("Could not add H.264 stream: ", AVERROR(EINVAL));
    }
    encoder->stream = avformat_new_stream(encoder->format, nullptr);
    if (encoder->stream == nullptr) {
        return Fail("Could not add H.264 stream: ", AVERROR(ENOMEM));
    }
    // The parameters are copied after the open, since opening the encoder produces the extradata
    // that the muxer's header needs.
    if ((code = avcodec_open2(encoder->codec, h264, nullptr)) < 0 ||
        (code = avcodec_parameters_from_context(encoder->stream->codecpar, encoder->codec)) < 0) {
        return Fail("Could not add H.264 stream: ", code);
    }
    // Only a hint: the muxer may choose another time base when the header is written, which is why
    // packets are rescaled later.
    encoder->stream->time_base = codec.time_base;
    encoder->stream->avg_frame_rate = codec.framerate;

    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    if (encoder->frame == nullptr || encoder->packet == nullptr) {
        return Fail("Could not create input media type: ", AVERROR(ENOMEM));
    }
    encoder->frame->format = AV_PIX_FMT_NV12;
    encoder->frame->width = width;
    encoder->frame->height = height;
    encoder->frame->color_range = AVCOL_RANGE_MPEG;
    encoder->frame->colorspace = AVCOL_SPC_BT709;
    encoder->frame->color_primaries = AVCOL_PRI_BT709;
    encoder->frame->color_trc = AVCOL_TRC_BT709;
    // The buffer's size follows from the format, width and height, so these are set first.
    if ((code = av_frame_get_buffer(encoder->frame, 0)) < 0) {
        return Fail("Could not configure RGB input frames: ", code);
    }
    // Full-range RGB to limited-range BT.709, the same conversion the GPU's NV12 pass makes.
    encoder->bgraToNv12 = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_NV12,
                                         SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (encoder->bgraToNv12 == nullptr) {
        return Fail("Could not configure RGB input frames: ", AVERROR(EINVAL));
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 and 0 after the tables select full-range input and limited-range output, so white at
    // 255 becomes luma 235 and black becomes 16. The last three arguments are neutral brightness,
    // contrast and saturation, where 1 << 16 stands for 1.0.
    sws_setColorspaceDetails(encoder->bgraToNv12, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    if ((code = avformat_write_header(encoder->format, nullptr)) < 0) {
        return Fail("Could not start MP4 writer: ", code);
    }
    encoder->headerWritten = true;
    encoder_ = std::move(encoder);
    return true;
}

// Sends the pooled frame, then writes out the packets that are ready. The encoder may hold
// pictures back, so one call can yield no packet or several. EAGAIN means it wants more input and
// is the success exit; any other error, from sending, receiving or muxing, ends the loop and is
// reported under writeStep.
bool Mp4Writer::EncodeFrame(int64_t frameIndex, const char* writeStep) {
    Encoder& encoder = *encoder_;
    // When set, this hook can fail a chosen frame before the encoder sees it, by returning a
    // negative code.
    if (frameFault) {
        if (const int fault = frameFault(frameIndex); fault < 0) {
            return Fail(writeStep, fault);
        }
    }
    encoder.frame->pts = frameIndex;
    int code = avcodec_send_frame(encoder.codec, encoder.frame);
    while (code >= 0) {
        code = avcodec_receive_packet(encoder.codec, encoder.packet);
        if (code == AVERROR(EAGAIN)) {
            return true;
        }
        if (code < 0) {
            break;
        }
        // Converts from encoder ticks to the muxer's: from 1/30 to 1/15360, for instance, tick 2
        // becomes 1024.
        av_packet_rescale_ts(encoder.packet, encoder.codec->time_base, encoder.stream->time_base);
        encoder.packet->stream_index = encoder.stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so it can be reused
        // without an unref.
        code = av_interleaved_write_frame(encoder.format, encoder.packet);
    }
    return Fail(writeStep, code);
}

bool Mp4Writer::WriteTextureFrame(const Nv12Picture& picture, int64_t frameIndex) {
    if (!encoder_ || !gpuInput_) {
        lastError_ = "OpenGL ES NV12 writer is not configured.";
        return false;
    }
    const auto lumaBytes = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    const size_t chromaRow = static_cast<size_t>(picture.chromaWidth()) * 2;
    // The sizes are checked before copying because the loops below read whole planes. At
    // 1920x1080, with 960x540 chroma, that is 2,073,600 luma bytes and 540 rows of 1,920
    // interleaved U and V bytes.
    if (picture.width != width_ || picture.height != height_ || picture.luma.size() < lumaBytes ||
        picture.chroma.size() < chromaRow * static_cast<size_t>(picture.chromaHeight())) {
        return Fail("Could not size OpenGL ES NV12 export frame buffer: ", AVERROR(EINVAL));
    }
    AVFrame& frame = *encoder_->frame;
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own, so that overwriting it cannot change that picture.
    if (const int code = av_frame_make_writable(&frame); code < 0) {
        return Fail("Could not allocate OpenGL ES NV12 export frame: ", code);
    }
    // Rows are copied one by one because libav may pad them, making linesize larger than the
    // picture's width.
    for (int32_t row = 0; row < height_; ++row) {
        std::memcpy(frame.data[0] + static_cast<ptrdiff_t>(row) * frame.linesize[0],
                    picture.luma.data() + static_cast<size_t>(row) * static_cast<size_t>(width_),
                    static_cast<size_t>(width_));
    }
    for (int32_t row = 0; row < picture.chromaHeight(); ++row) {
        std::memcpy(frame.data[1] + static_cast<ptrdiff_t>(row) * frame.linesize[1],
                    picture.chroma.data() + static_cast<size_t>(row) * chromaRow, chromaRow);
    }
    return EncodeFrame(frameIndex, "Could not write OpenGL ES NV12 encoded frame: ");
}

bool Mp4Writer::WriteBgraFrame(const uint8_t* bytes, size_t size, int64_t frameIndex) {
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    if (!encoder_ || bytes == nullptr || size < rowBytes * static_cast<size_t>(height_)) {
        lastError_ = "Rendered frame was empty.";
        return false;
    }
    AVFrame& frame = *encoder_->frame;
    if (const int code = av_frame_make_writable(&frame); code < 0) {
        return Fail("Could not lock writer frame buffer: ", code);
    }
    // The bottom row comes first: start at the top row, the last in memory, and step backwards.
    const uint8_t* source[4] = {bytes + rowBytes * static_cast<size_t>(height_ - 1), nullptr, nullptr, nullptr};
    // A negative stride makes the scaler walk up through memory, which flips the picture upright.
    // For 4x2 pixels, rows are 16 bytes: reading starts at byte 16 and then goes to byte 0.
    const int sourceStride[4] = {-static_cast<int>(rowBytes), 0, 0, 0};
    const int scaled = sws_scale(encoder_->bgraToNv12, source, sourceStride, 0, height_, frame.data, frame.linesize);
    // sws_scale returns the number of rows it produced, so a short count is a failure too.
    if (scaled != height_) {
        return Fail("Could not create writer sample: ", scaled < 0 ? scaled : AVERROR(EINVAL));
    }
    return EncodeFrame(frameIndex, "Could not write encoded frame: ");
}

// With nothing open this succeeds, so a repeated call does no harm. The encoder moves to a local
// first, which closes the writer whether finishing succeeds or fails.
bool Mp4Writer::FinalizeMp4Writer() {
    if (!encoder_) {
        return true;
    }
    const std::unique_ptr<Encoder> encoder = std::move(encoder_);
    // A null frame puts the encoder into draining: it gives up the pictures it held back and then
    // reports AVERROR_EOF, the one code that counts as success below.
    int code = avcodec_send_frame(encoder->codec, nullptr);
    while (code >= 0) {
        code = avcodec_receive_packet(encoder->codec, encoder->packet);
        if (code < 0) {
            break;
        }
        av_packet_rescale_ts(encoder->packet, encoder->codec->time_base, encoder->stream->time_base);
        encoder->packet->stream_index = encoder->stream->index;
        code = av_interleaved_write_frame(encoder->format, encoder->packet);
    }
    if (code != AVERROR_EOF) {
        return Fail("Could not finalize MP4 writer: ", code);
    }
    if ((code = av_write_trailer(encoder->format)) < 0) {
        return Fail("Could not finalize MP4 writer: ", code);
    }
    // Pushes out what the I/O buffer still holds, so that a late write error, such as a full disk,
    // shows in io->error before the file is published.
    avio_flush(encoder->io);
    if (encoder->io->error < 0) {
        return Fail("Could not finalize MP4 writer: ", encoder->io->error);
    }
    // Comes last, so a file whose packets, trailer or flush failed is not published.
    if (const int failure = encoder->file.Publish(); failure != 0) {
        return Fail("Could not finalize MP4 writer: ", AVERROR(failure));
    }
    return true;
}

}  // namespace orvelle::runner
