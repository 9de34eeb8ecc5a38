#pragma once

#include <string>
#include <vector>

#include "support/test_folders.h"

namespace orvelle::testing {

// Runs the real ffmpeg with `arguments` writing `name` in `folder`; the file's path. A failed run
// fails the calling test.
std::string makeFfmpegClip(const TempFolder& folder, const char* name, const std::vector<const char*>& arguments);

}  // namespace orvelle::testing
