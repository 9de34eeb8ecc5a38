#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/json_read.h"
#include "core/json_write.h"
#include "diagnostics/model/failure_errors.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry_test_data.h"
#include "util/model/work_cancellation.h"

using orvelle::Json;
using orvelle::parseTelemetryDatasetFromFile;
using orvelle::TelemetryDataset;
using orvelle::WorkCancellation;
using orvelle::testing::TempFolder;
using orvelle::testing::writeTextFile;

namespace {

// A motion stream entry whose x component is its own index, so thinning can be read back.
std::string motionEntries(size_t count, size_t firstIndex = 0) {
    std::string text;
    text.reserve(count * 40);
    for (size_t index = firstIndex; index < firstIndex + count; ++index) {
        if (index > firstIndex) {
            text += ',';
        }
        text += "{\"cts\":" + std::to_string(index * 5) + ",\"value\":[" + std::to_string(index) + ",0,9.81]}";
    }
    return text;
}

// The outcome of a read as text: the written dataset, or the failure's message.
std::string outcome(const std::function<std::shared_ptr<const TelemetryDataset>()>& readDataset) {
    try {
        return orvelle::dumpJson(readDataset()->toJson());
    } catch (const std::exception& error) {
        return std::string("failed: ") + error.what();
    }
}

}  // namespace

// The streaming reader must read every document exactly as the in-memory reader does.
TEST(TelemetryDatasetFile, StreamingReadMatchesInMemoryRead) {
    const char* documents[] = {
        R"({})",
        R"({"video": {"duration": 3, "frameRate": 24, "nested": {"a": [1, {"b": null}]}}, "source": {"x": [[], {}]},
            "streams": {"gps": [1, "a", [2], {"cts": 4, "value": [1, null, 2.5e-3], "date": "2024-01-02T03:04:05+02:00",
                                              "extra": [{"cts": "skip me"}]}],
                        "accl": [{"cts": 1, "value": [0, 0, 1], "date": {"no": 1}}], "gyro": null, "other": [{"cts": "x"}]},
            "repaired": {"gps": [{"cts": 9, "value": [1, 2, 3]}],
                         "summary": {"totalSamples": 2, "confidenceScore": 0.5, "warnings": ["w", 1, null]}}})",
        // Repeated keys: the last one wins, as in the decoded document.
        R"({"streams": {"gps": [{"cts": "bad"}]}, "streams": {"accl": [{"cts": 1, "cts": 2, "value": [1], "value": [3, 4]}]},
            "video": 5, "video": {"duration": 7}, "repaired": {"summary": {"heldSamples": 1}, "summary": 4}})",
        R"({"streams": {"gps": [{"value": [1, "2"]}]}})",
        R"({"streams": {"gps": [{"value": [1, [2]]}]}})",
        R"({"streams": {"gps": [{"value": {"a": 1}}]}})",
        R"({"streams": {"grav": [{"cts": [1]}]}})",
        R"({"streams": {"gps": {}}})",
        R"({"streams": {"magn": 4}})",
        R"({"streams": [], "video": 3})",
        R"({"video": [], "repaired": 1})",
        R"({"repaired": {"gps": {}}})",
        R"({"video": {"frameRate": "30"}})",
        R"({"repaired": {"gps": [{"cts": 0, "value": [1, 2, 3]}], "summary": {"confidenceScore": "high"}}})",
        R"({"error": false, "streams": {"gps": [{"cts": 0, "value": [45, 7]}]}})",
        R"({"error": 1})",
    };
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    for (const char* document : documents) {
        writeTextFile(path, document);
        EXPECT_EQ(outcome([&] { return parseTelemetryDatasetFromFile(path); }),
                  outcome([&] { return TelemetryDataset::fromJson(Json::parse(document)); }))
            << document;
    }
}

TEST(TelemetryDatasetFile, FailuresNameWhatWentWrong) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    const auto failure = [&](const std::string& text) {
        writeTextFile(path, text);
        return outcome([&] { return parseTelemetryDatasetFromFile(path); });
    };
    EXPECT_EQ(failure("[1, 2]"), "failed: Invalid telemetry JSON payload.");
    EXPECT_EQ(failure("\"text\""), "failed: Invalid telemetry JSON payload.");
    // The failure report wins over anything else the document holds, wherever `error` stands.
    EXPECT_EQ(failure(R"({"streams": [], "error": true})"), "failed: Telemetry extraction reported an error.");
    EXPECT_EQ(failure(R"({"error": true, "streams": {"gps": [{"cts": 1}]}})"), "failed: Telemetry extraction reported an error.");

    writeTextFile(path, R"({"streams": {"gps": [)");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error);
    writeTextFile(path, "");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error);
    writeTextFile(path, "{\"error\": true, \"x\": \"\xff\"}");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error);
    // A syntax error comes before the failure report or a payload of the wrong shape.
    writeTextFile(path, "[1, 2");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error);

    EXPECT_THROW(parseTelemetryDatasetFromFile(folder.file(QStringLiteral("missing.json"))), orvelle::FileSystemError);
}

