/*
 * Decodes the first audio track of a local file into interleaved float blocks at the track's own
 * rate and channel count. Open() builds the whole chain of demuxer, decoder and sample converter,
 * or returns null with a reason. Read() then pulls one block per call, feeding packets until the
 * decoder yields a frame, and Convert() turns that frame into floats. Once Read() has reported the
 * end it keeps doing so until a Seek() succeeds. The calls share one frame, packet and converter
 * without locking, so they must not overlap.
 */
#include "media/audio_file_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include "media/local_media_input.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

constexpr int kAudioDecoderMaxChannels = 64;
constexpr int kAudioDecoderMinRate = 1000;
constexpr int kAudioDecoderMaxRate = 768000;
// Decoder errors in a row after which the rest of the track counts as unreadable.
constexpr int kAudioDecoderMaxErrorRun = 64;

constexpr AVRational kAudioDecoderMicroseconds{1, 1000000};

bool PlausibleAudioTrack(int channels, int rate) {
    return channels >= 1 && channels <= kAudioDecoderMaxChannels && rate >= kAudioDecoderMinRate &&
           rate <= kAudioDecoderMaxRate;
}

}  // namespace

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::Open(const std::string& path, AudioOpenFailure& failure) {
    // The reason is set ahead of the steps it covers, so each early return reports it. It means
    // something only when null is returned: after a success it still holds noAudioTrack.
    failure = AudioOpenFailure::openFailed;
    std::unique_ptr<AudioFileDecoder> decoder(new AudioFileDecoder());
    decoder->format_ = OpenLocalMediaInput(path);
    if (!decoder->format_) {
        return nullptr;
    }

    failure = AudioOpenFailure::noAudioTrack;
    if (avformat_find_stream_info(decoder->format_, nullptr) < 0) {
        return nullptr;
    }
    AVStream* stream = nullptr;
    for (unsigned i = 0; i < decoder->format_->nb_streams; ++i) {
        AVStream* candidate = decoder->format_->streams[i];
        if (!stream && candidate->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = candidate;
            decoder->streamIndex_ = static_cast<int>(i);
        } else {
            // Later audio tracks land here too; discarding lets the demuxer drop packets nobody
            // will decode.
            candidate->discard = AVDISCARD_ALL;
        }
    }
    if (!stream || !PlausibleAudioTrack(stream->codecpar->ch_layout.nb_channels, stream->codecpar->sample_rate)) {
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder->codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder->codec_ || avcodec_parameters_to_context(decoder->codec_, stream->codecpar) < 0) {
        return nullptr;
    }
    // Only a request: a decoder may still deliver another format, which Convert() handles.
    decoder->codec_->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    decoder->codec_->thread_count = 1;
    // Opening the decoder can change the rate or layout taken from the container, so the limits
    // are checked again.
    if (avcodec_open2(decoder->codec_, codec, nullptr) < 0 ||
        !PlausibleAudioTrack(decoder->codec_->ch_layout.nb_channels, decoder->codec_->sample_rate)) {
        return nullptr;
    }
    decoder->sampleRate_ = decoder->codec_->sample_rate;
    decoder->channels_ = decoder->codec_->ch_layout.nb_channels;
    decoder->frame_ = av_frame_alloc();
    decoder->packet_ = av_packet_alloc();
    if (!decoder->frame_ || !decoder->packet_) {
        return nullptr;
    }
    if (decoder->codec_->sample_fmt != AV_SAMPLE_FMT_NONE) {
        // A frame with no samples makes Convert() build the converter and return before touching
        // data, so an unsupported format fails here rather than at the first Read(). The layout is
        // borrowed from codec_ and must not be released through the probe.
        AVFrame probe{};
        probe.format = decoder->codec_->sample_fmt;
        probe.sample_rate = decoder->codec_->sample_rate;
        probe.ch_layout = decoder->codec_->ch_layout;
        std::vector<float> none;
        if (!decoder->Convert(probe, none)) {
            failure = AudioOpenFailure::floatRejected;
            return nullptr;
        }
    }
    // Source time 0 is the start of the file, as the picture counts it.
    if (decoder->format_->start_time != AV_NOPTS_VALUE && decoder->format_->start_time > 0) {
        // Kept in the stream's time base so Read() can subtract it directly: a start of 500000 µs
        // at 1/48000 becomes 24000, and a frame stamped 72000 is then reported at 1000000 µs.
        decoder->originTimestamp_ = av_rescale_q(decoder->format_->start_time, AV_TIME_BASE_Q, stream->time_base);
    }
    return decoder;
}

