// The extraction tool's own GPMF decoder under the real Node.js runtime: the documents it writes
// for the shared camera recordings, damaged payloads, and its memory on a long recording.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry_tool_runner.h"

using orvelle::Json;
using orvelle::testing::sharedFixture;
using orvelle::testing::sourceFile;
using orvelle::testing::TempFolder;

namespace {

using ProgramRun = orvelle::testing::ToolRun;
using orvelle::testing::runProgram;

std::string fileText(const QString& path) {
    return orvelle::testing::toolFileText(path);
}

ProgramRun runTool(const std::vector<std::string>& arguments, const QString& outputFile) {
    return orvelle::testing::runTelemetryTool(arguments, outputFile);
}

std::string lastLine(const std::string& text) {
    return orvelle::testing::lastLineOf(text);
}

class ToolDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = orvelle::testing::telemetryToolMissingReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    std::string input(const std::string& name) const {
        return QFile::encodeName(folder.file(QString::fromStdString(name))).toStdString();
    }

    TempFolder folder;
};

// ---------------------------------------------------------------------------------------------
// GPMF written by hand: key, type, structure size, repeat, data padded to 32 bits.

std::string bigEndian(uint64_t value, int bytes) {
    std::string text;
    for (int index = bytes - 1; index >= 0; --index) {
        text.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
    }
    return text;
}

std::string entry(const std::string& key, char type, int structSize, int repeat, std::string data) {
    std::string text = key + type + static_cast<char>(structSize) + bigEndian(static_cast<uint64_t>(repeat), 2);
    text += data;
    text.append((4 - data.size() % 4) % 4, '\0');
    return text;
}

std::string nest(const std::string& key, const std::string& children) {
    return entry(key, '\0', 1, static_cast<int>(children.size()), children);
}

// Four accelerometer samples of the raw axes (981, 10, 20) at a scale of 100.
std::string acclSamples(int count = 4) {
    std::string data;
    for (int index = 0; index < count; ++index) {
        data += bigEndian(981, 2) + bigEndian(10, 2) + bigEndian(20, 2);
    }
    return data;
}

std::string scale() {
    return entry("SCAL", 's', 2, 1, bigEndian(100, 2));
}

std::string payload(const std::string& streamChildren) {
    return nest("DEVC", entry("DVID", 'L', 4, 1, bigEndian(1, 4)) + nest("STRM", streamChildren));
}

std::string soundPayload() {
    return payload(scale() + entry("ACCL", 's', 6, 4, acclSamples()));
}

}  // namespace

// Today's documents, captured from the tool before its decoder was our own: the same samples,
// values within float rounding, times and dates within a millisecond.
TEST_F(ToolDecoderTest, DocumentsOfTheSharedRecordingsMatchTheExpectedOnes) {
    for (const char* name : {"karma.mp4", "karma.raw", "hero5.raw", "hero6.raw"}) {
        SCOPED_TRACE(name);
        const QString output = folder.file(QStringLiteral("out.json"));
        const ProgramRun run =
            runTool({QFile::encodeName(sharedFixture(QStringLiteral("gopro/") + name)).toStdString()}, output);
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        const Json actual = Json::parse(fileText(output));
        const Json expected = Json::parse(
            fileText(sourceFile(QStringLiteral("tests/telemetry/expected/%1.json").arg(QString::fromLatin1(name)))));
        EXPECT_EQ(actual["video"], expected["video"]);
        EXPECT_EQ(actual["source"], expected["source"]);
        EXPECT_EQ(actual["motionAxes"], "yUpZBack");
        ASSERT_EQ(actual["streams"].size(), expected["streams"].size());
        for (const auto& [stream, samples] : expected["streams"].items()) {
            SCOPED_TRACE(stream);
            const Json& got = actual["streams"][stream];
            ASSERT_EQ(got.size(), samples.size());
            for (size_t index = 0; index < samples.size(); ++index) {
                const Json& want = samples[index];
                const Json& have = got[index];
                ASSERT_NEAR(have["cts"].get<double>(), want["cts"].get<double>(), 1.0) << index;
                ASSERT_EQ(have.contains("date"), want.contains("date")) << index;
                if (want.contains("date")) {
                    ASSERT_NEAR(have["date"].get<double>(), want["date"].get<double>(), 1.0) << index;
                }
                ASSERT_EQ(have["value"].size(), want["value"].size()) << index;
                for (size_t component = 0; component < want["value"].size(); ++component) {
                    const double wanted = want["value"][component].get<double>();
                    ASSERT_NEAR(have["value"][component].get<double>(), wanted, 1e-9 * std::max(1.0, std::abs(wanted)))
                        << index << "/" << component;
                }
            }
        }
    }
}

