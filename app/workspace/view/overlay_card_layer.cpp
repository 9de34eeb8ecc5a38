/*
 * Keeps the overlay widgets on the picture in step with the workspace state and sends what the
 * user does on them back to it. A rebuild takes the current inputs, reuses the card that has the
 * same key, creates the missing ones and retires the rest, then places the drop preview. Stacking
 * follows from the order of the raise() calls: deselect layer, cards in input order, preview.
 * Callbacks are made anew for each card on every rebuild, so they act on the inputs of the latest
 * one.
 */
#include "workspace/view/overlay_card_layer.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

#include "overlays/view/overlay_visual.h"
#include "state/model/overlay_placement.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/overlay_drop.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/video_overlay_card.h"

namespace orvelle {

namespace {

constexpr double kDropPreviewOpacity = 0.92;

// Under the cards while a selection counts: a press that no card takes clears it.
class OverlayDeselectLayer : public QWidget {
public:
    OverlayDeselectLayer(VideoWorkspaceState& state, QWidget* parent) : QWidget(parent), state_(state) {
        setObjectName(QStringLiteral("overlayDeselectLayer"));
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            state_.clearOverlaySelections();
        }
        // Every button is accepted, so a press that ends here does not travel on to the host,
        // though only the left one clears the selection.
        event->accept();
    }

private:
    VideoWorkspaceState& state_;
};

// The callbacks own copies of the card's inputs and hold the workspace through a QPointer, so they
// can outlast both the rebuild that made them and the workspace, after which they do nothing.
VideoOverlayCard::Callbacks cardCallbacks(VideoWorkspaceState& workspace, const OverlayCardInputs& card,
                                          const std::function<QWidget*()>& tray) {
    const QPointer<VideoWorkspaceState> state(&workspace);
    VideoOverlayCard::Callbacks callbacks;
    const std::string overlayId(card.overlay.id);
    callbacks.onSelect = [state, card] {
        if (state) {
            state->selectOverlayCard(card);
        }
    };
    callbacks.onRemove = [state, overlayId, clipId = card.clipId] {
        if (state) {
            state->removeOverlayCard(overlayId, clipId);
        }
    };
    if (card.isTimelineClip) {
        // A timeline clip refuses the tray wherever it is dropped.
        callbacks.onDropToTray = [](QPointF) { return false; };
    } else {
        callbacks.onDropToTray = [state, overlayId, tray](QPointF global) {
            // The tray is looked up at the moment of the drop, so one that was opened or closed
            // since the last rebuild is judged as it is now.
            QWidget* box = tray ? tray() : nullptr;
            if (!state || !box || !box->isVisible()) {
                return false;
            }
            const QPointF local = box->mapFromGlobal(global);
            // The edges count as inside: on a tray 200 wide, x 0 and x 200 are accepted and 200.5
            // is not.
            if (local.x() < 0 || local.y() < 0 || local.x() > box->width() || local.y() > box->height()) {
                return false;
            }
            return state->moveOverlayCardToTray(overlayId);
        };
    }
    callbacks.onMove = [state, card](QPointF offset) {
        if (state) {
            state->moveOverlayCard(card, offset);
        }
    };
    callbacks.onMoveEnd = [state, card] {
        if (state) {
            state->endOverlayCardMove(card);
        }
    };
    callbacks.onResize = [state, card](const OverlayPlacementGeometry& geometry) {
        if (state) {
            state->resizeOverlayCard(card, geometry);
        }
    };
    callbacks.onResizeEnd = [state, card] {
        if (state) {
            state->endOverlayCardResize(card);
        }
    };
    // Text editing is wired only for a card that has both a clip id and text; the check also makes
    // it valid to read clipId below.
    if (card.clipId && card.textData) {
        const std::string clipId = *card.clipId;
        callbacks.onBeginTextEdit = [state, clipId] {
            if (state) {
                state->beginOverlayTextEdit(clipId);
            }
        };
        callbacks.onPreviewTextEdit = [state, clipId](const QString& text) {
            if (state) {
                state->previewOverlayTextEdit(clipId, text);
            }
        };
        callbacks.onCommitTextEdit = [state, clipId](const QString& text) {
            if (state) {
                state->commitOverlayTextEdit(clipId, text);
            }
        };
    }
    return callbacks;
}

}  // namespace

OverlayCardLayer::OverlayCardLayer(VideoWorkspaceState& state, QWidget& host, std::function<QWidget*()> tray)
    : QObject(&host), state_(state), host_(host), tray_(std::move(tray)) {
    deselect_ = new OverlayDeselectLayer(state, &host);
    dropPreview_ = new OverlayVisual(&host);
    dropPreview_->setObjectName(QStringLiteral("overlayDropPreview"));
    dropPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* faded = new QGraphicsOpacityEffect(dropPreview_);
    faded->setOpacity(kDropPreviewOpacity);
    dropPreview_->setGraphicsEffect(faded);
    dropPreview_->hide();
}

// Null means either an unknown key or a card that has been destroyed since the last rebuild.
VideoOverlayCard* OverlayCardLayer::card(const std::string& key) const {
    const auto found = cards_.find(key);
    return found == cards_.end() ? nullptr : found->second.data();
}

