/*
 * Checks two start-up helpers: the one that derives the window's size from the screen's work area,
 * and the one that turns the raw program arguments into a Qt string list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/window_placement.h"

using namespace orvelle::runner;

TEST(WindowPlacement, SizeFollowsTheWorkAreaWithinBounds) {
    struct Case {
        std::optional<QSize> workArea;
        QSize expected;
    };
    // Each side is the work area less 32, held between 640 and 1440 for the width and 480 and 920
    // for the height. So 1920x1040 becomes 1888x1008 and is cut to 1440x920. An empty area still
    // counts as known and gets the lower bound.
    const Case cases[] = {
        {QSize(1920, 1040), QSize(1440, 920)},  // large screens stop at the upper bound
        {QSize(1000, 700), QSize(968, 668)},    // 32 pixels of margin
        {QSize(600, 400), QSize(640, 480)},     // small screens get the lower bound
        {QSize(672, 512), QSize(640, 480)},     // exactly at the lower bound
        {QSize(1472, 952), QSize(1440, 920)},   // exactly at the upper bound
        {QSize(0, 0), QSize(640, 480)},        {std::nullopt, QSize(1280, 760)},  // work area unknown
    };
    for (const Case& item : cases) {
        EXPECT_EQ(windowSizeForWorkArea(item.workArea), item.expected)
            << (item.workArea ? item.workArea->width() : -1) << "x" << (item.workArea ? item.workArea->height() : -1);
    }
    EXPECT_EQ(initialWindowOrigin(nullptr), QPoint(10, 10));
}

TEST(CommandLine, ArgumentsFollowTheProgramPathAndInvalidTextBecomesEmpty) {
    // The third argument is not valid UTF-8. It keeps its place as an empty text, so the arguments
    // after it do not move up.
    const std::vector<std::string> argv{"/opt/orvelle/orvelle", "--composition-smoke=/clips/a b.mp4", "\xff\xfe",
                                        "caf\xc3\xa9", ""};
    std::vector<const char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(argument.c_str());
    }
    const QStringList arguments = commandLineArguments(static_cast<int>(pointers.size()), pointers.data());
    EXPECT_EQ(arguments, QStringList({QStringLiteral("--composition-smoke=/clips/a b.mp4"), QString(),
                                      QString::fromUtf8("caf\xc3\xa9"), QString()}));
    // A count of 1 covers the program path alone, which is not an argument.
    EXPECT_TRUE(commandLineArguments(1, pointers.data()).isEmpty());
}
