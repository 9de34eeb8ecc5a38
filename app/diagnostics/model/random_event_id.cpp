/*
 * Draws four 32-bit words from the system generator and writes them out as 32 hexadecimal digits.
 */
#include "diagnostics/model/random_event_id.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace orvelle {

std::string randomEventId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (const quint32 word : words) {
        // Highest four bits first, keeping leading zeros: 0x2a becomes "0000002a".
        for (int shift = 28; shift >= 0; shift -= 4) {
            id.push_back(digits[(word >> shift) & 0xf]);
        }
    }
    return id;
}

}  // namespace orvelle
