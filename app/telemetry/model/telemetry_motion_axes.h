#pragma once

#include <optional>
#include <string_view>

namespace orvelle {

// Which way the axes of a dataset's motion streams (accl, gyro, grav, magn) point in the camera.
// Read from the dataset document's "motionAxes" text and written back beside the streams, so a
// cached or saved dataset keeps it. The texts are stored: append new values, never rename one.
enum class TelemetryMotionAxes {
    // "zUp": gravity falls on the third axis: a level camera reads (0, 0, +1 g), nose up makes x
    // negative, leaning left makes y positive. The frame of generated data and of any source that
    // says nothing about its frame.
    zUp,
    // "yUpZBack": the camera frame the extraction tool writes for every camera, whatever order
    // the camera stored its channels in: x right, y up, z out of the camera's back. A level camera reads
    // (0, +1 g, 0), nose up makes z negative, leaning left makes x positive.
    yUpZBack,
};

inline constexpr std::string_view kTelemetryMotionAxesKey = "motionAxes";

std::string_view telemetryMotionAxesText(TelemetryMotionAxes axes);
// None for a text that names no frame (one a newer version wrote, say).
std::optional<TelemetryMotionAxes> telemetryMotionAxesFromText(std::string_view text);

// The frame of a dataset document from its "motionAxes" text and its "source" text (either
// absent): the named frame when the document names one; else the extraction tool's frame for
// its own output ("source" "gpmf"), which it wrote before it named the frame; else zUp.
TelemetryMotionAxes telemetryMotionAxesOfDocument(std::optional<std::string_view> axesText,
                                                  std::optional<std::string_view> sourceText);

// The camera's attitude from one gravity (or accelerometer) reading in `axes`, in degrees:
// pitch positive nose up, roll positive when the camera leans to its left (the horizon then
// turns clockwise on screen). In zUp: pitch = atan2(-x, √(y² + z²)), roll = atan2(y, z). Other
// frames are turned into zUp first, so yUpZBack reads pitch from z and roll from x, as the
// four-by-four tilt reads the same streams. Units do not matter; a zero vector reads level.
struct GravityAttitude {
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
};
GravityAttitude attitudeFromGravity(double x, double y, double z, TelemetryMotionAxes axes);

}  // namespace orvelle
