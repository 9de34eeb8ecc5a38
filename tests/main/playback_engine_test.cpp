/*
 * Starts the engine twice to show that a repeated start does not throw, checks the numeric locale
 * afterwards, then makes the core check fail on an unknown option, whose name the error must
 * carry.
 */
#include "main/model/playback_engine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace orvelle {
namespace {

TEST(PlaybackEngine, StartsOnceInTheCLocaleAndAFailingStartNamesItsStep) {
    EXPECT_NO_THROW(initializePlaybackEngine());
    EXPECT_NO_THROW(initializePlaybackEngine());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

    try {
        checkPlaybackCore({{"no-such-engine-option", "1"}});
        FAIL() << "an unknown option must fail the start";
    } catch (const PlaybackEngineError& error) {
        EXPECT_NE(std::strstr(error.what(), "no-such-engine-option"), nullptr) << error.what();
    }
}

}  // namespace
}  // namespace orvelle
