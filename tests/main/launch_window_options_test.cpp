#include "main/model/launch_window_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvelle {
namespace {

struct ScriptedScreens : ScreenFacts {
    DisplayFacts primary;
    std::vector<DisplayFacts> all;
    QPointF cursor;
    bool failing = false;

    DisplayFacts primaryDisplay() override {
        if (failing) {
            throw std::runtime_error("no screen");
        }
        return primary;
    }
    std::vector<DisplayFacts> displays() override { return all; }
    QPointF cursorPosition() override { return cursor; }
};

DisplayFacts display(QSizeF size, std::optional<QPointF> position, std::optional<QSizeF> visible) {
    return DisplayFacts{size, position, visible};
}

TEST(LaunchWindowOptions, WindowForAnArea) {
    struct Case {
        double width, height;
        QSizeF size, minimum;
    };
    const Case cases[] = {
        {1920, 1040, {1440, 920}, {1024, 640}},
        {1280, 680, {1248, 648}, {1024, 640}},
        {1000, 600, {968, 568}, {968, 568}},
        {600, 400, {640, 480}, {640, 480}},
        {3840, 2160, {1440, 920}, {1024, 640}},
    };
    for (const auto& c : cases) {
        const auto options = windowOptionsForArea(c.width, c.height);
        EXPECT_EQ(options.size, c.size) << c.width << "x" << c.height;
        EXPECT_EQ(options.minimumSize, c.minimum) << c.width << "x" << c.height;
        EXPECT_TRUE(options.centred);
    }
}

TEST(LaunchWindowOptions, TheDisplayUnderTheCursor) {
    // Primary 1920 x 1080 with a 40-pixel panel; a second monitor to its right without a
    // reported visible area (its full size counts, at the origin).
    const DisplayFacts primary = display({1920, 1080}, QPointF(0, 0), QSizeF(1920, 1040));
    const DisplayFacts right = display({1280, 720}, QPointF(1920, 0), QSizeF(1280, 680));
    const DisplayFacts unplaced = display({800, 600}, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        std::vector<DisplayFacts> all;
        QPointF cursor;
        QSizeF expectedWindow;
    };
    const Case cases[] = {
        {"on the primary", {primary, right}, {100, 100}, {1440, 920}},
        {"on the second monitor", {primary, right}, {2000, 10}, {1248, 648}},
        {"the left edge belongs to the display", {primary, right}, {1920, 0}, {1248, 648}},
        {"below the visible area: none holds it", {primary, right}, {100, 1050}, {1440, 920}},
        {"outside every display", {primary, right}, {-50, -50}, {1440, 920}},
        {"a display without a visible area uses its size at the origin", {unplaced, right}, {799, 599}, {768, 568}},
        {"no displays listed", {}, {10, 10}, {1440, 920}},
    };
    for (const auto& c : cases) {
        ScriptedScreens screens;
        screens.primary = primary;
        screens.all = c.all;
        screens.cursor = c.cursor;
        EXPECT_EQ(launchWindowOptions(screens).size, c.expectedWindow) << c.name;
    }
}

TEST(LaunchWindowOptions, UnreadableOrEmptyDisplaysFallBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        DisplayFacts primary;
        bool failing;
    };
    const Case cases[] = {
        {"failing query", display({1920, 1080}, std::nullopt, std::nullopt), true},
        {"zero area", display({0, 0}, std::nullopt, std::nullopt), false},
        {"negative visible area", display({1920, 1080}, QPointF(0, 0), QSizeF(-10, 800)), false},
        {"not a number", display({nan, 1080}, std::nullopt, std::nullopt), false},
    };
    for (const auto& c : cases) {
        ScriptedScreens screens;
        screens.primary = c.primary;
        screens.failing = c.failing;
        screens.cursor = QPointF(-1, -1);
        const auto options = launchWindowOptions(screens);
        EXPECT_EQ(options.size, QSizeF(1280, 760)) << c.name;
        EXPECT_EQ(options.minimumSize, QSizeF(1024, 640)) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