// A damaged payload is skipped and counted; the sound ones around it are read as ever. What the
// format allows (a stream without samples, a scale given by an earlier payload) is no damage.
TEST_F(ToolDecoderTest, DamagedPayloadsAreSkippedAndCounted) {
    struct Case {
        const char* name;
        std::string middle;
        size_t acclSamples;
        bool damaged;
    };
    const std::string strayHeader = entry("ACCL", 's', 6, 4, acclSamples()).substr(0, 4);
    const std::string stream = scale() + entry("ACCL", 's', 6, 4, acclSamples());
    const std::string streamPastDevice = entry("STRM", '\0', 1, static_cast<int>(stream.size() + 64), stream);
    // A nest of up to 16 MB: its children padded with zeros to whole structures.
    const auto largeNest = [](const std::string& key, std::string children) {
        children.append((252 - children.size() % 252) % 252, '\0');
        return entry(key, '\0', 252, static_cast<int>(children.size() / 252), children);
    };
    // A TYPE that names far more fields than a sample's 255 bytes can hold: 130,000 times
    // "f[1024]" would be a hundred million.
    std::string hugeType;
    for (int index = 0; index < 130000; ++index) {
        hugeType += "f[1024]";
    }
    hugeType.append((255 - hugeType.size() % 255) % 255, '\0');
    const std::string hugeTypeStream =
        largeNest("STRM", entry("TYPE", 'c', 255, static_cast<int>(hugeType.size() / 255), hugeType) +
                              entry("ACCL", '?', 4, 1, std::string(4, '\0')));
    const Case cases[] = {
        {"truncated header", payload(stream + strayHeader), 8, true},
        {"nested size past its parent", nest("DEVC", entry("DVID", 'L', 4, 1, bigEndian(1, 4)) + streamPastDevice), 8,
         true},
        {"repeat count past the data", payload(scale() + entry("ACCL", 's', 6, 65535, acclSamples())), 8, true},
        {"unknown type",
         payload(scale() + entry("XTRA", 'Z', 4, 1, bigEndian(7, 4)) + entry("ACCL", 's', 6, 4, acclSamples())), 8,
         true},
        {"complex samples without TYPE", payload(scale() + entry("ACCL", '?', 6, 4, acclSamples())), 8, true},
        {"a TYPE of a hundred million fields",
         largeNest("DEVC", entry("DVID", 'L', 4, 1, bigEndian(1, 4)) + hugeTypeStream), 8, true},
        {"zero repeat", payload(scale() + entry("ACCL", 's', 6, 0, "")), 8, false},
        {"missing SCAL", payload(entry("ACCL", 's', 6, 4, acclSamples())), 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = input("damaged.gpmf");
        std::ofstream(path, std::ios::binary) << soundPayload() << c.middle << soundPayload();
        const QString output = folder.file(QStringLiteral("out.json"));
        const ProgramRun run = runTool({path}, output);
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        const Json document = Json::parse(fileText(output));
        const Json& accl = document["streams"]["accl"];
        ASSERT_EQ(accl.size(), c.acclSamples);
        EXPECT_EQ(run.errorOutput.find("Skipped 1 damaged telemetry payload(s) of 3.") != std::string::npos, c.damaged)
            << run.errorOutput;
        // The payloads keep their own time span; the scale holds from the payload before.
        EXPECT_EQ(accl.back()["cts"].get<double>(), 2002.0 + 3 * 1001.0 / 4);
        for (const Json& sample : accl) {
            EXPECT_EQ(sample["value"], Json::parse("[0.1, 9.81, 0.2]"));
        }
    }

    // Nothing readable is no telemetry.
    const std::string path = input("hopeless.gpmf");
    std::ofstream(path, std::ios::binary)
        << payload(stream + strayHeader) << payload(scale() + entry("ACCL", 's', 6, 999, ""));
    const ProgramRun run = runTool({path}, folder.file(QStringLiteral("out.json")));
    EXPECT_EQ(run.exitCode, 1);
    const Json failure = Json::parse(lastLine(run.errorOutput));
    EXPECT_EQ(failure["error"], true);
    EXPECT_EQ(failure["code"], "no_telemetry");
}

// A recording joined from many copies: every payload is read, and the tool's peak memory does not
// grow with the length (the document streams out as it is made).
TEST_F(ToolDecoderTest, MemoryStaysFlatOnALongRecording) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        GTEST_SKIP() << "no ffmpeg on the PATH";
    }
    const auto joined = [&](int copies) {
        const std::string list = input("list.txt");
        {
            std::ofstream out(list);
            for (int index = 0; index < copies; ++index) {
                out << "file '" << QFile::encodeName(sharedFixture(QStringLiteral("gopro/karma.mp4"))).toStdString()
                    << "'\n";
            }
        }
        const std::string path = input("joined" + std::to_string(copies) + ".mp4");
        const ProgramRun made =
            runProgram({"ffmpeg", "-v",   "error", "-y",   "-f",  "concat", "-safe", "0",        "-i",   list, "-map",
                        "0:v",    "-map", "0:a",   "-map", "0:3", "-c",     "copy",  "-tag:d:0", "gpmd", path},
                       folder.file(QStringLiteral("ffmpeg.out")));
        EXPECT_EQ(made.exitCode, 0) << made.errorOutput;
        return path;
    };
    const auto extract = [&](const std::string& path, size_t copies) {
        const QString output = folder.file(QStringLiteral("out.json"));
        const ProgramRun run = runTool({path}, output);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
        const Json document = Json::parse(fileText(output));
        EXPECT_EQ(document["streams"]["accl"].size(), 2397 * copies);
        EXPECT_EQ(document["streams"]["gyro"].size(), 4795 * copies);
        EXPECT_EQ(document["streams"]["gps"].size(), 47 * copies);
        return run.peakResidentKiB;
    };
    const long shortPeak = extract(joined(2), 2);
    const long longPeak = extract(joined(25), 25);
    RecordProperty("peak_resident_kib_2_copies", static_cast<int>(shortPeak));
    RecordProperty("peak_resident_kib_25_copies", static_cast<int>(longPeak));
    std::cout << "peak resident set: " << shortPeak << " KiB (24 s), " << longPeak << " KiB (5 min)\n";
    EXPECT_LT(longPeak, shortPeak + 16 * 1024);
}

