/*
 * Feeds GPX text to the parser and checks the points, creator, bounds and times it returns, then
 * the telemetry document built from them. The parser scans for the pieces it needs, so many cases
 * use damaged or incomplete documents that a strict XML reader would refuse. Points come out
 * sorted by time, and offsets, duration and derived speeds all build on that order. The last test
 * covers the fingerprint that identifies a file by path, size and modification time, using a real
 * file whose time is set by hand.
 */
#include "gps/model/gpx_parser.h"

#include <gtest/gtest.h>

#include <QFile>

#include <ctime>
#include <ostream>
#include <numbers>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_bytes.h"
#include "core/sha256_hex.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// Readable failures instead of the record's bytes.
void PrintTo(const GpxTrackPoint& point, std::ostream* out) {
    // GoogleTest finds this printer through the namespace of the point type, so it has to stay
    // outside the unnamed namespace below. A missing value prints as none to keep it apart from a
    // real 0.
    const auto optional = [](const std::optional<double>& value) {
        return value ? std::to_string(*value) : std::string("none");
    };
    *out << "{lat " << point.lat << ", lon " << point.lon << ", timeMs " << point.timeMs << ", ele "
         << optional(point.ele) << ", speed " << optional(point.speed) << "}";
}

namespace {

// 2024-05-01T10:00:00Z
constexpr int64_t kTenOClockMs = 1714557600000;

// The head goes between the root tag and the track, where a bounds element can be placed. The
// points are inserted unchecked, so a case can leave one unclosed.
std::string gpxWith(const std::string& trackPoints, const std::string& head = {}) {
    return R"(<?xml version="1.0"?><gpx version="1.1" creator="test">)" + head + "<trk><trkseg>" + trackPoints +
           "</trkseg></trk></gpx>";
}

// Local time is the machine's: pin the zone (India, +05:30 all year) for the test's life.
class PinnedTimeZone {
public:
    PinnedTimeZone() {
        // POSIX zone strings count hours west of Greenwich as positive, so the minus sign here
        // means 5:30 ahead of UTC. No daylight rule follows, so the offset is constant.
        environment_.set("TZ", QStringLiteral("IST-5:30"));
        // The C library keeps the zone it has read, so a change of the variable has to be
        // announced.
        tzset();
    }

private:
    // Members are destroyed in reverse order of declaration, so this one has to stay above
    // environment_. The other way round, the zone would be read again while TZ still held the
    // pinned value.
    struct ReadZoneAgain {
        ~ReadZoneAgain() { tzset(); }
    } readZoneAgain_;  // destroyed after environment_ has restored TZ
    testing::ScopedEnvironment environment_;
};

struct PointCase {
    const char* name;
    std::string trackPoints;
    std::vector<GpxTrackPoint> expected;
};

TEST(GpxParser, ReadsTheTrackPointsTheScansFind) {
    // Needed by the case without a zone: 15:30 local time minus 5:30 is 10:00 UTC, whatever zone
    // the machine uses.
    const PinnedTimeZone zone;
    // Tag names must match as a whole: timezone begins with time and elevation with ele, yet
    // neither may supply a value. A bad latitude, longitude or time drops the point, while a bad
    // ele or speed only leaves that field empty. 1e999 is too large for a double and counts as not
    // finite. A fraction of .9999 s becomes 999 ms and is not rounded up into the next second.
    const PointCase cases[] = {
        {"prefixed point, upper-case LAT in single quotes, prefixed time",
         R"(<g:trkpt LAT='45.5' lon="7.25"><g:time>2024-05-01T10:00:00Z</g:time></g:trkpt>)",
         {{45.5, 7.25, kTenOClockMs, std::nullopt, std::nullopt}}},
        {"a point without time, with a bad time or an empty latitude is skipped",
         R"(<trkpt lat="1" lon="2"><ele>5</ele></trkpt>)"
         R"(<trkpt lat="1" lon="2"><time>yesterday</time></trkpt>)"
         R"(<trkpt lat="" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="3" lon="4"><time>2024-05-01T10:00:01Z</time></trkpt>)",
         {{3, 4, kTenOClockMs + 1000, std::nullopt, std::nullopt}}},
        {"timezone and elevation children are neither time nor ele",
         R"(<trkpt lat="1" lon="2"><timezone>2024-05-01T09:00:00Z</timezone><elevation>99</elevation>)"
         R"(<time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="5" lon="6"><timezone>2024-05-01T09:00:00Z</timezone></trkpt>)",
         {{1, 2, kTenOClockMs, std::nullopt, std::nullopt}}},
        {"a self-closing point is skipped and the next point is read as it is",
         R"(<trkpt lat="1" lon="2"/><trkpt lat="3" lon="4"><time>2024-05-01T10:00:05Z</time><ele>7</ele></trkpt>)",
         {{3, 4, kTenOClockMs + 5000, 7.0, std::nullopt}}},
        {"points out of order come out sorted by time",
         R"(<trkpt lat="3" lon="3"><time>2024-05-01T10:00:02Z</time></trkpt>)"
         R"(<trkpt lat="1" lon="1"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="2" lon="2"><time>2024-05-01T10:00:01Z</time></trkpt>)",
         {{1, 1, kTenOClockMs, std::nullopt, std::nullopt},
          {2, 2, kTenOClockMs + 1000, std::nullopt, std::nullopt},
          {3, 3, kTenOClockMs + 2000, std::nullopt, std::nullopt}}},
        {"a time without zone is local; fractions drop toward the past",
         R"(<trkpt lat="1" lon="1"><time>2024-05-01T15:30:00</time></trkpt>)"
         R"(<trkpt lat="2" lon="2"><time> 2024-05-01T10:00:00.9999+00:00 </time></trkpt>)",
         {{1, 1, kTenOClockMs, std::nullopt, std::nullopt}, {2, 2, kTenOClockMs + 999, std::nullopt, std::nullopt}}},
        {"numbers that are not finite are no numbers",
         R"(<trkpt lat="NaN" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="1" lon="Infinity"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="1e999" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat=" 1.5 " lon="-2"><time>2024-05-01T10:00:00Z</time><ele>nan</ele><speed>inf</speed></trkpt>)",
         {{1.5, -2, kTenOClockMs, std::nullopt, std::nullopt}}},
        {"a document cut inside a point keeps the points before it",
         R"(<trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>)"
         R"(<trkpt lat="3" lon="4"><time>2024-05-01T10:00:01Z</time>)",
         {{1, 2, kTenOClockMs, std::nullopt, std::nullopt}}},
    };
    for (const PointCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const GpxParseResult result = GpxParser::parse(gpxWith(testCase.trackPoints));
        EXPECT_EQ(*result.points, testCase.expected);
    }
}

TEST(GpxParser, CreatorIsDecodedExactlyOnceAndAlwaysValidText) {
    struct CreatorCase {
        std::string document;
        std::optional<std::string> creator;
    };
    // Decoding runs once: &amp;lt; turns into &lt; and stops there, where a second pass would make
    // it a bare <. The byte 0xFF can never occur in UTF-8 and is replaced by U+FFFD, three bytes
    // long. The last case has a tag that merely begins with gpx, so its creator is not taken.
    const CreatorCase cases[] = {
        {R"(<gpx creator="A &amp;lt; B &amp; &quot;C&quot;">)", "A &lt; B & \"C\""},
        {R"(<g:GPX Creator='It&apos;s &lt;me&gt;'>)", "It's <me>"},
        {"<gpx creator=\"bad \xff byte\">", "bad \xEF\xBF\xBD byte"},
        {R"(<gpx version="1.1">)", std::nullopt},
        {R"(<gpxtpx:data creator="not the root">)", std::nullopt},
    };
    for (const CreatorCase& testCase : cases) {
        SCOPED_TRACE(testCase.document);
        EXPECT_EQ(GpxParser::parse(testCase.document).creator, testCase.creator);
    }
}

TEST(GpxParser, BoundsComeFromTheBoundsElementElseFromThePoints) {
    // The smallest latitude and the smallest longitude come from different points, so the fallback
    // has to look at each axis separately.
    const std::string points = R"(<trkpt lat="45.5" lon="7.5"><time>2024-05-01T10:00:00Z</time></trkpt>)"
                               R"(<trkpt lat="45.25" lon="7.75"><time>2024-05-01T10:00:01Z</time></trkpt>)";
    // All four attributes are present but none is a finite number, so each falls back to the
    // points.
    const GpxParseResult fallBack =
        GpxParser::parse(gpxWith(points, R"(<bounds minlat="abc" minlon="NaN" maxlat="Infinity" maxlon="1e999"/>)"));
    EXPECT_EQ(fallBack.minLat, 45.25);
    EXPECT_EQ(fallBack.minLon, 7.5);
    EXPECT_EQ(fallBack.maxLat, 45.5);
    EXPECT_EQ(fallBack.maxLon, 7.75);

    // The choice is made for each side: minlat and maxlon are taken as given, even though the
    // points reach only 45.25 and 7.75, and the other two are computed.
    const GpxParseResult given = GpxParser::parse(gpxWith(points, R"(<bounds minlat="40" maxlon='9'/>)"));
    EXPECT_EQ(given.minLat, 40.0);
    EXPECT_EQ(given.minLon, 7.5);
    EXPECT_EQ(given.maxLat, 45.5);
    EXPECT_EQ(given.maxLon, 9.0);

    // With neither points nor bounds the limits and the start have no value, while the duration is
    // a plain 0.
    const GpxParseResult empty = GpxParser::parse("<gpx></gpx>");
    EXPECT_TRUE(empty.points->empty());
    EXPECT_EQ(empty.minLat, std::nullopt);
    EXPECT_EQ(empty.maxLon, std::nullopt);
    EXPECT_EQ(empty.startTimeMs(), std::nullopt);
    EXPECT_EQ(empty.durationMs(), 0.0);
}

TEST(GpxParser, HandWrittenFileWithWaypointsTwoTracksAndExtensions) {
    const std::string text = readFileBytes(testing::sourceFile(QStringLiteral("tests/gps/fixtures/two_tracks.gpx")));
    const GpxParseResult result = GpxParser::parse(text);
    EXPECT_EQ(result.creator, "Trail Logger 2 & Co");
    // Waypoints and route points are ignored; both tracks and their segments join in time order.
    const std::vector<GpxTrackPoint> expected = {
        {45.5, 7.3, kTenOClockMs, 800.0, std::nullopt},
        {45.51, 7.31, kTenOClockMs + 5500, std::nullopt, std::nullopt},
        {45.6, 7.4, kTenOClockMs + 3600000, 812.0, std::nullopt},
        {45.61, 7.41, kTenOClockMs + 3610000, 815.5, 7.25},
    };
    EXPECT_EQ(*result.points, expected);
    // The points span only 45.5 to 45.61 in latitude, so these wider limits show that the file's
    // own bounds were used.
    EXPECT_EQ(result.minLat, 45.0);
    EXPECT_EQ(result.minLon, 7.0);
    EXPECT_EQ(result.maxLat, 46.0);
    EXPECT_EQ(result.maxLon, 8.0);
    EXPECT_EQ(result.startTimeMs(), kTenOClockMs);
    EXPECT_EQ(result.endTimeMs(), kTenOClockMs + 3610000);
    EXPECT_EQ(result.durationMs(), 3610000.0);

    // The telemetry document reads back as a dataset with one GPS sample per point.
    const auto dataset = TelemetryDataset::fromJson(result.toTelemetryJson());
    // Stops the test on a wrong count, since the lines below index the samples.
    ASSERT_EQ(dataset->gps()->size(), 4u);
    EXPECT_EQ(dataset->durationSeconds(), 3610.0);
    // The value holds latitude, longitude, elevation and speed, in that order.
    EXPECT_EQ(dataset->gps()->at(3).value, (std::vector<double>{45.61, 7.41, 815.5, 7.25}));
    // cts counts milliseconds from the first point, while date keeps the absolute epoch time of
    // the same sample.
    EXPECT_EQ(dataset->gps()->at(2).cts, 3600000.0);
    EXPECT_EQ(dataset->gps()->at(2).date, static_cast<double>(kTenOClockMs + 3600000));
}

TEST(GpxParser, TelemetryDocumentDerivesMissingSpeedsFromTheNeighbour) {
    const Json empty = GpxParser::parse("<gpx/>").toTelemetryJson();
    EXPECT_EQ(empty, Json::parse(R"({"video":{"duration":0.0,"frameRate":30.0},"streams":{"gps":[]}})"));

    // A single point has no neighbour to derive a speed from, so speed is written as 0, and so is
    // the missing elevation.
    const Json one = GpxParser::parse(gpxWith(R"(<trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt>)"))
                         .toTelemetryJson();
    EXPECT_EQ(one, Json::parse(R"({"video":{"duration":0.0,"frameRate":30.0},"streams":{"gps":[)"
                               R"({"cts":0.0,"date":1714557600000.0,"value":[1.0,2.0,0.0,0.0]}]}})"));

    // Ten seconds apart along the equator by 0.001 degrees: both get the same speed.
    const Json two = GpxParser::parse(gpxWith(R"(<trkpt lat="0" lon="0.001"><time>2024-05-01T10:00:10Z</time>)"
                                              R"(<ele>3</ele></trkpt>)"
                                              R"(<trkpt lat="0" lon="0"><time>2024-05-01T10:00:00Z</time></trkpt>)"))
                         .toTelemetryJson();
    // Along the equator the distance is the Earth's radius times the angle in radians: about
    // 111.19 m for 0.001 degrees, or 11.119 m/s over ten seconds.
    const double metresPerSecond = 6.371e6 * (0.001 * std::numbers::pi / 180.0) / 10.0;
    const Json& samples = two["streams"]["gps"];
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(two["video"]["duration"], 10.0);
    EXPECT_EQ(samples[0]["cts"], 0.0);
    EXPECT_EQ(samples[1]["cts"], 10000.0);
    // The later point stands first in the document, so finding its elevation in the second sample
    // shows that sorting came first.
    EXPECT_EQ(samples[1]["value"][2], 3.0);
    // The first sample has no predecessor and takes its speed from the step to the next one. The
    // small tolerance allows for rounding in the distance formula.
    EXPECT_NEAR(samples[0]["value"][3].get<double>(), metresPerSecond, 1e-9);
    EXPECT_NEAR(samples[1]["value"][3].get<double>(), metresPerSecond, 1e-9);
}

TEST(GpxFileFingerprint, DigestOfPathSizeAndWholeMillisecondsChangesWhenTouched) {
    testing::TempFolder folder;
    const QString path = folder.file(QStringLiteral("ride.gpx"));
    {
        // The inner block closes the file, so its six bytes are written out before the time is
        // set. A later flush would change the modification time again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<gpx/>");
    }
    // Sets access and modification time alike. A failed assertion leaves only this lambda, not the
    // test around it.
    const auto setModified = [&](time_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    // One nanosecond short of the next second: the expected 999 ms shows that the rest is cut off
    // and not rounded up.
    setModified(1714557600, 999999999);
    const auto version = regularFileVersion(path);
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (FileVersion{6, 1714557600999}));
    const QString fingerprint = gpxFileFingerprint(path, *version);
    // The digest covers path, size and milliseconds joined by bars, as UTF-8. Changing this format
    // would change the fingerprint of every file.
    EXPECT_EQ(fingerprint, sha256Hex((path + QStringLiteral("|6|1714557600999")).toUtf8()));

    // Nanoseconds always count forward from the second, so -2 s plus half a second is -1.5 s, or
    // -1500 ms.
    setModified(-2, 500000000);  // before 1970: still toward the past
    EXPECT_EQ(regularFileVersion(path), (FileVersion{6, -1500}));
    // Path and size are unchanged, so the time alone makes the difference.
    EXPECT_NE(gpxFileFingerprint(path, *regularFileVersion(path)), fingerprint);
    // A folder exists but is not a regular file, so it has no version.
    EXPECT_EQ(regularFileVersion(folder.path()), std::nullopt);
}

}  // namespace
}  // namespace orvelle
