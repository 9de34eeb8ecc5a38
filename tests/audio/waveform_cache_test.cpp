// The waveform cache: its key and placeholder, the cache file, the bucket rule, and real FFmpeg
// decodes of generated files beside fake decoders that fail or hang.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/model/waveform_cache.h"
#include "audio/model/waveform_cache_file.h"
#include "audio/model/waveform_peak_accumulator.h"
#include "core/stable_hash.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

// Size, mtime, stream index and kind keep their defaults. None of the three arguments but the path
// enters the cache key, so assets made here for one path share a cache file.
AudioAsset waveformAsset(const std::string& id, const std::string& path, int64_t durationMs) {
    AudioAsset asset;
    asset.id = id;
    asset.sourcePath = path;
    asset.durationMs = durationMs;
    return asset;
}

// 16-bit little-endian PCM of `samples`.
std::vector<char> pcmBytes(const std::vector<int16_t>& samples) {
    std::vector<char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through uint16_t keeps the shift free of sign extension: -16384 becomes 0xC000 and
        // is stored as 00 C0.
        const auto value = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

// A failed ASSERT here returns from this helper only, and the calling test runs on.
void writeProgram(const QString& path, const QByteArray& body) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    // Closing flushes the script to disk. It also has to happen before the script is started,
    // because Linux refuses to execute a file that is still open for writing.
    file.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
}

TEST(WaveformCacheKey, IsTheDigestOfTheAssetsIdentityAndChangesWithIt) {
    AudioAsset asset = waveformAsset("asset-1", "/media/tone.wav", 2000);
    asset.fileSizeBytes = 48044;
    asset.fileMtimeMs = 1714557600000;
    // printf '%s' '/media/tone.wav|48044|1714557600000|0|importedFile' | sha256sum
    EXPECT_EQ(waveformCacheKey(asset), "f1c954cb73f91e0b1626be00f35c3804d5b484f0da60dbe0a20fe6fc5824c132");

    struct Change {
        const char* name;
        void (*apply)(AudioAsset&);
        bool changesKey;
    };
    // The last two rows are the ones that must not matter: id and duration stay out of the key, so
    // the same file imported twice finds the same stored peaks.
    const std::vector<Change> changes = {
        {"another file", [](AudioAsset& a) { a.sourcePath = "/media/tone2.wav"; }, true},
        {"a new size", [](AudioAsset& a) { a.fileSizeBytes = 48045; }, true},
        {"touched", [](AudioAsset& a) { a.fileMtimeMs += 1; }, true},
        {"another stream", [](AudioAsset& a) { a.streamIndex = 1; }, true},
        {"another kind", [](AudioAsset& a) { a.kind = AudioAssetKind::recording; }, true},
        {"another id", [](AudioAsset& a) { a.id = "asset-2"; }, false},
        {"another duration", [](AudioAsset& a) { a.durationMs = 1; }, false},
    };
    for (const Change& change : changes) {
        AudioAsset changed = asset;
        change.apply(changed);
        // Comparing the inequality with the flag checks both directions, so a key that ignores a
        // field and a key that takes in too much both fail.
        EXPECT_EQ(waveformCacheKey(changed) != waveformCacheKey(asset), change.changesKey) << change.name;
    }
}

TEST(WaveformPlaceholder, IsTheSeededSequence) {
    const std::vector<double> zero = placeholderWaveform(0);
    ASSERT_EQ(zero.size(), 240u);
    // Each value is 0.08 plus 0.55 times a fraction from 0 up to but not including 1. Here the
    // fraction is about 0.2113, which gives 0.1962.
    EXPECT_DOUBLE_EQ(zero[0], 0.08 + 49297.0 / 233280.0 * 0.55);
    EXPECT_NEAR(zero[0], 0.19623, 1e-5);
    EXPECT_EQ(placeholderWaveform(0), zero);
    // The cache seeds this with a 32-bit hash, whose largest value is 4294967295. The two INT64
    // limits check that adding the index to an extreme seed still gives values in range.
    for (const int64_t seed : {int64_t{1}, int64_t{-7}, int64_t{4294967295}, INT64_MAX, INT64_MIN}) {
        const std::vector<double> values = placeholderWaveform(seed);
        ASSERT_EQ(values.size(), 240u);
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v >= 0.08 && v < 0.63; }))
            << seed;
    }
    // Each value depends only on seed + i.
    const std::vector<double> five = placeholderWaveform(5);
    // Value i for seed 5 equals value i + 5 for seed 0. Stopping five short compares 235 pairs and
    // keeps the second range inside its 240 values.
    EXPECT_TRUE(std::equal(five.begin(), five.end() - 5, zero.begin() + 5));
    EXPECT_DOUBLE_EQ(placeholderWaveform(-1)[1], zero[0]);
}

