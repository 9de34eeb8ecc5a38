/*
 * Streams 16-bit samples into a WAV file whose length is unknown until the end. The constructor
 * writes a header with zero sizes, append() adds samples and counts their bytes, and finish() goes
 * back to fill in the sizes from that count. The destructor does not call finish(), so a writer
 * dropped earlier leaves the sizes at zero.
 */
#include "audio/model/wav_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/file_descriptor.h"
#include "core/file_system_error.h"

namespace orvelle {

namespace {

// 16 bytes up to the format chunk's size, 20 for that size and the format fields, 8 for the head
// of the data chunk.
constexpr std::size_t kWavHeaderBytes = 44;

// Lowest byte first: 48000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
void putWavLittleEndian(char* at, uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) {
        at[index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    }
}

}  // namespace

// The limit is capped and its lowest bit cleared, so 1001 becomes 1000 and no sample is split.
WavFileWriter::WavFileWriter(const QString& path, int sampleRate, int channelCount, uint64_t maxDataBytes)
    : file_(std::make_unique<FileDescriptor>(path, O_WRONLY | O_CREAT | O_TRUNC)),
      maxDataBytes_(std::min(maxDataBytes, kWavMaxDataBytes) & ~uint64_t{1}) {
    char header[kWavHeaderBytes];
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt ", 16);
    putWavLittleEndian(header + 16, 16, 4);  // the format chunk's size
    putWavLittleEndian(header + 20, 1, 2);   // PCM
    putWavLittleEndian(header + 22, static_cast<uint32_t>(channelCount), 2);
    putWavLittleEndian(header + 24, static_cast<uint32_t>(sampleRate), 4);
    // Bytes per second: 96000 for 48000 Hz mono.
    putWavLittleEndian(header + 28, static_cast<uint32_t>(sampleRate * channelCount * 2), 4);
    putWavLittleEndian(header + 32, static_cast<uint32_t>(channelCount * 2), 2);
    putWavLittleEndian(header + 34, 16, 2);
    std::memcpy(header + 36, "data\0\0\0\0", 8);
    file_->writeAll(std::string_view(header, kWavHeaderBytes));
}

WavFileWriter::~WavFileWriter() = default;

std::size_t WavFileWriter::append(const int16_t* samples, std::size_t count) {
    // Cannot wrap, since dataBytes_ never passes the limit. With a limit of 1000 and 996 written,
    // two samples fit.
    const uint64_t room = (maxDataBytes_ - dataBytes_) / sizeof(int16_t);
    const std::size_t taken = static_cast<std::size_t>(std::min<uint64_t>(count, room));
    if (taken == 0) {
        return 0;
    }
    // The samples are written as the machine holds them: little-endian on every target we build.
    file_->writeAll(std::string_view(reinterpret_cast<const char*>(samples), taken * sizeof(int16_t)));
    // Counted only after the write returned, so a write that throws adds nothing to the sizes.
    dataBytes_ += taken * sizeof(int16_t);
    return taken;
}

void WavFileWriter::writeSizes() {
    char riffSize[4];
    char dataSize[4];
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 data bytes give 1036.
    putWavLittleEndian(riffSize, static_cast<uint32_t>(36 + dataBytes_), 4);
    putWavLittleEndian(dataSize, static_cast<uint32_t>(dataBytes_), 4);
    for (const auto& [offset, bytes] : {std::pair<off_t, const char*>{4, riffSize}, {40, dataSize}}) {
        ssize_t written;
        do {
            // Writes at a fixed offset without moving the file position; an interrupted call is
            // repeated, and a short write counts as an I/O error.
            written = ::pwrite(file_->handle(), bytes, 4, offset);
        } while (written < 0 && errno == EINTR);
        if (written != 4) {
            throw FileSystemError::fromErrno("Could not complete the recording", file_->path().toStdString(),
                                             written < 0 ? errno : EIO);
        }
    }
}

void WavFileWriter::finish() {
    // The sizes go in before the sync, so that they reach the disk with the samples.
    writeSizes();
    file_->sync();
    file_->close();
}

}  // namespace orvelle
