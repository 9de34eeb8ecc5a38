/*
 * Checks how the endurance clock gets its start time: typed twelve-hour text is parsed to seconds
 * of the day, the first usable GPS date is reduced to the same range, and a manual override held
 * by the studio state takes precedence over the GPS value. Formatting goes the other way and wraps
 * at midnight. Absent or unusable input yields an empty optional, which stays distinct from 0, a
 * valid midnight.
 */
#include "overlays/model/endurance_clock_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/shared_list.h"
#include "support/studio_state_fixture.h"
#include "telemetry/model/telemetry_dataset.h"

using namespace orvelle;

TEST(EnduranceClockTime, ParsesTwelveHourTextAndRejectsTheRest) {
    struct Case {
        QString text;
        std::optional<int> seconds;
    };
    // Text without AM or PM is taken as it stands, so " 9 : 05 " is 32700 s. The hour must be 1 to
    // 12 and minutes need two digits. The last row is a valid time padded to 65 characters, which
    // is too long even though spaces are otherwise accepted.
    const Case cases[] = {
        {QStringLiteral("4:35 pm"), 16 * 3600 + 35 * 60},
        {QStringLiteral("12:00 AM"), 0},
        {QStringLiteral("12:30:15 PM"), 12 * 3600 + 30 * 60 + 15},
        {QStringLiteral(" 9 : 05 "), 9 * 3600 + 5 * 60},
        {QStringLiteral("11:59:59 pm"), 86399},
        {QStringLiteral("0:30"), std::nullopt},
        {QStringLiteral("13:00"), std::nullopt},
        {QStringLiteral("4:5"), std::nullopt},
        {QStringLiteral("4:35:60"), std::nullopt},
        {QStringLiteral("4:60"), std::nullopt},
        {QStringLiteral("4:35 xm"), std::nullopt},
        {QString(), std::nullopt},
        // Arabic-Indic digits: "٤:٣٥".
        {QString::fromUtf8("\u0664:\u0663\u0665"), std::nullopt},
        {QStringLiteral("4:35") + QString(61, QLatin1Char(' ')), std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parseClockTime12h(test.text), test.seconds) << test.text.toStdString();
    }
}

TEST(EnduranceClockTime, FormatsTheTimeOfDay) {
    EXPECT_EQ(formatClockTime12h(0), "12:00:00 AM");
    EXPECT_EQ(formatClockTime12h(16 * 3600 + 35 * 60), "4:35:00 PM");
    EXPECT_EQ(formatClockTime12h(12 * 3600 + 5), "12:00:05 PM");
    // Times outside the day wrap both ways: 3661 s past one full day is 1:01:01, and -1 is the
    // last second of the day before.
    EXPECT_EQ(formatClockTime12h(86400 + 3661), "1:01:01 AM");
    EXPECT_EQ(formatClockTime12h(-1), "11:59:59 PM");
}

namespace {

std::shared_ptr<const TelemetryDataset> gpsWithDates(const std::vector<std::optional<double>>& dates) {
    std::vector<TelemetryRawSample> gps;
    for (std::size_t index = 0; index < dates.size(); ++index) {
        // Samples sit 100 ms apart and differ only in their date, in milliseconds since 1970, so
        // the result can depend on nothing else.
        gps.push_back(TelemetryRawSample{index * 100.0, {46.0, 7.0, 500.0, 5.0}, dates[index]});
    }
    return TelemetryDataset::create(10.0, 30.0, TelemetryStreams{makeSharedList(std::move(gps))});
}

}  // namespace

TEST(EnduranceClockTime, GpsStartIsTheFirstFiniteDateAsATimeOfDay) {
    const double day = 86400000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<std::optional<double>> dates;
        std::optional<int> seconds;
    };
    // Seconds are rounded down, also below zero: -1500 ms is -1.5 s, which floors to -2 and wraps
    // to 86398. The third row takes the first finite date in list order, giving 5, although the
    // 7000 after it is earlier.
    const Case cases[] = {
        {{20000 * day + (22 * 3600 + 13 * 60 + 20.5) * 1000}, 22 * 3600 + 13 * 60 + 20},
        {{-1500.0}, 86398},  // 1.5 s before 1970
        {{std::nullopt, nan, 3 * day + 5000.0, 7000.0}, 5},
        {{1e300}, static_cast<int>(std::fmod(std::floor(1e300 / 1000.0), 86400.0))},
        {{std::nullopt, nan}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& test : cases) {
        const std::optional<int> seconds = gpsStartTimeOfDaySeconds(*gpsWithDates(test.dates));
        EXPECT_EQ(seconds, test.seconds);
        if (seconds) {
            EXPECT_GE(*seconds, 0);
            EXPECT_LE(*seconds, 86399);
        }
    }
    EXPECT_EQ(formatClockTime12h(*gpsStartTimeOfDaySeconds(*gpsWithDates({(22 * 3600 + 13 * 60 + 20.5) * 1000}))),
              "10:13:20 PM");
}

TEST(EnduranceClockTime, TheOverrideWinsOverTheGpsStart) {
    orvelle::testing::StudioFixture fixture;
    StudioState& studio = fixture.studio();
    EXPECT_EQ(studio.enduranceClockStartSeconds(std::nullopt), std::nullopt);
    EXPECT_EQ(studio.enduranceClockStartSeconds(300), 300);
    // Set only after the two checks above, which need a studio without an override. Once set it
    // also applies when there is no GPS start.
    studio.setEnduranceClockStartTimeOverride(16 * 3600);
    EXPECT_EQ(studio.enduranceClockStartSeconds(300), 16 * 3600);
    EXPECT_EQ(studio.enduranceClockStartSeconds(std::nullopt), 16 * 3600);
}
