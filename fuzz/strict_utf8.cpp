// Raw bytes that reach the program as text (command-line arguments, channel texts): valid UTF-8
// comes through exactly, anything else as an empty text. The C library's own UTF-8 decoder
// (iconv) says which bytes are valid and what text they are, so the two decoders check each other.
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "main/strict_utf8.h"

using namespace orvelle;

namespace {

// The UTF-16 text of the bytes by iconv, or none when iconv finds them malformed.
std::optional<std::u16string> iconvUtf16(std::string_view bytes) {
    static const iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        fuzz::propertyFailed("no UTF-8 converter", "", "");
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> input(bytes.begin(), bytes.end());
    std::vector<char> output(bytes.size() * 4 + 4);
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    std::u16string text;
    for (const char* unit = output.data(); unit + 1 < out; unit += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                             (static_cast<unsigned char>(unit[1]) << 8)));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::optional<std::u16string> reference = iconvUtf16(bytes);
    const bool valid = runner::isValidUtf8(bytes);
    if (valid != reference.has_value()) {
        fuzz::propertyFailed(valid ? "bytes iconv refuses were taken as UTF-8" : "UTF-8 that iconv reads was refused",
                             std::string(bytes), "");
    }
    const QString text = runner::textFromStrictUtf8(bytes);
    const std::u16string decoded(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    if (decoded != reference.value_or(std::u16string())) {
        fuzz::propertyFailed(valid ? "valid UTF-8 did not come through as iconv reads it" : "invalid UTF-8 came through",
                             std::string(bytes), text.toStdString());
    }
    return 0;
}
