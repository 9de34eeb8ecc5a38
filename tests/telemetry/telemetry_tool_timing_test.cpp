// The extraction tool's clock on copies of the shared camera recordings: sample times from the
// streams' own STMP stamps, dates from each payload's own GPSU, the frame rate and duration of
// the video track, and sample tables that declare more than their file can hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/mp4_box_builder.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry_tool_runner.h"

using orvelle::Json;
using orvelle::testing::be32;
using orvelle::testing::be64;
using orvelle::testing::box;
using orvelle::testing::lastLineOf;
using orvelle::testing::runProgram;
using orvelle::testing::runTelemetryTool;
using orvelle::testing::sharedFixture;
using orvelle::testing::sourceFile;
using orvelle::testing::TempFolder;
using orvelle::testing::toolFileText;
using orvelle::testing::ToolRun;

namespace {

class ToolTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = orvelle::testing::telemetryToolMissingReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    std::string path(const std::string& name) const {
        return QFile::encodeName(folder.file(QString::fromStdString(name))).toStdString();
    }

    // The tool's document for `input`, or a failed test.
    Json extract(const std::string& input) {
        const QString output = folder.file(QStringLiteral("out.json"));
        const ToolRun run = runTelemetryTool({input}, output);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
        return Json::parse(toolFileText(output));
    }

    TempFolder folder;
};

std::string sharedBytes(const char* name) {
    return toolFileText(sharedFixture(QStringLiteral("gopro/") + name));
}

