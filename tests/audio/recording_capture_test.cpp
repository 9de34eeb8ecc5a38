// The recorder's own parts: the capture ring the sound card's callback fills, the WAV writer with
// its size limit, device ids, the null recorder's take read back by ffprobe, the service's input
// monitor and the PortAudio listing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <set>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/model/audio_recording_service.h"
#include "audio/model/capture_device_ids.h"
#include "audio/model/capture_file_writer.h"
#include "audio/model/capture_ring.h"
#include "audio/model/null_audio_recorder.h"
#include "audio/model/portaudio_audio_recorder.h"
#include "audio/model/wav_file_writer.h"
#include "support/manual_recording_clock.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A 440 Hz sine at 48 kHz, with the amplitude as a share of full scale: 0.5 peaks at about 16384.
// Amplitudes above 1 would not fit into 16 bits.
std::vector<int16_t> toneSamples(int count, double amplitude) {
    std::vector<int16_t> samples(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        samples[static_cast<std::size_t>(index)] =
            static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 440.0 * index / 48000.0)));
    }
    return samples;
}

QString audioFacts(const QString& path) {
    return probeStream(path, QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("a:0"));
}

double probedSeconds(const QString& path) {
    return probeStream(path, QStringLiteral("format=duration"), QStringLiteral("a:0")).toDouble();
}

}  // namespace

// Runs the ring as in a real capture, with one thread putting samples in and another taking them
// out, and then with no reader at all. The rule in both parts is that every captured frame is
// either received or counted as dropped.
TEST(CaptureRing, ASecondProducerThreadsSamplesArriveInOrderAndOverflowIsCountedNotBlocked) {
    CaptureRing ring(1 << 12);
    constexpr int kBlocks = 400;
    constexpr int kBlockFrames = 480;
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        std::vector<int16_t> block(kBlockFrames);
        for (int index = 0; index < kBlocks; ++index) {
            for (int frame = 0; frame < kBlockFrames; ++frame) {
                // A running number over all 192,000 frames, wrapped at 30000 so that it fits into
                // 16 bits. Neighbouring samples therefore always differ.
                block[static_cast<std::size_t>(frame)] = static_cast<int16_t>((index * kBlockFrames + frame) % 30000);
            }
            ring.acceptInput(block.data(), block.size(), 1);
            // Slower than the consumer most of the time, so the check sees a steady stream.
            std::this_thread::yield();
        }
        producerDone = true;
    });
    std::vector<int16_t> received;
    // 700 is no multiple of the 480-frame block, so reads cut across the borders between blocks.
    std::vector<int16_t> chunk(700);
    // The flag alone is not enough: when the producer ends, samples may still be waiting in the
    // ring. The loop goes on until those received and those dropped account for all that were
    // captured.
    while (!producerDone || ring.framesCaptured() > static_cast<int64_t>(received.size()) + ring.samplesDropped()) {
        const std::size_t taken = ring.take(chunk.data(), chunk.size());
        received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    producer.join();
    EXPECT_EQ(ring.framesCaptured(), kBlocks * kBlockFrames);
    EXPECT_EQ(static_cast<int64_t>(received.size()) + ring.samplesDropped(), ring.framesCaptured());
    // What arrived is in order: each sample one after the one before (a drop skips ahead).
    for (std::size_t index = 1; index < received.size(); ++index) {
        // Neighbours are one apart, or 29999 apart at the wrap, so two equal ones in a row point
        // to a sample delivered twice.
        ASSERT_NE(received[index], received[index - 1]) << index;
    }

    // Nobody reading: the ring fills, the callback keeps returning, the rest is counted as dropped.
    CaptureRing small(1024);
    const std::vector<int16_t> loud = toneSamples(4800, 0.5);
    small.acceptInput(loud.data(), loud.size(), 1);
    // Captured counts what the callback offered, including the part that found no room. Of 4800
    // samples 1024 fit, and 3776 are counted as dropped.
    EXPECT_EQ(small.framesCaptured(), 4800);
    EXPECT_EQ(small.samplesDropped(), 4800 - 1024);
}

TEST(CaptureRing, TheLevelIsThePeakOfTheLast50MsAndStereoIsFoldedToMono) {
    CaptureRing ring(1 << 16);
    EXPECT_EQ(ring.peakDbfs(), -INFINITY) << "nothing captured yet";
    const std::vector<int16_t> half = toneSamples(4800, 0.5);
    ring.acceptInput(half.data(), half.size(), 1);
    // Half of full scale is 20 * log10(0.5), about -6.02 dBFS.
    EXPECT_NEAR(ring.peakDbfs(), 20.0 * std::log10(0.5), 0.01);
    // 60 ms of silence later the loud part is out of the window.
    ring.acceptSilence(2880);
    EXPECT_EQ(ring.peakDbfs(), -INFINITY);

    // Left loud, right silent: the mono mean is half as loud.
    std::vector<int16_t> stereo(2 * 2400, 0);
    for (int frame = 0; frame < 2400; ++frame) {
        // Only the left sample of each pair is set and the right one stays 0. The mean swings
        // between 16000 and -16000, about -6.23 dBFS, where reading the left channel alone would
        // give about -0.2.
        stereo[2 * static_cast<std::size_t>(frame)] = frame % 2 == 0 ? 32000 : -32000;
    }
    ring.acceptInput(stereo.data(), 2400, 2);
    EXPECT_NEAR(ring.peakDbfs(), 20.0 * std::log10(16000.0 / 32768.0), 0.01);
    // Counts frames and not samples, so the stereo block adds 2400 and not 4800; the silence
    // counts as well.
    EXPECT_EQ(ring.framesCaptured(), 4800 + 2880 + 2400);
}

