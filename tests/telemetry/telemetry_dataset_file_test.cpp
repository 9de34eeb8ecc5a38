#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <thread>

#include "core/file_system_error.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "diagnostics/model/failure_errors.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry/model/telemetry_json_window.h"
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
    EXPECT_EQ(failure(R"({"error": true, "streams": {"gps": [{"cts": 1}]}})"),
              "failed: Telemetry extraction reported an error.");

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
        {90000, 90000, 89999, 89998},     // at the limit nothing is dropped
        {180001, 60001, 180000, 179997},  // k = 3, the last entry is already kept
        {180002, 60002, 180001, 180000},  // k = 3, the last entry is appended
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
    // before they are read; entry 90001 is appended as the last. The rest are in the writers'
    // flat form, or all carry a text, which no entry of that form does.
    std::string flat = motionEntries(89998, 4);
    std::string withText = flat;
    for (size_t at = withText.find("]}"); at != std::string::npos; at = withText.find("]}", at + 12)) {
        withText.replace(at, 2, "],\"n\":\"}\"}");
    }
    std::string entries;
    for (const std::string& rest : {flat, withText}) {
        entries = R"({"cts":0,"value":[0,0,1]},{"value":["bad"]},{"cts":10,"value":[2,0,1]},"text",)" + rest;
        writeTextFile(path, "{\"streams\":{\"gyro\":[" + entries + "]}}");
        const auto dataset = parseTelemetryDatasetFromFile(path);
        ASSERT_EQ(dataset->gyro()->size(), 45002u);
        EXPECT_EQ(dataset->gyro()->at(1).value[0], 2.0);
        EXPECT_EQ(dataset->gyro()->at(2).value[0], 4.0);
        EXPECT_EQ(dataset->gyro()->back().value[0], 90001.0);
    }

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

// A number no double can hold is malformed JSON like any other, wherever it stands.
TEST(TelemetryDatasetFile, NumbersBeyondADoubleFailLikeMalformedJson) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    for (const char* document : {
             R"({"streams": {"accl": [{"cts": 1, "value": [1e400, 0, 0]}]}})",
             R"({"streams": {"gps": [{"cts": -1e400}]}})",
             R"({"video": {"duration": 1e400}})",
             R"({"source": {"ignored": [2e308]}})",
             R"({"repaired": {"summary": {"totalSamples": 1e999}}})",
             R"(1e400)",
         }) {
        writeTextFile(path, document);
        EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error) << document;
    }
    // Huge whole numbers and the smallest doubles are still numbers.
    writeTextFile(path,
                  R"({"streams": {"gps": [{"cts": 123456789012345678901234567890, "value": [4.9e-324, 1e-400]}]}})");
    const auto dataset = parseTelemetryDatasetFromFile(path);
    ASSERT_EQ(dataset->gps()->size(), 1u);
    EXPECT_EQ(dataset->gps()->front().cts, 123456789012345678901234567890.0);
    EXPECT_EQ(dataset->gps()->front().value, (std::vector<double>{4.9e-324, 0.0}));
}

// Syntax the decoder must refuse however much of the document it would otherwise ignore.
TEST(TelemetryDatasetFile, MalformedJsonAnywhereFailsTheRead) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    for (const char* document : {
             R"({"streams": {}} {"more": 1})",
             R"({"streams": {}}})",
             R"({"source": tru})",
             R"({"source": [1 2]})",
             R"({"source": {"a" 1}})",
             R"({"source": "\q"})",
             R"({"source": nul, "streams": {}})",
             R"({"streams": {"gps": [{"cts": 01}]}})",
             R"({"streams": {"gps": [{"cts": 1,}]}})",
         }) {
        writeTextFile(path, document);
        EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error) << document;
    }
    // A byte order mark and blanks around the document are no syntax.
    writeTextFile(path, "\xEF\xBB\xBF {\"streams\": {\"gps\": [{\"cts\": 1}]}} \n");
    EXPECT_EQ(parseTelemetryDatasetFromFile(path)->gps()->size(), 1u);
}

// Motion streams are checked in the writers' flat form first and read a second time: a fault
// amid thousands of flat entries fails the read exactly as the reference decoder does, and
// entries of every odd form among them read as the in-memory reader reads them.
TEST(TelemetryDatasetFile, EntriesAmidFlatOnesAreCheckedAndReadAsTheReferenceDoes) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    const auto around = [](const std::string& middle) {
        return R"({"streams": {"accl": [)" + motionEntries(3000) + "," + middle + "," + motionEntries(3000, 3000) +
               "]}}";
    };
    for (const std::string& fault : {
             std::string(R"({"cts": 01, "value": [1]})"),
             std::string(R"({"cts": 1, "value": [1e400]})"),
             std::string(R"({"cts": 1, "value": [-]})"),
             std::string(R"({"cts": 1, "note": "\udc00"})"),
             std::string("{\"cts\": 1, \"note\": \"a\tb\"}"),
             std::string("{\"cts\": 1, \"note\": \"\xC0\xAF\"}"),
             std::string(R"({"cts": 1, "value": [tru]})"),
             std::string(R"({"cts": 1} {"cts": 2})"),
             std::string(R"({"cts": 1,})"),
             std::string(R"({"cts": 1, "value": [1,]})"),
             std::string(R"({"cts": 1]})"),
         }) {
        writeTextFile(path, around(fault));
        EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error) << fault;
    }
    for (const std::string& odd : {
             std::string(R"({"cts": null, "value": [null, 2, 3], "date": 1700000000000})"),
             std::string(R"({"cts": 4, "note": "}],{[", "value": [1, 2], "value": [5]})"),
             std::string(R"(7, [1, {"cts": 2}], "text", null, {})"),
             std::string(R"({"cts": 5, "date": "2024-05-01T10:00:00.250Z", "nested": [[[{"a": []}]]]})"),
             std::string(R"({"cts": 1e-400, "value": [123456789012345678901234567890, -0.0, 4.9e-324]})"),
             std::string(R"({"cts": 6, "value": 3})"),
             std::string(R"({"cts": "late", "value": [1]})"),
         }) {
        const std::string document = around(odd);
        writeTextFile(path, document);
        EXPECT_EQ(outcome([&] { return parseTelemetryDatasetFromFile(path); }),
                  outcome([&] { return TelemetryDataset::fromJson(Json::parse(document)); }))
            << odd;
    }
}