// Memory stays flat in the number of GPMF entries: a payload of the largest size read, holding a
// million one-sample entries, costs no more than one such payload does, however many follow.
TEST_F(ToolDecoderTest, MemoryStaysFlatInTheNumberOfEntries) {
    const std::string oneSample = entry("ACCL", 's', 6, 1, acclSamples(1));
    // A nest's size is a structure size (up to 255) times a repeat count (up to 65535): the most
    // entries whose stream and device nests both have such a size.
    const auto structSizeFor = [](size_t size) {
        for (size_t structSize = 4; structSize < 256; structSize += 4) {
            if (size % structSize == 0 && size / structSize <= 65535) {
                return static_cast<int>(structSize);
            }
        }
        return 0;
    };
    const std::string device = entry("DVID", 'L', 4, 1, bigEndian(1, 4));
    const std::string scaleEntry = scale();
    size_t entries = 255u * 65535u / oneSample.size();
    while (entries > 0 && (structSizeFor(scaleEntry.size() + entries * oneSample.size()) == 0 ||
                           structSizeFor(device.size() + 8 + scaleEntry.size() + entries * oneSample.size()) == 0)) {
        --entries;
    }
    std::string children = scaleEntry;
    children.reserve(children.size() + entries * oneSample.size());
    for (size_t index = 0; index < entries; ++index) {
        children += oneSample;
    }
    const int streamStruct = structSizeFor(children.size());
    const std::string deviceChildren =
        device + entry("STRM", '\0', streamStruct, static_cast<int>(children.size()) / streamStruct, children);
    const int deviceStruct = structSizeFor(deviceChildren.size());
    const std::string bigPayload =
        entry("DEVC", '\0', deviceStruct, static_cast<int>(deviceChildren.size()) / deviceStruct, deviceChildren);
    ASSERT_GT(entries, 1000000u);
    ASSERT_EQ(bigPayload.size() % 4, 0u);
    const auto extract = [&](int payloads) {
        const std::string path = input("many" + std::to_string(payloads) + ".gpmf");
        {
            std::ofstream out(path, std::ios::binary);
            for (int index = 0; index < payloads; ++index) {
                out << bigPayload;
            }
        }
        const QString output = folder.file(QStringLiteral("many.json"));
        const ProgramRun run = runTool({path}, output);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
        // The last sample of the last payload, counted from the end of the document.
        const std::string text = fileText(output);
        EXPECT_NE(text.find("\"accl\":[{\"cts\":0,"), std::string::npos);
        size_t samples = 0;
        for (size_t at = text.find("\"cts\""); at != std::string::npos; at = text.find("\"cts\"", at + 1)) {
            ++samples;
        }
        EXPECT_EQ(samples, entries * static_cast<size_t>(payloads));
        return run.peakResidentKiB;
    };
    const long onePayload = extract(1);
    const long fourPayloads = extract(4);
    std::cout << "peak resident set: " << onePayload << " KiB (" << entries << " entries), " << fourPayloads << " KiB ("
              << 4 * entries << " entries)\n";
    EXPECT_GT(onePayload, 0);
    EXPECT_LT(fourPayloads, onePayload + 16 * 1024);
    EXPECT_LT(onePayload, 160 * 1024);
}

