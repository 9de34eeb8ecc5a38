#include "canvas/paint/kept_text_layouts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace orvelle {

namespace {

// Laid-out texts by content and style. A layout draws through the font engine of the thread that
// laid it out, whose glyph caches only that thread may touch, so every drawing thread (the UI,
// each export worker) keeps its own map; the map is cleared whole when it fills up.
class KeptTextLayouts {
public:
    std::shared_ptr<const CanvasTextLayout> layoutFor(const QString& text, const CanvasTextStyle& style,
                                                      const TextLayoutOptions& options) {
        // The numbers go in as their raw bits, not as formatted text: formatting ten numbers cost
        // more than the lookup of a dial's label. Fixed-size fields first and the text's length
        // before it, so no two styles and texts share a key.
        QString key;
        key.reserve(kNumberFields * kCharsPerNumber + 2 + text.size() + style.family.size());
        const auto appendNumber = [&key](auto value) {
            uint64_t bits = 0;
            static_assert(sizeof(value) <= sizeof(bits));
            std::memcpy(&bits, &value, sizeof(value));
            for (int i = 0; i < kCharsPerNumber; ++i) {
                key += QChar(static_cast<char16_t>(bits >> (16 * i)));
            }
        };
        appendNumber(style.color);
        appendNumber(style.fontSize);
        appendNumber(style.fontWeight);
        appendNumber(static_cast<int>(style.italic));
        appendNumber(style.letterSpacing.value_or(-1e300));
        appendNumber(style.height.value_or(-1e300));
        appendNumber(options.maxWidth);
        appendNumber(options.maxLines);
        appendNumber(static_cast<int>(options.align) * 2 + static_cast<int>(options.overflow));
        appendNumber(static_cast<int>(options.alignBox));
        appendNumber(static_cast<int64_t>(text.size()));
        key += text;
        key += style.family;
        if (auto found = layouts_.find(key); found != layouts_.end()) {
            return found->second;
        }
        if (layouts_.size() >= kLimit) {
            layouts_.clear();
        }
        auto layout = std::make_shared<const CanvasTextLayout>(text, style, options);
        layouts_.emplace(std::move(key), layout);
        return layout;
    }

private:
    static constexpr std::size_t kLimit = 512;
    static constexpr int kNumberFields = 11;
    static constexpr int kCharsPerNumber = 4;
    std::unordered_map<QString, std::shared_ptr<const CanvasTextLayout>> layouts_;
};

KeptTextLayouts& keptTextLayouts() {
    thread_local KeptTextLayouts layouts;
    return layouts;
}

}  // namespace

std::shared_ptr<const CanvasTextLayout> cachedTextLayout(const QString& text, const CanvasTextStyle& style,
                                                         const TextLayoutOptions& options) {
    return keptTextLayouts().layoutFor(text, style, options);
}

}  // namespace orvelle
