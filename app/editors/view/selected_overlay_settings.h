#pragma once

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <string>

#include "overlays/model/overlay_catalog.h"
#include "timeline/model/overlay_clip.h"

namespace orvelle {

class DataRangeSelector;

// The frame of an overlay clip's settings card: the overlay's icon in its category colour, its
// title and a remove button; the clip's data range choice where the overlay draws on telemetry
// history; then the body of the overlay's kind. Updated in place by show(); the body is replaced
// only when its identity changes.
class SelectedOverlaySettings : public QFrame {
    Q_OBJECT

public:
    struct Fields {
        OverlayDefinition definition{};
        OverlayClip::Ptr clip;
        bool showDataRange = false;
        std::function<void()> onRemove;                     // none: no remove button
        std::function<void(OverlayDataRange)> onDataRange;  // none: the choice is disabled
    };

    explicit SelectedOverlaySettings(QWidget* parent = nullptr);

    void showClip(Fields fields);
    // Takes `body` (may be null) under the identity; nothing when the identity is the shown one.
    void setBody(const std::optional<std::string>& identity, const std::function<QWidget*(QWidget*)>& build);

    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* removeButton() const { return remove_; }
    DataRangeSelector* dataRange() const { return dataRange_; }
    QWidget* body() const { return body_; }
    const std::optional<std::string>& bodyIdentity() const { return bodyIdentity_; }

private:
    Fields fields_;
    QVBoxLayout* column_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* remove_;
    QWidget* dataRangeBlock_;
    DataRangeSelector* dataRange_;
    QWidget* body_ = nullptr;
    std::optional<std::string> bodyIdentity_;
    std::string iconName_;
};

// The glyph of a Material icon name used by the overlay cards (auto_awesome_motion for others).
char16_t overlayCardGlyph(std::string_view iconName);

}  // namespace orvelle