// Memory stays flat in the number of devices as well: one payload naming thousands of devices,
// each with its own accelerometer, followed by thousands of small payloads of the first device
// alone, costs what the first payload does (not devices × payloads), and every sample of the
// first device is read.
TEST_F(ToolDecoderTest, MemoryStaysFlatInDevicesTimesPayloads) {
    constexpr int kDevices = 2000;
    const auto deviceWithAccelerometer = [](int device) {
        return nest("DEVC", entry("DVID", 'L', 4, 1, bigEndian(static_cast<uint64_t>(device), 4)) +
                                nest("STRM", scale() + entry("ACCL", 's', 6, 1, acclSamples(1))));
    };
    std::string firstPayload;
    for (int device = 1; device <= kDevices; ++device) {
        firstPayload += deviceWithAccelerometer(device);
    }
    const auto extract = [&](int laterPayloads) {
        const std::string path = input("devices" + std::to_string(laterPayloads) + ".gpmf");
        {
            std::ofstream out(path, std::ios::binary);
            out << firstPayload;
            for (int index = 0; index < laterPayloads; ++index) {
                out << deviceWithAccelerometer(1);
            }
        }
        const QString output = folder.file(QStringLiteral("devices.json"));
        const ProgramRun run = runTool({path}, output);
        EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
        EXPECT_EQ(Json::parse(fileText(output))["streams"]["accl"].size(), static_cast<size_t>(laterPayloads) + 1);
        return run.peakResidentKiB;
    };
    const long onePayload = extract(0);
    const long manyPayloads = extract(20000);
    std::cout << "peak resident set: " << onePayload << " KiB (1 payload), " << manyPayloads
              << " KiB (20001 payloads), " << kDevices << " devices\n";
    EXPECT_GT(onePayload, 0);
    EXPECT_LT(manyPayloads, onePayload + 32 * 1024);
}
