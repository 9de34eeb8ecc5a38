#pragma once

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "editors/view/overlay_settings_bodies.h"
#include "overlays/model/overlay_catalog.h"
#include "timeline/model/overlay_clip.h"

namespace orvelle {

class DataRangeSelector;

// The frame of an overlay clip's settings card: the overlay's icon in its category colour, its
// title and a remove button; the clip's data range choice where the overlay draws on telemetry
// history; then the body of the overlay's kind. Updated in place by showClip(); the body changes
// only when its identity does, and each card's body, once built, stays (hidden while another
// shows) for the next selection it can serve (OverlaySettingsBodyReuse).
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
    // Shows `body` (none: no body); nothing when its identity is the shown one.
    void setBody(const std::optional<OverlaySettingsBody>& body);
    // Builds the widget of a kept card that was never shown, hidden, so that its first showing
    // only shows it; true when it built one. Nothing for bodies built per selection.
    bool buildAhead(const OverlaySettingsBody& body);
    // Drops what the shown body holds of its selection: a fresh body goes, a kept one is hidden.
    // The next setBody shows a body again, also one of the same identity.
    void releaseBody();

    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* removeButton() const { return remove_; }
    DataRangeSelector* dataRange() const { return dataRange_; }
    QWidget* body() const { return body_; }
    const std::optional<std::string>& bodyIdentity() const { return bodyIdentity_; }

private:
    // Hides a body that leaves; a fresh one goes after the current event.
    static void setAside(QWidget* body, OverlaySettingsBodyReuse reuse);

    Fields fields_;
    QVBoxLayout* column_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* remove_;
    QWidget* dataRangeBlock_;
    DataRangeSelector* dataRange_;
    QWidget* body_ = nullptr;
    std::optional<std::string> bodyIdentity_;
    OverlaySettingsBodyReuse bodyReuse_ = OverlaySettingsBodyReuse::kept;
    // The built widget of each card kept so far, by card; the shown one is `body_`.
    std::map<std::string, QPointer<QWidget>> keptBodies_;
    std::string iconName_;
};

// The glyph of a Material icon name used by the overlay cards (auto_awesome_motion for others).
char16_t overlayCardGlyph(std::string_view iconName);

}  // namespace orvelle
