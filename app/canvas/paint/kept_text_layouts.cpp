#include "canvas/paint/kept_text_layouts.h"

#include <cstddef>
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
        QString key = text;
        key += QChar(0);
        key += style.family;
        key += QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                   .arg(style.color)
                   .arg(style.fontSize, 0, 'g', 17)
                   .arg(style.fontWeight)
                   .arg(style.italic ? 1 : 0)
                   .arg(style.letterSpacing.value_or(-1e300), 0, 'g', 17)
                   .arg(style.height.value_or(-1e300), 0, 'g', 17)
                   .arg(options.maxWidth, 0, 'g', 17)
                   .arg(options.maxLines)
                   .arg(static_cast<int>(options.align) * 2 + static_cast<int>(options.overflow))
                   .arg(static_cast<int>(options.alignBox));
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