TEST(TelemetryDatasetFile, MotionStreamsAboveTheLimitAreThinnedGpsNever) {
    struct Case {
        size_t entries;
        size_t kept;
        size_t lastIndex;
        size_t secondLastIndex;
    };
    const Case cases[] = {
        {90000, 90000, 89999, 89998},      // at the limit nothing is dropped
        {180001, 60001, 180000, 179997},   // k = 3, the last entry is already kept
        {180002, 60002, 180001, 180000},   // k = 3, the last entry is appended
    };
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("long.json"));
    for (const Case& c : cases) {
        writeTextFile(path, "{\"streams\":{\"accl\":[" + motionEntries(c.entries) + "]}}");
        const auto dataset = parseTelemetryDatasetFromFile(path);
        ASSERT_EQ(dataset->accl()->size(), c.kept) << c.entries;
        EXPECT_EQ(dataset->accl()->front().value[0], 0.0);
        EXPECT_EQ(dataset->accl()->back().value[0], static_cast<double>(c.lastIndex));
        EXPECT_EQ(dataset->accl()->at(c.kept - 2).value[0], static_cast<double>(c.secondLastIndex));
    }
    writeTextFile(path, "{\"streams\":{\"gps\":[" + motionEntries(90001) + "]}}");
    EXPECT_EQ(parseTelemetryDatasetFromFile(path)->gps()->size(), 90001u);
}

TEST(TelemetryDatasetFile, ThinningCountsEveryEntryAndForgetsWhatItDrops) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("long.json"));
    // 90002 entries give k = 2: entry 1 (malformed) and entry 3 (not an object) are dropped
    // before they are read; entry 90001 is appended as the last.
    std::string entries = R"({"cts":0,"value":[0,0,1]},{"value":["bad"]},{"cts":10,"value":[2,0,1]},"text",)" + motionEntries(89998, 4);
    writeTextFile(path, "{\"streams\":{\"gyro\":[" + entries + "]}}");
    const auto dataset = parseTelemetryDatasetFromFile(path);
    ASSERT_EQ(dataset->gyro()->size(), 45002u);
    EXPECT_EQ(dataset->gyro()->at(1).value[0], 2.0);
    EXPECT_EQ(dataset->gyro()->at(2).value[0], 4.0);
    EXPECT_EQ(dataset->gyro()->back().value[0], 90001.0);

    // A malformed entry that thinning keeps fails the read.
    entries = R"({"cts":0,"value":[0,0,1]},{"cts":5},{"value":["bad"]},)" + motionEntries(89999, 3);
    writeTextFile(path, "{\"streams\":{\"gyro\":[" + entries + "]}}");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), orvelle::StrictReadError);
}

TEST(TelemetryDatasetFile, CancelledTokenStopsTheRead) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    writeTextFile(path, "{}");
    WorkCancellation token;
    token.cancel();
    EXPECT_THROW(parseTelemetryDatasetFromFile(path, &token), orvelle::WorkCancelled);
}

// The document arrives through a pipe: the reader must notice the cancellation while the data is
// still flowing, long before the document ends (the pipe closes half-way, which would otherwise
// show as a syntax error).
TEST(TelemetryDatasetFile, CancellationIsNoticedDuringTheRead) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("pipe"));
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(encoded.constData(), 0600), 0);
    const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);

    WorkCancellation token;
    std::thread writer([&] {
        const int descriptor = ::open(encoded.constData(), O_WRONLY);
        const auto writeAll = [&](const std::string& text) {
            size_t written = 0;
            while (written < text.size()) {
                const ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
                if (result <= 0) {
                    return;
                }
                written += static_cast<size_t>(result);
            }
        };
        // Two megabytes: once they are in the pipe, the reader has parsed its first chunk.
        writeAll("{\"streams\":{\"accl\":[" + motionEntries(60000) + ",");
        token.cancel();
        writeAll(motionEntries(60000, 60000) + ",");
        ::close(descriptor);
    });
    EXPECT_THROW(parseTelemetryDatasetFromFile(path, &token), orvelle::WorkCancelled);
    writer.join();
    std::signal(SIGPIPE, previousHandler);
}

TEST(TelemetryDatasetFile, ANumberBeyondDoubleRangeIsMalformedJson) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    writeTextFile(path, R"({"streams": {"gps": [{"cts": 1e400, "value": [1, 2]}]}})");
    EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error);
}