Json expectedDocument(const char* name) {
    return Json::parse(
        toolFileText(sourceFile(QStringLiteral("tests/telemetry/expected/%1.json").arg(QString::fromLatin1(name)))));
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Replaces each stream-name entry (STNM) whose text starts with `name`, in file order (so payload
// by payload), with an STMP entry of `stampMicros(payload)` and a shorter name: the payloads keep
// their sizes. Gives how many were replaced.
template <typename Stamp>
int writeStamps(std::string& bytes, const std::string& name, Stamp stampMicros) {
    int payload = 0;
    for (size_t at = bytes.find("STNMc\x01", 0, 6); at != std::string::npos; at = bytes.find("STNMc\x01", at + 1, 6)) {
        const size_t length =
            (static_cast<unsigned char>(bytes[at + 6]) << 8) | static_cast<unsigned char>(bytes[at + 7]);
        if (bytes.compare(at + 8, name.size(), name) != 0) {
            continue;
        }
        const size_t total = 8 + (length + 3) / 4 * 4;
        std::string replacement = std::string("STMPJ\x08", 6) + std::string("\x00\x01", 2) +
                                  be64(static_cast<uint64_t>(stampMicros(payload)));
        if (total > replacement.size()) {
            const size_t rest = total - replacement.size() - 8;
            replacement += std::string("STNMc\x01", 6) + std::string(1, static_cast<char>(rest >> 8)) +
                           std::string(1, static_cast<char>(rest & 0xFF)) + std::string(rest, 'n');
        }
        EXPECT_EQ(replacement.size(), total);
        bytes.replace(at, total, replacement);
        ++payload;
    }
    return payload;
}

// The samples of a document's stream keyed by the payload they came from (1001 ms each).
size_t payloadOf(double cts) {
    return static_cast<size_t>(cts / 1001.0);
}

}  // namespace

// STMP places each payload's samples from the stream's own stamp: GPS 102 ms, accelerometer and
// gyroscope 81 ms after the container's payload times, as on a recording whose stamps were exactly
// those offsets. Every sample moves by its stream's offset (within a millisecond); the last,
// shorter payload keeps the stream's rate from its stamp on.
TEST_F(ToolTimingTest, StreamStampsPlaceTheSamples) {
    std::string bytes = sharedBytes("karma.mp4");
    const std::map<std::string, double> offsets = {{"gps", 102.0}, {"accl", 81.0}, {"gyro", 81.0}};
    const auto stamp = [](double offsetMs) {
        return [offsetMs](int payload) { return (payload * 1001.0 + offsetMs) * 1000.0; };
    };
    ASSERT_EQ(writeStamps(bytes, "GPS RAW", stamp(offsets.at("gps"))), 13);
    ASSERT_EQ(writeStamps(bytes, "Accelerometer", stamp(offsets.at("accl"))), 13);
    ASSERT_EQ(writeStamps(bytes, "Gyroscope", stamp(offsets.at("gyro"))), 13);
    writeFile(path("stamped.mp4"), bytes);

    const Json actual = extract(path("stamped.mp4"));
    const Json expected = expectedDocument("karma.mp4");
    EXPECT_EQ(actual["video"], expected["video"]);
    for (const auto& [stream, offset] : offsets) {
        SCOPED_TRACE(stream);
        const Json& want = expected["streams"][stream];
        const Json& have = actual["streams"][stream];
        ASSERT_EQ(have.size(), want.size());
        size_t lastPayloadStart = 0;
        for (size_t index = 0; index < want.size(); ++index) {
            const double wantedCts = want[index]["cts"].get<double>();
            const size_t payload = payloadOf(wantedCts);
            const bool firstOfPayload = index == 0 || payloadOf(want[index - 1]["cts"].get<double>()) != payload;
            if (payload == 12 && firstOfPayload) {
                lastPayloadStart = index;
            }
            if (payload < 12 || firstOfPayload) {
                ASSERT_NEAR(have[index]["cts"].get<double>(), wantedCts + offset, 1.0) << index;
                ASSERT_NEAR(have[index]["date"].get<double>(), want[index]["date"].get<double>() + offset, 1.0)
                    << index;
            }
            // GPS components 5 and 6 are the fix's date, which moved with it.
            for (size_t component = 0; component < std::min<size_t>(5, want[index]["value"].size()); ++component) {
                ASSERT_EQ(have[index]["value"][component], want[index]["value"][component]) << index;
            }
        }
        // The last payload (when the stream has samples there) goes on at the rate of the one before it.
        if (lastPayloadStart < 2) {
            continue;
        }
        const double step =
            have[lastPayloadStart - 1]["cts"].get<double>() - have[lastPayloadStart - 2]["cts"].get<double>();
        for (size_t index = lastPayloadStart + 1; index < have.size(); ++index) {
            ASSERT_NEAR(have[index]["cts"].get<double>() - have[index - 1]["cts"].get<double>(), step, 0.01) << index;
        }
    }
}

// A file joined from two stamped recordings (as a join with ffmpeg makes it): the second's stamps
// start again from its own beginning, and its samples follow the first's from the join on, every
// stream shifted by the same time, never back over the first recording's.
TEST_F(ToolTimingTest, StampsOfAJoinedRecordingCountFromTheJoin) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        GTEST_SKIP() << "no ffmpeg on the PATH";
    }
    std::string bytes = sharedBytes("karma.mp4");
    const auto stamp = [](double offsetMs) {
        return [offsetMs](int payload) { return (payload * 1001.0 + offsetMs) * 1000.0; };
    };
    ASSERT_EQ(writeStamps(bytes, "GPS RAW", stamp(102.0)), 13);
    ASSERT_EQ(writeStamps(bytes, "Accelerometer", stamp(81.0)), 13);
    writeFile(path("stamped.mp4"), bytes);
    writeFile(path("list.txt"), "file '" + path("stamped.mp4") + "'\nfile '" + path("stamped.mp4") + "'\n");
    const std::string joined = path("joined.mp4");
    const ToolRun ffmpeg = runProgram(
        {"ffmpeg", "-v",  "error", "-y",  "-f", "concat", "-safe",    "0",    "-i",  path("list.txt"), "-map", "0:v",
         "-map",   "0:a", "-map",  "0:3", "-c", "copy",   "-tag:d:0", "gpmd", joined},
        folder.file(QStringLiteral("ffmpeg.out")));
    ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.errorOutput;

    const Json actual = extract(joined);
    const double halfMs = actual["video"]["duration"].get<double>() * 1000.0 / 2.0;
    double joinMs = -1.0;
    for (const char* stream : {"gps", "accl", "gyro"}) {
        SCOPED_TRACE(stream);
        const Json& samples = actual["streams"][stream];
        ASSERT_EQ(samples.size() % 2, 0u);
        const size_t half = samples.size() / 2;
        ASSERT_GT(half, 0u);
        if (joinMs < 0) {
            joinMs = samples[half]["cts"].get<double>() - samples[0]["cts"].get<double>();
            EXPECT_NEAR(joinMs, halfMs, 1000.0);
        }
        EXPECT_GT(samples[half]["cts"].get<double>(), samples[half - 1]["cts"].get<double>());
        for (size_t index = 0; index < half; ++index) {
            ASSERT_NEAR(samples[half + index]["cts"].get<double>() - samples[index]["cts"].get<double>(), joinMs, 1.0)
                << index;
        }
    }
}

