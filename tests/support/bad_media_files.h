#pragma once

#include <string>

#include "support/test_folders.h"

// Files named like videos that are not a playable video, each made once per test program, for the
// readers that must tell the user what is wrong with them: a path that does not exist, a folder, a
// FIFO (opening it for reading would wait for a writer for ever), zero bytes, text, an MP4 cut in
// half before its index, a file with only sound, and a video wider than the studio takes in.

namespace orvelle::testing {

struct BadMediaFiles {
    TempFolder folder;
    std::string missing;
    std::string directory;
    std::string fifo;
    std::string zeroBytes;
    std::string text;
    std::string cutBeforeIndex;  // H.264 320 x 180, 2 s, index at the end, cut after half its bytes
    std::string soundOnly;       // an MP4 holding one AAC stream
    std::string tooWide;         // H.264 16384 x 16, 1 s

    static const BadMediaFiles& get();

private:
    BadMediaFiles();
};

}  // namespace orvelle::testing