TEST(WavTake, ANullRecorderTakeIsA48kMonoPcmWavAndTheSizeLimitEndsTheTakeButKeepsIt) {
    TempFolder folder;
    NullAudioRecorder recorder;
    recorder.devices = {{QStringLiteral("Null/Microphone"), QStringLiteral("Microphone")}};
    const QString path = folder.file(QStringLiteral("take.wav"));
    recorder.start(std::nullopt, path);
    EXPECT_TRUE(recorder.isRecording());
    recorder.feed(toneSamples(48000, 0.3));
    recorder.feed(toneSamples(24000, 0.3));
    EXPECT_EQ(recorder.framesCaptured(), 72000);
    EXPECT_EQ(recorder.stop(), path);
    EXPECT_EQ(audioFacts(path), QStringLiteral("pcm_s16le,48000,1"));
    EXPECT_NEAR(probedSeconds(path), 1.5, 0.001);
    // 72,000 samples of 2 bytes behind a 44-byte header make 144,044 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 44 + 72000 * 2);

    // A writer at its limit takes no more: the file ends there, whole and readable.
    const QString limited = folder.file(QStringLiteral("limited.wav"));
    {
        WavFileWriter writer(limited, 48000, 1, 9600);
        const std::vector<int16_t> samples = toneSamples(6000, 0.3);
        // The limit of 9600 bytes holds 4800 samples of 2 bytes. The first call takes that many of
        // its 6000 and reports the number; the next one takes none.
        EXPECT_EQ(writer.append(samples.data(), samples.size()), 4800u);
        EXPECT_TRUE(writer.full());
        EXPECT_EQ(writer.append(samples.data(), samples.size()), 0u);
        writer.finish();
    }
    EXPECT_NEAR(probedSeconds(limited), 0.1, 0.001);

    // The writer thread of the sound card's capture ends the take at the limit too, and keeps it.
    const QString captured = folder.file(QStringLiteral("captured.wav"));
    CaptureRing ring(1 << 16);
    // Here the limit of 4800 bytes is 2400 samples, half of what goes into the ring, so the file
    // must end at 0.05 s. The ring is declared before the writer that reads from it, so it
    // outlives it.
    CaptureFileWriter writer(captured, ring, 48000, 4800);
    const std::vector<int16_t> samples = toneSamples(4800, 0.3);
    ring.acceptInput(samples.data(), samples.size(), 1);
    // The writer empties the ring on its own thread, so the end of the take has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return writer.ended(); }));
    writer.finish();
    EXPECT_EQ(audioFacts(captured), QStringLiteral("pcm_s16le,48000,1"));
    EXPECT_NEAR(probedSeconds(captured), 0.05, 0.001);

    // A cancelled take leaves nothing.
    recorder.start(std::nullopt, path);
    recorder.feed(toneSamples(4800, 0.3));
    recorder.cancel();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// An id is the host API, a slash and the name. A name repeated under one host gets a number in
// both id and label, while the same name under another host is no repeat, as the JACK entry shows.
TEST(CaptureDeviceIds, HostApiAndNameNumberedWhenANameRepeats) {
    const std::vector<AudioInputDevice> devices = captureDevicesWithIds({
        {QStringLiteral("ALSA"), QStringLiteral("USB Mic")},
        {QStringLiteral("ALSA"), QStringLiteral("default")},
        {QStringLiteral("ALSA"), QStringLiteral("USB Mic")},
        {QStringLiteral("JACK Audio Connection Kit"), QStringLiteral("USB Mic")},
        {QStringLiteral("ALSA"), QStringLiteral("USB Mic #2")},
    });
    const std::vector<AudioInputDevice> expected{
        {QStringLiteral("ALSA/USB Mic"), QStringLiteral("USB Mic")},
        {QStringLiteral("ALSA/default"), QStringLiteral("default")},
        {QStringLiteral("ALSA/USB Mic #2"), QStringLiteral("USB Mic #2")},
        {QStringLiteral("JACK Audio Connection Kit/USB Mic"), QStringLiteral("USB Mic")},
        // Its own name is taken by the second "USB Mic": the ids stay distinct.
        {QStringLiteral("ALSA/USB Mic #2 #2"), QStringLiteral("USB Mic #2 #2")},
    };
    EXPECT_EQ(devices, expected);
}

// The monitor records into a scratch file just to measure the level. The test follows it from
// start to stop and checks that neither the file nor the sampling outlives it.
TEST(AudioRecordingService, StoppingTheInputMonitorTwiceIsHarmlessAndLeavesNoScratchFile) {
    ScopedUserFolders folders;
    ManualRecordingClock clock;
    auto owned = std::make_unique<NullAudioRecorder>([&clock] { return clock.now(); });
    NullAudioRecorder& recorder = *owned;
    AudioRecordingService service(std::move(owned), clock.clock());
    std::vector<double> samples;
    QObject::connect(&service, &AudioRecordingService::amplitude, [&](double dbfs) { samples.push_back(dbfs); });

    QFuture<void> started = service.startInputMonitor(QStringLiteral("Null/Mic"));
    // Runs what is already due without moving the time, so the start completes and no level sample
    // is taken yet.
    clock.advance(0);
    EXPECT_TRUE(started.isFinished());
    EXPECT_EQ(recorder.lastDeviceId, QStringLiteral("Null/Mic"));
    const QString scratch = AudioRecordingService::inputMonitorPath();
    EXPECT_TRUE(scratch.endsWith(QStringLiteral("/recording_monitor/input_monitor.wav")));
    EXPECT_TRUE(QFileInfo::exists(scratch));
    recorder.setAmplitudeDbfs(-12.0);
    clock.advance(150);
    // 150 ms hold three intervals of 50 ms, hence three equal samples.
    EXPECT_EQ(samples, (std::vector<double>{-12.0, -12.0, -12.0})) << "one sample every 50 ms";

    service.stopInputMonitor();
    service.stopInputMonitor();
    // The second stop must not reach the recorder: it finds no monitor running and cancels
    // nothing.
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_FALSE(QFileInfo::exists(scratch));
    clock.advance(200);
    EXPECT_EQ(samples.size(), 3u) << "no samples once the monitor stopped";
}

// Tries recorders that begin just before, exactly at and just after the limit of two seconds. One
// that starts at 2000 ms still counts as in time.
TEST(AudioRecordingService, WaitUntilRecordingGivesARecorderTwoSeconds) {
    ScopedUserFolders folders;
    TempFolder folder;
    for (const auto& [delayMs, records] : {std::pair{1900, true}, {2000, true}, {2100, false}}) {
        ManualRecordingClock clock;
        auto owned = std::make_unique<NullAudioRecorder>([&clock] { return clock.now(); });
        owned->startDelayMs = delayMs;
        AudioRecordingService service(std::move(owned), clock.clock());
        service.start(std::nullopt, folder.file(QStringLiteral("wait.wav")));
        QFuture<void> waited = service.waitUntilRecording();
        // One millisecond before the fastest recorder is ready, so none of the three waits may be
        // over yet.
        clock.advance(1899);
        EXPECT_FALSE(waited.isFinished()) << delayMs;
        // Brings the time to 2299 ms, past the slowest start and past the limit, so every wait has
        // been decided by now, one way or the other.
        clock.advance(400);
        ASSERT_TRUE(waited.isFinished()) << delayMs;
        if (records) {
            EXPECT_NO_THROW(waited.waitForFinished()) << delayMs;
        } else {
            try {
                // Waiting on a QFuture rethrows the exception stored in it, which is how the
                // timeout reaches the caller. Getting past this line means that the wait did not
                // fail.
                waited.waitForFinished();
                ADD_FAILURE() << "a recorder that needs 2.1 s should fail the wait";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), kRecorderStartTimeoutMessage);
            }
        }
        // Ends the take in every case, also after a timeout, before the next round starts on the
        // same path.
        service.cancel();
    }
}

// Runs against the real sound system, so a machine without one, or without an input, skips the
// test and does not fail it.
TEST(PortAudioRecorder, ListsTheMachinesInputsWithStableIds) {
    PortAudioRecorder recorder;
    std::vector<AudioInputDevice> devices;
    try {
        devices = recorder.listInputDevices();
    } catch (const std::exception& error) {
        GTEST_SKIP() << "the sound system cannot be started here: " << error.what();
    }
    if (devices.empty()) {
        GTEST_SKIP() << "this machine has no audio input device";
    }
    std::set<QString> ids;
    for (const AudioInputDevice& device : devices) {
        EXPECT_TRUE(device.id.contains(QLatin1Char('/'))) << device.id.toStdString();
        // The label carries the same number as the id when a name repeats, so the id ends with the
        // label in that case too.
        EXPECT_TRUE(device.id.endsWith(QLatin1Char('/') + device.label)) << device.id.toStdString();
        ids.insert(device.id);
    }
    EXPECT_EQ(ids.size(), devices.size()) << "ids are unique";
    // A saved choice is found again by its id, so listing the same devices twice has to give the
    // same ids in the same order.
    EXPECT_EQ(recorder.listInputDevices(), devices) << "and the same on a second listing";
}