AudioFileDecoder::~AudioFileDecoder() {
    // These calls accept null members, so a decoder that Open() abandoned half-way is released
    // here as well.
    swr_free(&converter_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool AudioFileDecoder::Convert(const AVFrame& frame, std::vector<float>& samples) {
    // Rate and layout stay the track's own: a block that changes them mid-stream ends the track.
    if (frame.sample_rate != codec_->sample_rate || frame.ch_layout.nb_channels != channels_) {
        return false;
    }
    // The converter is kept between blocks and rebuilt only when the sample format changes.
    if (frame.format != converterInputFormat_) {
        swr_free(&converter_);
        // Marks that no converter exists, so after a failed rebuild the same format is tried again
        // instead of using a null converter.
        converterInputFormat_ = -1;
        AVChannelLayout layout{};
        // An unspecified layout carries only a channel count, so the default layout for that count
        // is used. Input and output share one layout and rate, so only the sample format changes.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
            av_channel_layout_default(&layout, channels_);
        }
        const int made = swr_alloc_set_opts2(&converter_, &layout, AV_SAMPLE_FMT_FLT, frame.sample_rate, &layout,
                                             static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(converter_) < 0) {
            swr_free(&converter_);
            return false;
        }
        converterInputFormat_ = frame.format;
    }
    if (frame.nb_samples <= 0) {
        samples.clear();
        return true;
    }
    samples.resize(static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels_));
    auto* out = reinterpret_cast<uint8_t*>(samples.data());
    const int converted = swr_convert(converter_, &out, frame.nb_samples,
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0) {
        return false;
    }
    // Trims the buffer to the frames actually written, since the converter may return fewer than
    // there was room for.
    samples.resize(static_cast<std::size_t>(converted) * static_cast<std::size_t>(channels_));
    return true;
}

bool AudioFileDecoder::Seek(int64_t sourceUs) {
    if (!SeekLocalMediaStream(format_, codec_, streamIndex_, sourceUs, originTimestamp_)) {
        return false;
    }
    // Lets Read() work again after an earlier end of stream; a failed seek leaves both flags as
    // they were.
    draining_ = false;
    ended_ = false;
    return true;
}

DecodedAudio AudioFileDecoder::Read() {
    DecodedAudio block;
    int errorRun = 0;
    while (!ended_) {
        // Frames are taken before more input is sent, because one packet can yield several.
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            const int64_t timestamp = frame_->best_effort_timestamp;
            if (timestamp != AV_NOPTS_VALUE) {
                block.timeUs = av_rescale_q(SaturatedSub(timestamp, originTimestamp_),
                                            format_->streams[streamIndex_]->time_base, kAudioDecoderMicroseconds);
            }
            const bool converted = Convert(*frame_, block.samples);
            av_frame_unref(frame_);
            if (converted) {
                return block;
            }
            // A frame that cannot be converted ends the track.
            break;
        }
        // EAGAIN only asks for more input and is not counted as an error. While draining no input
        // is left, so any result without a frame is the end. The count starts anew with each
        // Read(): 64 errors are tolerated and the next one ends the track.
        if (received == AVERROR_EOF || draining_ ||
            (received != AVERROR(EAGAIN) && ++errorRun > kAudioDecoderMaxErrorRun)) {
            break;
        }
        if (av_read_frame(format_, packet_) < 0) {
            // The end of the file, or a read error: what the decoder still holds comes out first.
            draining_ = true;
            // A null packet tells the decoder to hand out the frames it still holds.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == streamIndex_) {
            // A packet the decoder refuses (corrupt bytes) is skipped.
            if (avcodec_send_packet(codec_, packet_) < 0) {
                ++errorRun;
            }
        }
        // Released before the error check, so leaving the loop keeps no packet data.
        av_packet_unref(packet_);
        if (errorRun > kAudioDecoderMaxErrorRun) {
            break;
        }
    }
    ended_ = true;
    return DecodedAudio{.endOfStream = true, .samples = {}, .timeUs = std::nullopt};
}

}  // namespace orvelle::runner