TEST(WaveformCacheFile, KeepsOnlyUsableNumbers) {
    struct Case {
        const char* text;
        std::optional<std::vector<double>> peaks;
    };
    // Numbers outside 0..1 are clamped, so 1.7 becomes 1.0 and -0.5 becomes 0.0. Entries that are
    // not numbers are dropped, not replaced by zero, so the list gets shorter. When nothing usable
    // remains the result is nullopt and not an empty vector. 1e999 is more than a double can hold
    // and is refused, not clamped to 1.0.
    const std::vector<Case> cases = {
        {R"({"peaks":[0.25,1.7,-0.5],"bucketCount":240})", std::vector<double>{0.25, 1.0, 0.0}},
        {R"({"peaks":["loud",0.5,null,true,{"a":1}]})", std::vector<double>{0.5}},
        {R"({"peaks":[3,0]})", std::vector<double>{1.0, 0.0}},
        {R"({"peaks":[]})", std::nullopt},
        {R"({"peaks":["only text"]})", std::nullopt},
        {R"({"bucketCount":240})", std::nullopt},
        {R"({"peaks":0.5})", std::nullopt},
        {R"([0.5, 0.25])", std::nullopt},
        {R"({"peaks":[1e999]})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parseWaveformCacheFile(test.text), test.peaks) << test.text;
    }
    // What the cache writes reads back as it was.
    const std::vector<double> peaks = placeholderWaveform(42);
    // The comparison is exact, so the writer has to print enough digits for each double to come
    // back unchanged.
    EXPECT_EQ(parseWaveformCacheFile(waveformCacheFileText(peaks).toStdString()), peaks);
}

TEST(WaveformCacheFile, AFileTooLargeOrNotAFileCountsAsMissing) {
    TempFolder folder;
    const std::vector<double> peaks = placeholderWaveform(3);
    const QByteArray text = waveformCacheFileText(peaks);
    {
        // The inner block destroys the QFile, which flushes and closes it before the file is read
        // back.
        QFile file(folder.file(QStringLiteral("small.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    EXPECT_EQ(readWaveformCacheFile(folder.file(QStringLiteral("small.json"))), peaks);
    {
        // Valid JSON, padded past 64 KiB.
        QFile file(folder.file(QStringLiteral("large.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The closing brace is cut off and put back after the spaces. JSON allows whitespace
        // there, so the size is the only reason left to refuse the file.
        file.write(text.left(text.size() - 1) + QByteArray(64 * 1024, ' ') + "}");
    }
    EXPECT_EQ(readWaveformCacheFile(folder.file(QStringLiteral("large.json"))), std::nullopt);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.json")));
    EXPECT_EQ(readWaveformCacheFile(folder.file(QStringLiteral("folder.json"))), std::nullopt);
    EXPECT_EQ(readWaveformCacheFile(folder.file(QStringLiteral("missing.json"))), std::nullopt);
}

TEST(WaveformPeakAccumulator, PutsEachSampleInItsBucketWhereverTheChunksSplit) {
    // Ten seconds: 80,000 expected samples, and five more than expected.
    std::vector<int16_t> samples(80005, 0);
    // With 80,000 samples in 240 buckets, sample n belongs to bucket n * 240 / 80000, rounded
    // down. Sample 333 gives 0.999 and stays in bucket 0, and 334 gives 1.002. Sample 80004 gives
    // 240.01, one past the end, and has to be held in bucket 239.
    samples[0] = 100;
    samples[333] = 1000;     // still bucket 0
    samples[334] = 2000;     // bucket 1
    samples[40000] = -16384;  // bucket 120
    samples[79999] = 3000;   // bucket 239
    // The magnitude of -32768 does not fit in an int16_t, so it has to be taken in a wider type to
    // give the 1.0 expected below.
    samples[80004] = -32768;  // past the expected count: bucket 239 too
    const std::vector<char> bytes = pcmBytes(samples);
    // Odd chunk sizes cut samples in half, so the accumulator has to keep a lone low byte until
    // the next call brings its high byte.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4093}, bytes.size()}) {
        SCOPED_TRACE(chunk);
        // 10,000 ms at 8 samples per millisecond gives the 80,000 expected samples.
        WaveformPeakAccumulator accumulator(expectedWaveformSamples(10000.0));
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            accumulator.add(bytes.data() + at, std::min(chunk, bytes.size() - at));
        }
        EXPECT_EQ(accumulator.sampleCount(), 80005);
        const std::vector<double> peaks = accumulator.peaks();
        ASSERT_EQ(peaks.size(), 240u);
        // Bucket 0 holds both 100 and 1000, and the larger magnitude wins.
        EXPECT_DOUBLE_EQ(peaks[0], 1000.0 / 32768.0);
        EXPECT_DOUBLE_EQ(peaks[1], 2000.0 / 32768.0);
        EXPECT_DOUBLE_EQ(peaks[120], 0.5);
        EXPECT_DOUBLE_EQ(peaks[239], 1.0);
        // Only buckets 0, 1, 120 and 239 got a sample other than zero, which leaves 236 of the
        // 240.
        EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 0.0), 236);
    }
    // An expected count of zero must not break the bucket rule when samples arrive all the same.
    WaveformPeakAccumulator silent(0);
    const std::vector<char> quiet = pcmBytes(std::vector<int16_t>(100, 0));
    silent.add(quiet.data(), quiet.size());
    EXPECT_FALSE(silent.heardAnything());
}

// A cache in its own folder with the subprocess registry and FFmpeg found as the application
// finds it; counts the decoders it starts.
class WaveformDecodes : public ::testing::Test {
protected:
    WaveformDecodes() {
        // The comparison adds 1 for a waveform process and 0 for one with another tag, so probing
        // a duration does not count as a decode.
        QObject::connect(&registry, &SubprocessRegistry::processRegistered,
                         [this](const QProcess*, SubprocessTag tag) { decoders += tag == SubprocessTag::waveform; });
    }

    // Caches made by one fixture share the folder and the registry, so a second one stands for the
    // application's next start. The silence limit is how long a decoder may stay quiet. The 60 s
    // default keeps a slow machine from failing the real decodes.
    std::unique_ptr<WaveformCache> makeCache(std::chrono::milliseconds silenceLimit = 60s) {
        return std::make_unique<WaveformCache>(
            registry, std::make_shared<FfmpegResolver>(programs.path()),
            WaveformCache::Settings{.folder = cacheFolder.file(QStringLiteral("waveform_cache")),
                                    .silenceLimit = silenceLimit});
    }
    QString cacheFileOf(const AudioAsset& asset) const {
        // The path is spelled out here and not asked of the cache, so a change to the folder
        // layout or the file name fails the tests.
        return cacheFolder.file(QStringLiteral("waveform_cache/%1.json").arg(QString::fromStdString(waveformCacheKey(asset))));
    }
    QStringList storedFiles() const {
        // QDir lists a folder that does not exist as empty, so this also works when the cache
        // never made one.
        return QDir(cacheFolder.file(QStringLiteral("waveform_cache"))).entryList(QDir::Files);
    }
    // FFMPEG_BINARY_PATH names `program` and the PATH holds nothing else.
    void useFfmpeg(const QString& program) {
        environment.set("FFMPEG_BINARY_PATH", program);
        environment.set("PATH", programs.path());
    }

    // Must stay above the registry, which is constructed with it. Members are destroyed in reverse
    // order, so it also outlives the registry.
    RecordingCrashReporting crashes;
    SubprocessRegistry registry{crashes};
    TempFolder media;
    TempFolder programs;
    TempFolder cacheFolder;
    ScopedEnvironment environment;
    int decoders = 0;
};

TEST_F(WaveformDecodes, ARealDecodeIsSharedStoredAndReadBack) {
    const std::string tone = makeFfmpegClip(
        media, "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "1"});
    const AudioAsset asset = waveformAsset("tone", tone, 2000);
    auto cache = makeCache();
    QFuture<std::vector<double>> first = cache->peaksFor(asset);
    // Asked for before the first result is awaited, so that this request meets a load still under
    // way.
    QFuture<std::vector<double>> second = cache->peaksFor(asset);
    const std::vector<double> peaks = awaitFuture(first);
    EXPECT_EQ(awaitFuture(second), peaks);
    EXPECT_EQ(decoders, 1) << "two requests while one loads share it";
    // Two seconds at 8 kHz put about 67 samples in each bucket, more than three cycles of 440 Hz,
    // so each bucket reaches the tone's full height.
    ASSERT_EQ(peaks.size(), 240u);
    // FFmpeg's sine is an eighth of full scale, resampled to 8 kHz.
    for (const double peak : peaks) EXPECT_NEAR(peak, 0.125, 0.01);
    EXPECT_TRUE(QFileInfo::exists(cacheFileOf(asset)));
    EXPECT_EQ(readWaveformCacheFile(cacheFileOf(asset)), peaks);

    // Another cache object (the next start) reads the file and starts nothing.
    auto next = makeCache();
    EXPECT_EQ(awaitFuture(next->peaksFor(asset)), peaks);
    EXPECT_EQ(decoders, 1);
    // Once loaded, it answers at once from memory.
    QFuture<std::vector<double>> again = next->peaksFor(asset);
    // The future is finished on return, without waiting and without a turn of the event loop.
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), peaks);
}

TEST_F(WaveformDecodes, AStereoFileWithoutADurationIsProbedAndAQuietFileStoresThePlaceholder) {
    // A rising stereo tone: the peaks grow from start to end.
    const std::string rising = makeFfmpegClip(
        media, "rising.m4a",
        {"-f", "lavfi", "-i", "aevalsrc=0.9*t/3*sin(2*PI*330*t)|0.9*t/3*sin(2*PI*440*t):s=48000:d=3", "-c:a", "aac"});
    const std::string quiet =
        makeFfmpegClip(media, "quiet.wav", {"-f", "lavfi", "-i", "anullsrc=channel_layout=mono:sample_rate=22050", "-t", "1"});
    auto cache = makeCache();
    // A duration of 0 means unknown. The bucket rule needs an expected sample count, so the length
    // has to be probed first.
    const AudioAsset risingAsset = waveformAsset("rising", rising, 0);
    const std::vector<double> peaks = awaitFuture(cache->peaksFor(risingAsset));
    ASSERT_EQ(peaks.size(), 240u);
    // The amplitude is 0.9 * t / 3. Bucket 10 lies near 0.13 s, where each channel reaches about
    // 0.04, and bucket 230 near 2.9 s, where it reaches about 0.86. The wide limits leave room for
    // the stereo mix and the AAC encoding.
    EXPECT_LT(peaks[10], 0.1);
    EXPECT_GT(peaks[230], 0.3);
    EXPECT_GT(peaks[200], peaks[100]);
    EXPECT_GT(peaks[100], peaks[20]);

    const AudioAsset quietAsset = waveformAsset("quiet", quiet, 1000);
    // The seed is the hash of the asset's id, not of its path or its cache key.
    const std::vector<double> placeholder = placeholderWaveform(fnv1a32("quiet"));
    EXPECT_EQ(awaitFuture(cache->peaksFor(quietAsset)), placeholder);
    EXPECT_EQ(readWaveformCacheFile(cacheFileOf(quietAsset)), placeholder)
        << "a decode that ran to its end stores what it found";
    EXPECT_EQ(decoders, 2);
}

TEST_F(WaveformDecodes, FailedDecodesAnswerThePlaceholderAndStoreNothing) {
    const std::string tone = makeFfmpegClip(
        media, "short.wav", {"-f", "lavfi", "-i", "sine=frequency=220:duration=0.5"});
    const QString failing = programs.file(QStringLiteral("failing-ffmpeg"));
    writeProgram(failing, "echo 'broken input' >&2\nexit 1\n");
    const QString hanging = programs.file(QStringLiteral("hanging-ffmpeg"));
    // exec keeps the shell's process id, so the id written by $$ is that of the sleep itself. The
    // absolute path is needed because useFfmpeg leaves only the programs folder on the PATH.
    writeProgram(hanging, "echo $$ > '" + programs.file(QStringLiteral("hanging.pid")).toUtf8() + "'\nexec /bin/sleep 600\n");
    const QString writesThenHangs = programs.file(QStringLiteral("stalling-ffmpeg"));
    // 3001 bytes are 1500 samples and half of another. Those partial peaks must be neither
    // returned nor stored.
    writeProgram(writesThenHangs, "/usr/bin/head -c 3001 /dev/urandom\nexec /bin/sleep 600\n");

    struct Case {
        const char* name;
        QString ffmpeg;  // empty: none to be found
        AudioAsset asset;
        int decoders;
    };
    // The whole table is built before the loop calls useFfmpeg. findExecutable searches the PATH,
    // so evaluating it later would no longer find the real FFmpeg.
    const std::vector<Case> cases = {
        {"no FFmpeg", QString(), waveformAsset("a1", tone, 500), 0},
        {"a decoder that exits 1", failing, waveformAsset("a2", tone, 500), 1},
        {"a decoder that hangs", hanging, waveformAsset("a3", tone, 500), 1},
        {"a decoder that stalls after some output", writesThenHangs, waveformAsset("a4", tone, 500), 1},
        {"no stream index FFmpeg could map", QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
         [&] {
             AudioAsset asset = waveformAsset("a5", tone, 500);
             asset.streamIndex = -1;
             return asset;
         }(),
         0},
        {"no duration and nothing to probe", QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
         waveformAsset("a6", media.stdPath(QStringLiteral("nothing-here.wav")), 0), 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The fallback names a file that was never written, and the programs folder on the PATH
        // holds nothing called ffmpeg.
        useFfmpeg(test.ffmpeg.isEmpty() ? programs.file(QStringLiteral("no-such-ffmpeg")) : test.ffmpeg);
        // The cases share one fixture, so the count starts again for each. The cache folder is not
        // emptied, so a file stored by an earlier case would fail the later ones too.
        decoders = 0;
        auto cache = makeCache(300ms);
        EXPECT_EQ(awaitFuture(cache->peaksFor(test.asset)), placeholderWaveform(fnv1a32(test.asset.id)));
        EXPECT_EQ(decoders, test.decoders);
        EXPECT_TRUE(storedFiles().isEmpty()) << storedFiles().join(QLatin1Char(' ')).toStdString();
    }
    const pid_t hung = readPidFile(programs.file(QStringLiteral("hanging.pid")));
    ASSERT_GT(hung, 0);
    // Polled, because the placeholder may arrive before the killed process is gone.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(hung); })) << "the silent decoder was killed";
    // The stalling script wrote no process id, so it is looked for by name: both scripts became a
    // sleep through exec.
    EXPECT_TRUE(liveChildProcesses("sleep").empty());
}

TEST_F(WaveformDecodes, AFolderThatCannotBeMadeFailsTheRequest) {
    // A plain file takes the folder's name, so the folder cannot be created.
    QFile blocker(cacheFolder.file(QStringLiteral("waveform_cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto cache = makeCache();
    // Unlike a failed decode, this is reported as an exception and not hidden behind the
    // placeholder, and it happens before a decoder starts.
    EXPECT_ANY_THROW(awaitFuture(cache->peaksFor(waveformAsset("x", "/media/x.wav", 1000))));
    EXPECT_EQ(decoders, 0);
}

}  // namespace
