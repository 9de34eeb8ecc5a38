#pragma once

#include <QRgb>

#include <array>
#include <string>

#include "support/test_folders.h"

namespace orvelle::testing {

// One colour a second, far apart from each other and from the studio's dark surfaces.
inline constexpr std::array<QRgb, 6> kSecondColours{0xD02020, 0x20B030, 0x2040E0, 0xE0D020, 0xC020C0, 0x20C0C0};
inline constexpr int kSeconds = static_cast<int>(kSecondColours.size());

// A clip of kSeconds seconds in `folder`, each second one flat colour of kSecondColours; its path.
std::string makeColourSeconds(const TempFolder& folder);

}  // namespace orvelle::testing