// The map sorts by key, so order_ supplies the stacking order, from the bottom card to the top
// one.
std::vector<VideoOverlayCard*> OverlayCardLayer::cards() const {
    std::vector<VideoOverlayCard*> ordered;
    for (const std::string& key : order_) {
        if (VideoOverlayCard* found = card(key)) {
            ordered.push_back(found);
        }
    }
    return ordered;
}

void OverlayCardLayer::rebuild(const QRectF& pictureRect) {
    pictureRect_ = pictureRect;
    OverlayLayerInputs layer = state_.overlayLayerInputs();
    const QPointF boxOrigin = pictureRect.topLeft() - QPointF(kPreviewBoxMargin, kPreviewBoxMargin);
    // The fullscreen picture shows the overlays and takes no pointer on them.
    const bool interactive = !state_.isFullscreen();
    deselect_->setGeometry(pictureRect.toAlignedRect());
    deselect_->setVisible(interactive && layer.deselectLayer);
    // Raised before any card is, which leaves it beneath all of them once the loop below has
    // raised each in turn.
    deselect_->raise();
    StudioState* studio = state_.models().studio;
    const AviationOverlaySettings::Ptr settings = studio ? studio->aviationSettings() : nullptr;
    // Read when a map lays out, never subscribed to: a project change alone redraws no card.
    const QPointer<ProjectState> project = state_.models().project;
    const auto projectId = [project] {
        return project ? QString::fromStdString(project->projectId()) : QString();
    };

    // Reused cards move from cards_ to kept, so what remains in cards_ is what has gone. With A
    // and B present and inputs for B and C, B moves over, C is created and A is retired. Keys must
    // be unique within one set of inputs, as kept holds a single widget per key.
    std::map<std::string, QPointer<VideoOverlayCard>> kept;
    order_.clear();
    for (OverlayCardInputs& inputs : layer.cards) {
        QPointer<VideoOverlayCard> widget;
        if (const auto found = cards_.find(inputs.key); found != cards_.end() && found->second) {
            widget = found->second;
            cards_.erase(found);
        } else {
            widget = new VideoOverlayCard([this](int ms) { return state_.overlayDelay(ms); }, &host_);
            // A child added to a parent that is already visible stays hidden until it is shown.
            widget->show();
        }
        // The callbacks and the key must be taken before inputs is moved into the widget below.
        VideoOverlayCard::Callbacks callbacks = cardCallbacks(state_, inputs, tray_);
        const std::string key = inputs.key;
        widget->setInputs(
            {std::move(inputs), pictureRect.width(), pictureRect.height(), boxOrigin, settings, interactive, projectId},
            std::move(callbacks));
        widget->raise();
        order_.push_back(key);
        kept.emplace(key, widget);
    }
    for (auto& [key, gone] : cards_) {
        if (gone) {
            // It may be inside its own event handler: it goes once that has returned, and its
            // teardown hands on what the user did last.
            gone->hide();
            gone->deleteLater();
        }
    }
    cards_ = std::move(kept);
    // Comes last because the preview raises itself, and must end up above the cards just raised.
    rebuildDropPreview();
}

void OverlayCardLayer::rebuildDropPreview() {
    const std::optional<OverlayDropPreview>& preview = state_.overlayDropPreview();
    const OverlayDefinition* definition = preview ? overlayDefinitionById(preview->overlayId) : nullptr;
    const double w = pictureRect_.width();
    const double h = pictureRect_.height();
    // Covers no preview, an unknown overlay id and an empty picture; written as !(w > 0.0), the
    // test also catches NaN.
    if (!definition || !(w > 0.0) || !(h > 0.0)) {
        dropPreview_->hide();
        return;
    }
    // Size and offset are fractions of the picture. On an 800 x 450 picture with its left edge at
    // 10, a size of 0.2 x 0.2 gives 160 x 90 and an x offset of 0.25 puts the left edge at 210.
    double width = preview->size.width() * w;
    double height = preview->size.height() * h;
    // Equal fractions of a wide picture give unequal sides, so a square overlay takes the larger
    // one: 160 x 90 becomes 160 x 160.
    if (isSquareOverlayId(preview->overlayId)) {
        width = height = std::max(width, height);
    }
    StudioState* studio = state_.models().studio;
    // Telemetry is read for the playhead position at this call and handed over with the other
    // fields.
    const TimelineTelemetryView telemetry = state_.telemetryUnderPlayhead(state_.playbackView().playheadMs);
    OverlayVisual::Fields fields;
    fields.definition = *definition;
    fields.settings = studio ? studio->aviationSettings() : nullptr;
    fields.snapshot = std::make_shared<const TelemetrySnapshot>(telemetry.snapshot);
    fields.trackPoints = telemetry.trackPoints;
    fields.altitudePoints = telemetry.altitudePoints;
    fields.textReferenceHeight = h;
    dropPreview_->setFields(std::move(fields));
    dropPreview_->setGeometry(QRectF(pictureRect_.left() + preview->offset.x() * w,
                                     pictureRect_.top() + preview->offset.y() * h, width, height)
                                  .toRect());
    dropPreview_->show();
    dropPreview_->raise();
}

}  // namespace orvelle
