#pragma once

#include <QLabel>
#include <QWidget>

#include <optional>

#include "editors/view/overlay_card_models.h"
#include "editors/view/overlay_settings_bodies.h"
#include "util/model/after_this_frame.h"

class QVBoxLayout;

namespace orvelle {

class OverlayLibraryGrid;
class OverlayPreviewDropHover;
class SelectedOverlaySettings;

// The overlay library (the gauges pane's tiles) and the settings card of the selected overlay
// clip (the overlay settings panel), either or both. It follows the three models: built once,
// brought up to date in place on every notification; the card's body changes only when its
// identity does, so a control in use survives the notifications it causes.
class OverlayCardList : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool showLibrary = false;
        bool showSettings = false;
        OverlaySettingsBodies bodies = OverlaySettingsBodies::standard();
        OverlayPreviewDropHover* dropHover = nullptr;  // the library's drags reset it
        // Given: the kept gauge cards are built ahead, hidden, one each time it runs its task
        // (first after construction), so that the first drop of a gauge kind only shows its
        // card. Empty: each card is built at its first showing.
        AfterThisFrame buildCardsAhead;
    };

    OverlayCardList(OverlayCardModels models, Options options, QWidget* parent = nullptr);
    // Stops following the models before the children go, so no notice reaches a half-freed card.
    ~OverlayCardList() override;

    // The selected overlay clip of the current timeline, or null.
    OverlayClip::Ptr selectedOverlayClip() const;
    // The body of the selected clip's settings card; none for the frame alone.
    std::optional<OverlaySettingsBody> settingsBodyFor(const OverlayDefinition& definition) const;
    // The bodies of the gauge categories, which settingsBodyFor reaches through the registry.
    std::optional<OverlaySettingsBody> snowSettingsBody(const OverlayDefinition& definition) const {
        return orvelle::snowSettingsBody(models_, definition);
    }
    std::optional<OverlaySettingsBody> fourByFourSettingsBody(const OverlayDefinition& definition) const {
        return orvelle::fourByFourSettingsBody(models_, definition);
    }
    std::optional<OverlaySettingsBody> dirtbikeSettingsBody(const OverlayDefinition& definition) const {
        return orvelle::dirtbikeSettingsBody(models_, definition);
    }
    std::optional<OverlaySettingsBody> aviationSettingsBody(const OverlayDefinition& definition) const {
        return orvelle::aviationSettingsBody(models_, definition);
    }
    void refresh();

    OverlayLibraryGrid* library() const { return library_; }
    SelectedOverlaySettings* card() const { return card_; }
    QLabel* emptyHint() const { return emptyHint_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refreshSettings();
    // Builds the next kept card of the catalogue not built yet, and asks for another turn.
    void buildNextCardAhead();

    OverlayCardModels models_;
    Options options_;
    QVBoxLayout* column_ = nullptr;
    OverlayLibraryGrid* library_ = nullptr;
    QWidget* gap_ = nullptr;
    SelectedOverlaySettings* card_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    // The catalogue entry whose card buildNextCardAhead looks at next.
    std::size_t nextCardAhead_ = 0;
};

}  // namespace orvelle