// Each payload's fixes are dated by that payload's own GPS time (GPSU), not by the first
// payload's carried on by the container clock: three copies of one payload whose GPS clock
// jumps by 1.47 s before the third.
TEST_F(ToolTimingTest, EachPayloadIsDatedByItsOwnGpsTime) {
    const std::string payload = sharedBytes("hero6.raw");
    const std::string gpsuText = "180124192801.699";
    const size_t at = payload.find("GPSUU\x10", 0, 6);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(payload.compare(at + 8, gpsuText.size(), gpsuText), 0);
    // Milliseconds past 19:28:00.000 in each copy: 1.699 s, then one payload later, then the jump.
    const double driftMs[] = {0.0, 0.0, 1470.0};
    std::string bytes;
    for (int copy = 0; copy < 3; ++copy) {
        std::string text = payload;
        const int millis = 1699 + copy * 1001 + static_cast<int>(driftMs[copy]);
        char clock[32];
        std::snprintf(clock, sizeof clock, "1801241928%02d.%03d", millis / 1000, millis % 1000);
        text.replace(at + 8, gpsuText.size(), clock);
        bytes += text;
    }
    writeFile(path("three.raw"), bytes);

    const Json actual = extract(path("three.raw"));
    const Json expected = expectedDocument("hero6.raw");
    for (const auto& [stream, want] : expected["streams"].items()) {
        SCOPED_TRACE(stream);
        const Json& have = actual["streams"][stream];
        ASSERT_EQ(have.size(), 3 * want.size());
        for (size_t copy = 0; copy < 3; ++copy) {
            for (size_t index = 0; index < want.size(); ++index) {
                const Json& sample = have[copy * want.size() + index];
                const double shift = static_cast<double>(copy) * 1001.0;
                ASSERT_NEAR(sample["cts"].get<double>(), want[index]["cts"].get<double>() + shift, 1.0) << index;
                ASSERT_NEAR(sample["date"].get<double>(), want[index]["date"].get<double>() + shift + driftMs[copy],
                            1.0)
                    << copy << "/" << index;
            }
        }
    }
}

// Frame rate and duration come from the video track's own sample table, not from the movie's
// duration, which the longer audio sets: a 30000/1001 video of 300 frames (10.01 s) with 10.517 s
// of audio and the recording's telemetry track.
TEST_F(ToolTimingTest, FrameRateAndDurationAreTheVideoTracks) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        GTEST_SKIP() << "no ffmpeg on the PATH";
    }
    const std::string made = path("longer_audio.mp4");
    const ToolRun ffmpeg =
        runProgram({"ffmpeg",    "-v",
                    "error",     "-y",
                    "-f",        "lavfi",
                    "-i",        "testsrc=size=64x48:rate=30000/1001",
                    "-f",        "lavfi",
                    "-i",        "sine=duration=10.517",
                    "-i",        QFile::encodeName(sharedFixture(QStringLiteral("gopro/karma.mp4"))).toStdString(),
                    "-map",      "0:v",
                    "-map",      "1:a",
                    "-map",      "2:3",
                    "-frames:v", "300",
                    "-c:v",      "mpeg4",
                    "-c:a",      "aac",
                    "-c:d",      "copy",
                    "-tag:d:0",  "gpmd",
                    made},
                   folder.file(QStringLiteral("ffmpeg.out")));
    ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.errorOutput;

    const Json actual = extract(made);
    EXPECT_EQ(actual["video"]["frameRate"], Json(29.97003));
    EXPECT_NEAR(actual["video"]["duration"].get<double>(), 10.01, 0.0005);
    // The data track ends with the 300th frame; its samples are read as ever.
    for (const char* stream : {"gps", "accl", "gyro"}) {
        EXPECT_FALSE(actual["streams"][stream].empty()) << stream;
    }
}

