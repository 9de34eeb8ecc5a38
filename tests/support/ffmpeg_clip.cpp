/*
 * Builds one shell command from the arguments and the output path, and runs it to completion
 * before returning.
 */
#include "support/ffmpeg_clip.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvelle::testing {

std::string makeFfmpegClip(const TempFolder& folder, const char* name, const std::vector<const char*>& arguments) {
    const std::string path = folder.stdPath(QString::fromUtf8(name));
    std::string command = "ffmpeg -v error -y";
    for (const char* argument : arguments) {
        command += " \"" + std::string(argument) + "\"";
    }
    command += " '" + path + "'";
    // The expectation is not fatal, so the path is returned even after a failed run.
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    return path;
}

}  // namespace orvelle::testing
