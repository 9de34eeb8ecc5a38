#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvelle {

class FileDescriptor;

// The most sample bytes a WAV file can describe: the RIFF size field (36 + data) is 32 bits.
// Kept even, so the file ends on a whole 16-bit sample: about 12.4 hours of 48 kHz mono.
inline constexpr uint64_t kWavMaxDataBytes = (0xFFFFFFFFull - 36) & ~uint64_t{1};

// Writes one 16-bit PCM WAV file (a plain 44-byte header) as samples arrive. The header's sizes
// are written as zero first and filled in by finish(), so a file cut short by a crash is still
// read by FFmpeg up to its end. Samples past `maxDataBytes` are refused: the take ends there
// and is kept. Errors throw FileSystemError. One thread at a time.
class WavFileWriter {
public:
    // Creates (or truncates) `path` and writes the header.
    WavFileWriter(const QString& path, int sampleRate, int channelCount, uint64_t maxDataBytes = kWavMaxDataBytes);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Appends up to `count` interleaved samples; answers how many were taken (fewer only at the limit).
    std::size_t append(const int16_t* samples, std::size_t count);
    // The limit has been reached: nothing more is taken.
    bool full() const { return dataBytes_ + sizeof(int16_t) > maxDataBytes_; }
    uint64_t dataBytes() const { return dataBytes_; }
    // Fills in the sizes, flushes the file to disk and closes it.
    void finish();

private:
    void writeSizes();

    std::unique_ptr<FileDescriptor> file_;
    uint64_t maxDataBytes_;
    uint64_t dataBytes_ = 0;
};

}  // namespace orvelle