// Sample tables that declare more samples than their file's bytes can back (millions of samples
// of one size in a few hundred bytes, counts of 2^32 - 1, a chunk table far longer than its box)
// end at once in "no telemetry", without allocating for the declared counts. A megabyte of media
// data behind them backs a million one-byte samples, each read and found damaged, still within
// the tool's memory bound; so do a hundred thousand empty boxes before the tables, each looked
// at once.
TEST_F(ToolTimingTest, SampleTablesBeyondTheirBytesAreNoTelemetry) {
    struct Case {
        const char* name;
        uint32_t sampleCount;
        uint32_t fixedSize;
        uint32_t samplesPerChunk;
        uint32_t chunkCount;
        uint32_t timedRepeat;
        size_t mediaBytes;
        int emptyBoxes;
    };
    const Case cases[] = {
        {"20 M samples of one byte", 20'000'000, 1, 1, 1, 20'000'000, 0, 0},
        {"2^32 - 1 samples of one byte", 0xFFFFFFFF, 1, 1, 1, 0xFFFFFFFF, 0, 0},
        {"2^32 - 1 sizes in an empty table", 0xFFFFFFFF, 0, 1, 1, 0xFFFFFFFF, 0, 0},
        {"2^32 - 1 samples per chunk and chunks", 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"2^32 - 1 samples of one byte in a megabyte", 0xFFFFFFFF, 1, 0xFFFFFFFF, 1, 0xFFFFFFFF, 1'000'000, 0},
        {"120,000 empty boxes before the tables", 1, 16, 1, 1, 1, 0, 120'000},
    };
    const auto full = [](const char* type, const std::string& body) { return box(type, be32(0) + body); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string emptyBoxes;
        for (int index = 0; index < c.emptyBoxes; ++index) {
            emptyBoxes += box("free", "");
        }
        const std::string stbl = box("stbl", emptyBoxes + full("stsd", be32(1) + box("gpmd", std::string(8, '\0'))) +
                                                 full("stts", be32(1) + be32(c.timedRepeat) + be32(1)) +
                                                 full("stsc", be32(1) + be32(1) + be32(c.samplesPerChunk) + be32(1)) +
                                                 full("stsz", be32(c.fixedSize) + be32(c.sampleCount)) +
                                                 full("stco", be32(c.chunkCount) + be32(0)));
        const std::string mdia =
            box("mdia", full("mdhd", be32(0) + be32(0) + be32(1000) + be32(1000) + be32(0)) +
                            full("hdlr", be32(0) + "meta" + std::string(13, '\0')) + box("minf", stbl));
        const std::string file =
            box("ftyp", std::string("isom\0\0\0\0isom", 12)) +
            box("moov",
                full("mvhd", be32(0) + be32(0) + be32(1000) + be32(1000) + std::string(80, '\0')) + box("trak", mdia)) +
            (c.mediaBytes ? box("mdat", std::string(c.mediaBytes, '\x01')) : std::string());
        ASSERT_LT(file.size(), 1024u + c.mediaBytes + emptyBoxes.size());
        writeFile(path("hostile.mp4"), file);
        const ToolRun run = runTelemetryTool({path("hostile.mp4")}, folder.file(QStringLiteral("out.json")));
        EXPECT_EQ(run.exitCode, 1);
        const Json failure = Json::parse(lastLineOf(run.errorOutput));
        EXPECT_EQ(failure["code"], "no_telemetry") << run.errorOutput;
        EXPECT_LT(run.peakResidentKiB, 128 * 1024);
    }
}
