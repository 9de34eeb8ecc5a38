/*
 * Builds small MP4 files in memory, runs the trailer parser over them and checks which GPS samples
 * come back. Sample bodies become trailer records, the records go into an inst box with or without
 * an index, and the parse helper puts that box at the end of a file. Damaged variants are made by
 * overwriting bytes of a box that parses well. Further on, parsed samples are turned into the
 * telemetry document, whose JSON text is compared whole, and then corrected with the facts of the
 * video asset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "insta360/model/insta360_telemetry.h"
#include "insta360/model/insta360_trailer_parser.h"
#include "support/mp4_box_builder.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Takes the fields by value, so moving the time on by one second per sample leaves the caller's
// copy alone. A count of 0 gives an empty body.
std::string samples(int count, GpsSampleFields fields = {}) {
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += gpsSample(fields);
        ++fields.seconds;
    }
    return body;
}

// The inst box comes last, behind a moov box without content, so the trailer's final bytes are
// also the final bytes of the file.
std::vector<Insta360GpsSample> parse(const std::string& inst) {
    const std::string file = ftypBox() + box("moov", "") + inst;
    return Insta360TrailerParser::parse(memoryRangeReader(file), file.size()).samples;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Insta360Trailer, IndexRoadAndFallbackWalk) {
    // A record that is not GPS data; it stands beside or between GPS records to show that both
    // roads pass over it.
    const TrailerRecord other{0x300, std::string(40, 'i')};
    struct Case {
        const char* name;
        std::string inst;
        size_t count;
    };
    // The flag after the records chooses whether the box gets an index. Id 7 counts as GPS only
    // through the index, while 0x700 works on both roads. The walk adds up the records it finds,
    // here 2 + 3 = 5. A cut body of 100 bytes holds one whole sample of 53 bytes and 47 left over.
    // The oversized entry claims 53 x 80 = 4240 bytes where 106 exist.
    const Case cases[] = {
        {"index of one GPS record", instBox({other, {0x700, samples(100)}}, true), 100},
        {"id 7 in the index", instBox({{7, samples(3)}}, true), 3},
        {"id 7 in the fallback walk", instBox({{7, samples(3)}}, false), 0},
        {"fallback walk over two GPS records", instBox({{0x700, samples(2)}, other, {0x700, samples(3)}}, false), 5},
        {"106 bytes", instBox({{0x700, samples(2)}}, true), 2},
        // Not a multiple of 53: skipped by the index road, decoded whole by the fallback walk.
        {"100 bytes through the index", instBox({{0x700, samples(2).substr(0, 100)}}, true), 0},
        {"100 bytes in the fallback walk", instBox({{0x700, samples(2).substr(0, 100)}}, false), 1},
        // Read as it stands, the record would give its two samples.
        {"index entry reaching past the trailer",
         instBox({{7, samples(2)}}, true, {}, [](std::vector<IndexEntry>& entries) { entries[0].size = 53 * 80; }), 0},
        {"no inst box", box("free", samples(3)), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.inst).size(), c.count) << c.name;
    }
}

TEST(Insta360Trailer, DamagedTailsGiveNothing) {
    const std::string good = instBox({{0x700, samples(2)}}, true);
    // The length field starts 38 bytes into the last 78, so 40 bytes before the end of the box.
    const size_t lengthAt = good.size() - 78 + 38;
    std::string wrongSignature = good;
    wrongSignature.back() = 'X';
    std::string zeroLength = good;
    zeroLength.replace(lengthAt, 4, le32(0));
    std::string tooLong = good;
    // One byte more than the entire inst box, though the file does have that many bytes, since
    // ftyp and moov come first.
    tooLong.replace(lengthAt, 4, le32(static_cast<uint32_t>(good.size() + 1)));
    std::string hugeSize = good;
    // The largest 32-bit value: added to an offset in 32-bit arithmetic it would wrap round to a
    // small number.
    hugeSize.replace(good.size() - 78 + 2, 4, le32(0xFFFFFFFF));
    // The box with the payload "short" is smaller than the 78-byte tail, so a tail position
    // counted back from its end would fall before its start.
    for (const std::string& inst : {wrongSignature, zeroLength, tooLong, box("inst", "short"), hugeSize}) {
        EXPECT_TRUE(parse(inst).empty());
    }
}

TEST(Insta360Trailer, SampleDecoding) {
    // Fields a row doesn't name keep the builder's defaults, latitude 45.5 and longitude 7.2. The
    // expected coordinates are read only when the sample is kept.
    const struct {
        const char* name;
        GpsSampleFields fields;
        bool kept;
        double latitude;
        double longitude;
    } cases[] = {
        {"south", {.latitude = 45.5, .latitudeHemisphere = 'S'}, true, -45.5, 7.2},
        {"negative north stays", {.latitude = -45.5, .latitudeHemisphere = 'N'}, true, -45.5, 7.2},
        {"west", {.longitude = 7.2, .longitudeHemisphere = 'W'}, true, 45.5, -7.2},
        {"any other than E", {.longitude = 7.2, .longitudeHemisphere = '?'}, true, 45.5, -7.2},
        {"negative east stays", {.longitude = -7.2, .longitudeHemisphere = 'E'}, true, 45.5, -7.2},
        {"no fix", {.fix = 'V'}, false, 0, 0},
        {"latitude out of range", {.latitude = 90.5}, false, 0, 0},
        {"longitude out of range", {.longitude = 180.5}, false, 0, 0},
        {"latitude not a number", {.latitude = kNaN}, false, 0, 0},
        {"longitude not a number", {.longitude = kNaN}, false, 0, 0},
        {"altitude infinite", {.altitude = kInfinity}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto decoded = parse(instBox({{0x700, gpsSample(c.fields)}}, true));
        // Must stop the test on a mismatch, because the checks below read the first sample.
        ASSERT_EQ(decoded.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_DOUBLE_EQ(decoded[0].latitude, c.latitude) << c.name;
            EXPECT_DOUBLE_EQ(decoded[0].longitude, c.longitude) << c.name;
        }
    }
    // 1000 s and 1500 ms give 1,000,500 rather than 1,001,500: only the part of the milliseconds
    // below a full second counts.
    const auto late = parse(instBox({{0x700, gpsSample({.seconds = 1000, .milliseconds = 1500})}}, true));
    EXPECT_EQ(late.at(0).timeMs, 1'000'500);
}

TEST(Insta360Trailer, DocumentOfSortedSamplesWithFiniteNumbers) {
    const std::string body = gpsSample({.seconds = 1002, .speed = kNaN, .extraValue = kInfinity}) +
                             gpsSample({.seconds = 1000, .milliseconds = 250}) + gpsSample({.seconds = 1001});
    Insta360TrailerParseResult parsed;
    parsed.samples = parse(instBox({{0x700, body}}, true));
    // Speed and the extra value may be non-finite without losing the sample, unlike the
    // coordinates and the altitude.
    ASSERT_EQ(parsed.samples.size(), 3u);
    // Times count from the earliest sample: 1000.250 s becomes 0, 1001 s becomes 750 ms and 1002 s
    // becomes 1750 ms, which is also the duration of 1.75 s. The non-finite speed and extra value
    // are written as 0.0.
    EXPECT_EQ(dumpJson(insta360TelemetryDocument(parsed)),
              R"({"video":{"duration":1.75,"frameRate":59.94},"streams":{"gps":[)"
              R"({"cts":0.0,"date":1000250.0,"value":[45.5,7.2,500.0,3.0,1.0]},)"
              R"({"cts":750.0,"date":1001000.0,"value":[45.5,7.2,500.0,3.0,1.0]},)"
              R"({"cts":1750.0,"date":1002000.0,"value":[45.5,7.2,500.0,0.0,0.0]}]},"source":"insta360_embedded"})");

    Json document = insta360TelemetryDocument(parsed);
    // The asset's 15 s replace the shorter 1.75 s. A document that is already longer, as the next
    // one with 20 s, keeps its duration and takes just the frame rate.
    applyAssetVideoFacts(document, 15.0, 29.97);
    EXPECT_EQ(dumpJson(document["video"]), R"({"duration":15.0,"frameRate":29.97})");
    Json longer = Json::parse(R"({"video":{"duration":20.0,"frameRate":59.94}})");
    applyAssetVideoFacts(longer, 15.0, 30.0);
    EXPECT_EQ(dumpJson(longer["video"]), R"({"duration":20.0,"frameRate":30.0})");
    Json untouched = insta360TelemetryDocument(parsed);
    // A duration of 0 leaves the frame rate alone too, although 30 would be usable.
    applyAssetVideoFacts(untouched, 0.0, 30.0);
    EXPECT_EQ(untouched["video"], insta360TelemetryDocument(parsed)["video"]);
    Json noVideo = Json::object();
    applyAssetVideoFacts(noVideo, 12.0, 25.0);
    EXPECT_EQ(dumpJson(noVideo), R"({"video":{"duration":12.0,"frameRate":25.0}})");
}

TEST(Insta360Trailer, BigRecordsDecodeAcrossReadsUpToTheSampleCap) {
    // One record of 9000 x 53 = 477,000 bytes. Since 53 divides no power of two, reads of such a
    // size would end in the middle of a sample.
    EXPECT_EQ(parse(instBox({{0x700, samples(9000)}}, true)).size(), 9000u);
    // Headers beyond the walk cap are not looked at.
    std::vector<TrailerRecord> records{{0x700, samples(1)}};
    // The walk goes from the last record to the first, so these fillers use up the whole cap
    // before the GPS record at the front is reached.
    for (int i = 0; i < Insta360TrailerParser::kMaxHeadersWalked; ++i) {
        records.push_back({0x101, "x"});
    }
    EXPECT_TRUE(parse(instBox(records, false)).empty());
    // Drops one filler, which makes the GPS record the last one still within the cap.
    records.resize(Insta360TrailerParser::kMaxHeadersWalked);
    EXPECT_EQ(parse(instBox(records, false)).size(), 1u);
}
