/*
 * Checks the file writer against two readers: the in-memory one, fromJson on a parsed tree, and
 * the file reader parseTelemetryDatasetFromFile. Each source document is read both ways, written
 * to a temporary folder and read again, with the in-memory result as the reference. A second test
 * covers a write that cannot start and a target folder that does not exist yet.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>
#include <sstream>
#include <string>

#include "core/file_system_error.h"
#include "core/json_write.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry/model/telemetry_dataset_writer.h"
#include "telemetry_test_data.h"

using orvelle::Json;
using orvelle::parseTelemetryDatasetFromFile;
using orvelle::TelemetryDataset;
using orvelle::writeTelemetryDatasetFile;
using orvelle::testing::sourceFile;
using orvelle::testing::TempFolder;
using orvelle::testing::writeTextFile;

namespace {

// Binary mode keeps line endings as stored, so the text compared is what the writer produced. A
// file that cannot be opened gives an empty string.
std::string fileText(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The documents the extraction tool writes for real recordings, and one with everything a
// dataset can hold: read, written and read again they give the dataset the in-memory reader
// gives, and the written text is the document toJson describes.
TEST(TelemetryDatasetWriter, RoundTripsThroughTheFileReader) {
    TempFolder folder;
    QStringList sources;
    for (const char* name : {"karma.mp4", "karma.raw", "hero5.raw", "hero6.raw"}) {
        sources << sourceFile(QStringLiteral("tests/telemetry/expected/%1.json").arg(QString::fromLatin1(name)));
    }
    const QString rich = folder.file(QStringLiteral("rich.json"));
    // Holds values that are easy to lose in writing: negative zero, the smallest positive and the
    // largest double, 0.30000000000000004, a sample without value, quotes, control characters and
    // non-ASCII text.
    writeTextFile(rich, R"({"video": {"duration": 12.5, "frameRate": 29.97002997002997},
        "streams": {"gps": [{"cts": 0, "value": [45.1, 7.2, 300, 12.5, 0, 0, 0, 1.5, 3], "date": 1700000000000},
                            {"cts": 1e-7, "value": [-0.0, 1e21, 5e-324, 1.7976931348623157e308]}],
                    "accl": [{"cts": 2.5, "value": [0.1, 0.2, 0.30000000000000004]}], "magn": [{"cts": 3}]},
        "repaired": {"gps": [{"cts": 0, "value": [45.1, 7.2, 300]}, {"cts": 1000, "value": [45.2, 7.3, 301]}],
                     "summary": {"totalSamples": 2, "heldSamples": 1, "repairedCoverageRatio": 0.5, "confidenceScore": 1,
                                 "warnings": ["Quote \" and back\\slash", "tab\tline\nend", "ünïcödé ✓"]}}})");
    // Must come last: each pass overwrites written.json, and the text checks after the loop expect
    // this document in it.
    sources << rich;
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const auto reference = TelemetryDataset::fromJson(Json::parse(fileText(source)));
        const auto read = parseTelemetryDatasetFromFile(source);
        EXPECT_EQ(orvelle::dumpJson(read->toJson()), orvelle::dumpJson(reference->toJson()));

        const QString written = folder.file(QStringLiteral("written.json"));
        writeTelemetryDatasetFile(written, *read);
        EXPECT_FALSE(QFileInfo::exists(written + QStringLiteral(".tmp")));
        // Compares parsed values, not text, because the file writer spells a whole number as 0
        // where dumpJson gives 0.0.
        EXPECT_EQ(Json::parse(fileText(written)), reference->toJson());
        EXPECT_EQ(orvelle::dumpJson(parseTelemetryDatasetFromFile(written)->toJson()),
                  orvelle::dumpJson(reference->toJson()));
    }
    // Whole numbers carry no fraction; every double reads back as itself.
    const std::string text = fileText(folder.file(QStringLiteral("written.json")));
    EXPECT_NE(
        text.find(
            R"({"video":{"duration":12.5,"frameRate":29.97002997002997},"streams":{"gps":[{"cts":0,"value":[45.1,7.2,300,)"),
        std::string::npos)
        << text.substr(0, 200);
    // Negative zero keeps its sign, which a comparison of parsed numbers would miss, as -0 equals
    // 0.
    EXPECT_NE(text.find(R"("value":[-0,1e+21,5e-324,1.7976931348623157e+308])"), std::string::npos);
}

TEST(TelemetryDatasetWriter, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("dataset.json"));
    writeTextFile(path, "old");
    const auto dataset =
        TelemetryDataset::fromJson(Json::parse(R"({"streams": {"gps": [{"cts": 1, "value": [1, 2]}]}})"));
    // The temporary name is taken by a folder: the write cannot start.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp")));
    // The failure must come before the target is touched, so the old content is still there in
    // full.
    EXPECT_THROW(writeTelemetryDatasetFile(path, *dataset), orvelle::FileSystemError);
    EXPECT_EQ(fileText(path), "old");
    ASSERT_TRUE(QDir(path + QStringLiteral(".tmp")).removeRecursively());

    // The missing folders new and new/folder are created by the writer; reading back one gps
    // sample shows that the file landed there.
    writeTelemetryDatasetFile(folder.file(QStringLiteral("new/folder/dataset.json")), *dataset);
    EXPECT_EQ(parseTelemetryDatasetFromFile(folder.file(QStringLiteral("new/folder/dataset.json")))->gps()->size(), 1u);
}
