/*
 * Pins down which overlay ids count as square gauges: the eight listed spellings pass, while ids
 * such as map, an empty string, different capitals or a trailing space fail.
 */
#include <gtest/gtest.h>

#include "export/model/composite_overlay_layout.h"

using namespace orvelle;

TEST(OverlayFrame, SquareGauges) {
    for (const char* id : {"airspeed", "attitude", "altitude", "heading", "turnCoordinator", "verticalSpeed",
                           "fourByFourPitch", "fourByFourRoll"}) {
        EXPECT_TRUE(isSquareGauge(id)) << id;
    }
    for (const char* id : {"map", "dirtbikeSpeed", "", "Airspeed", "dirtbikeAltitudeGraph", "airspeed "}) {
        EXPECT_FALSE(isSquareGauge(id)) << id;
    }
}