// The reader goes through a window of a few bytes as through a whole one: documents whose every
// awkward place (inside a number, an escape or a multi-byte character, between a key and its
// value, around a thinned stream read a second time) falls on a window's edge read exactly as
// the in-memory reader reads them, failures included.
TEST(TelemetryDatasetFile, WindowsOfAFewBytesReadAsTheWholeDocument) {
    const std::string documents[] = {
        R"({"video":{"duration":12.078733,"frameRate":29.97003},"streams":{"gps":[{"cts":1.5e3,"value":[-33.125368,)"
        R"(117.33e-1,15.445,0.59,null],"date":1492457277000},{"cts":250.25,"value":[1E2,2e+2,3.0e-2]}]}})",
        R"({ "source" : "esc\"aped \\ \/ \u00e9\ud83d\ude00 \n\t" , "streams" : { "accl" : [ { "cts" : 0 , )"
        R"("value" : [ 0 , -0.0 , 9.81 ] , "date" : "2024-01-02T03:04:05.250Z" } ] } })",
        "{\"streams\":{\"grav\":[{\"cts\":7,\"value\":[1,2,3],\"note\":\"caf\xC3\xA9 \xE2\x82\xAC "
        "\xF0\x9F\x98\x80\"}]}}",
        R"({"repaired":{"gps":[{"cts":9,"value":[1,2,3]}],"summary":{"totalSamples":12345678901234,"warnings":["a"]}}})",
        R"({"streams":{"gps":[{"cts":"wrong"}]}})",
        R"({"streams":{"gps":[{"cts":1,}]}})",
        R"({"streams":{"gps":[{"cts":1e400}]}})",
        "{\"source\":\"\xC3\"}",
        R"({"source":"\ud800"})",
        R"({"streams": {}} x)",
        "{\"streams\":{\"magn\":[" + motionEntries(90003) + "]}}",
    };
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    for (const std::string& document : documents) {
        writeTextFile(path, document);
        // The reference: the whole document through the usual window; it reads as the in-memory
        // reader reads (the test above), thinned where the file parse thins.
        const std::string whole = outcome([&] { return parseTelemetryDatasetFromFile(path); });
        for (size_t window : {1, 2, 3, 5, 7, 64}) {
            if (document.size() > 100000 && window < 64) {
                continue;  // the long stream once, through a window far smaller than its entries
            }
            EXPECT_EQ(outcome([&] { return parseTelemetryDatasetFromFile(path, nullptr, window); }), whole)
                << document.substr(0, 80) << " through " << window;
        }
        if (document.size() < 100000) {
            const std::string inMemory = outcome([&] { return TelemetryDataset::fromJson(Json::parse(document)); });
            EXPECT_EQ(inMemory.rfind("failed: ", 0) == 0, whole.rfind("failed: ", 0) == 0) << document;
            if (inMemory.rfind("failed: ", 0) != 0) {
                EXPECT_EQ(whole, inMemory) << document;
            }
        }
    }
    // The long stream read again past the limit is thinned as a whole read thins it.
    writeTextFile(path, documents[std::size(documents) - 1]);
    EXPECT_EQ(parseTelemetryDatasetFromFile(path, nullptr, 64)->magn()->size(), 45002u);
}

// The text after the opening brace is no document: malformed JSON, not a payload of the wrong
// shape. Trailing content, a number beyond a double and nesting deeper than the reader goes keep
// failing as malformed.
TEST(TelemetryDatasetFile, ADocumentWithoutItsOpeningBraceIsMalformed) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("document.json"));
    for (const std::string& document :
         {std::string(R"("video":{"duration":1},"streams":{"gps":[]}})"), std::string(R"({"streams":{}} {})"),
          std::string(R"({"video":{"duration":1e400}})"),
          std::string(R"({"source":)") + std::string(2000, '[') + std::string(2000, ']') + "}"}) {
        writeTextFile(path, document);
        EXPECT_THROW(parseTelemetryDatasetFromFile(path), Json::parse_error) << document.substr(0, 60);
    }
}

// A file cut short by another process while it is read is a read error, never a crash: the
// window reads with ordinary reads up to the size the file had when it was opened.
TEST(TelemetryDatasetFile, AFileThatShrinksWhileReadIsAReadError) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("long.json"));
    writeTextFile(path, "{\"streams\":{\"accl\":[" + motionEntries(20000) + "]}}");
    const std::string name = QFile::encodeName(path).toStdString();
    orvelle::TelemetryFileWindow window(name, 4096, nullptr);
    for (int index = 0; index < 10000; ++index) {
        ASSERT_GE(window.get(), 0);
    }
    ASSERT_EQ(::truncate(name.c_str(), 12000), 0);
    EXPECT_THROW(
        {
            while (window.get() >= 0) {
            }
        },
        orvelle::FileSystemError);
}
