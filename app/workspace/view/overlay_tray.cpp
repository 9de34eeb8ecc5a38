/*
 * Shows parked overlays as a row of cards on a strip, to be selected, disabled or dragged away.
 * The tray's setOverlays builds the cards and hands them the current telemetry, which each card
 * passes on to its thumbnail. User actions don't change the row directly: a click, the close
 * button and a drop on the tray call StudioState with the overlay's id. The row follows only when
 * setOverlays is called again with the new list. A drag carries the id as plain text, which is
 * what the tray looks for when something is dragged over it.
 */
#include "workspace/view/overlay_tray.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "overlays/view/overlay_visual.h"
#include "state/model/studio_state.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kTrayCardPadding = 10;
constexpr int kTrayTitleGap = 4;
constexpr int kTrayCloseSize = 22;

// The compact close button of a tray card: a cross, lit while hovered.
class TrayCardCloseButton : public QAbstractButton {
public:
    explicit TrayCardCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("trayCardClose"));
        setToolTip(QStringLiteral("Disable overlay"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kTrayCloseSize, kTrayCloseSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(15, 23, 42, underMouse() ? 255 : 200));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(QColor(226, 232, 240), 1.8, Qt::SolidLine, Qt::RoundCap));
        // In the 22 px button the centre is at 11, so each stroke of the cross runs from 6.5 to
        // 15.5.
        const QPointF c = QRectF(rect()).center();
        const double r = 4.5;  // an 18 px icon's cross
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
};

// A cheap test for use while a drag is passing: non-empty text is enough here. Whether the text
// names an overlay is settled in dropEvent.
bool carriesOverlayId(const QMimeData* mime) {
    return mime && mime->hasText() && !mime->text().isEmpty();
}

}  // namespace

// ---- card --------------------------------------------------------------------------------------

TrayOverlayCard::TrayOverlayCard(const OverlayDefinition& definition, StudioState& studio, QWidget* parent)
    : QWidget(parent), definition_(definition), studio_(studio) {
    // Pointer and length are passed together, so the conversion does not rely on a terminating
    // zero.
    setObjectName(QStringLiteral("trayOverlayCard-") + QString::fromUtf8(definition.id.data(), definition.id.size()));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::OpenHandCursor);
    title_ = new QLabel(QString::fromUtf8(definition.title.data(), definition.title.size()), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    // The label and the thumbnail let the mouse through, so that a press anywhere on them reaches
    // the card and can become a click or a drag.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: #E2E8F0;"));
    const int contentWidth = kWidth - 2 * kTrayCardPadding;
    // At most two lines; a longer title ends in an ellipsis on the second.
    const QFontMetrics metrics(title_->font());
    QString text = title_->text();
    if (metrics.boundingRect(QRect(0, 0, contentWidth, 1000), Qt::TextWordWrap, text).height() >
        2 * metrics.lineSpacing()) {
        // Drops one character at a time, measuring with the ellipsis included, so that the
        // shortened title still fits once the ellipsis is added. It stops at one character, which
        // also ends the loop for a font too large to fit.
        while (text.size() > 1 &&
               metrics.boundingRect(QRect(0, 0, contentWidth, 1000), Qt::TextWordWrap, text + QStringLiteral("\u2026"))
                       .height() > 2 * metrics.lineSpacing()) {
            text.chop(1);
        }
        title_->setText(text + QStringLiteral("\u2026"));
    }
    // The thumbnail gets whatever height the title leaves. With a line height of 15, a one-line
    // title puts the box at 10 + 15 + 4 = 29 with 172 - 29 - 10 = 133 px of height; two lines put
    // it at 44 with 118 px.
    const int titleHeight =
        std::min(2 * metrics.lineSpacing(),
                 metrics.boundingRect(QRect(0, 0, contentWidth, 1000), Qt::TextWordWrap, title_->text()).height());
    title_->setGeometry(kTrayCardPadding, kTrayCardPadding, contentWidth, titleHeight);
    const int top = kTrayCardPadding + titleHeight + kTrayTitleGap;
    thumbnailBox_ = new QWidget(this);
    thumbnailBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    thumbnailBox_->setGeometry(kTrayCardPadding, top, contentWidth, kHeight - top - kTrayCardPadding);
    thumbnail_ = new OverlayVisual(thumbnailBox_);
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    thumbnail_->setGeometry(thumbnailBox_->rect());
    auto* close = new TrayCardCloseButton(this);
    // 2 px above and 4 px right of the content's top-right corner.
    close->move(kTrayCardPadding + contentWidth + 4 - close->width(), kTrayCardPadding - 2);
    close->hide();
    connect(close, &QAbstractButton::clicked, this, [this] { studio_.disableOverlay(std::string(definition_.id)); });
    close_ = close;
    // QDrag::exec returns only when the drag has ended, and startDrag relies on this to know when
    // to lift the fade. A replacement runner should block in the same way.
    runDrag_ = [](QDrag& drag) { drag.exec(Qt::MoveAction); };
}

void TrayOverlayCard::setTelemetry(const TrayTelemetry& telemetry) {
    OverlayVisual::Fields fields;
    fields.definition = definition_;
    fields.settings = telemetry.settings;
    fields.compact = true;
    fields.snapshot = telemetry.snapshot;
    fields.trackPoints = telemetry.trackPoints;
    fields.altitudePoints = telemetry.altitudeProfile;
    thumbnail_->setFields(std::move(fields));
}

void TrayOverlayCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xFF111827));
    painter.setPen(hovered_ ? QPen(QColor::fromRgba(theme::kAccent), 1.5) : QPen(QColor(255, 255, 255, 40), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

// Reached through the callback given to hoverAfterFrame_; the enter and leave events only file a
// request there. The comparison keeps repeated requests from repainting the card.
void TrayOverlayCard::setHovered(bool hovered) {
    if (hovered != hovered_) {
        hovered_ = hovered;
        close_->setVisible(hovered);
        update();
    }
}

void TrayOverlayCard::enterEvent(QEnterEvent*) {
    hoverAfterFrame_.request(true);
}

void TrayOverlayCard::leaveEvent(QEvent*) {
    hoverAfterFrame_.request(false);
}

void TrayOverlayCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position().toPoint();
    }
    // Accepted for the other buttons too, so that no press on a card travels on to the tray.
    event->accept();
}

void TrayOverlayCard::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // A small wobble during a click must not start a drag. With a start distance of 10, a press at
    // (50, 40) moved to (54, 45) counts 4 + 5 = 9 and is still a click; at (55, 45) it counts 10
    // and the drag begins.
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    const QPoint grabbedAt = *pressAt_;
    // Cleared before the drag runs, so that a later move cannot start a second drag and a later
    // release cannot count as a click.
    pressAt_.reset();
    startDrag(grabbedAt);
}

void TrayOverlayCard::mouseReleaseEvent(QMouseEvent* event) {
    // Only a press that began on this card, did not turn into a drag and ends inside the card
    // selects the overlay.
    if (event->button() == Qt::LeftButton && pressAt_ && rect().contains(event->position().toPoint())) {
        pressAt_.reset();
        studio_.selectOverlay(std::string(definition_.id));
    }
    pressAt_.reset();
    event->accept();
}

void TrayOverlayCard::startDrag(QPoint grabbedAt) {
    // The feedback is the card itself, slightly see-through, held where it was grabbed.
    const bool closeShown = close_->isVisible();
    // The close button shows while the card is hovered, which it normally is when grabbed, so it
    // is hidden for the snapshot and put back afterwards.
    close_->hide();
    QPixmap card = grab();
    close_->setVisible(closeShown);
    QPixmap feedback(card.size());
    // Sizes of a pixmap are in device pixels. At a ratio of 2 the grab is 448 x 344, and without
    // the same ratio here the feedback would appear at twice the card's size.
    feedback.setDevicePixelRatio(card.devicePixelRatio());
    feedback.fill(Qt::transparent);
    {
        QPainter painter(&feedback);
        painter.setOpacity(0.95);
        painter.drawPixmap(0, 0, card);
    }
    // Applied only after grab(), otherwise the picture under the cursor would be faded as well.
    // The card owns the effect once it is set.
    auto* faded = new QGraphicsOpacityEffect(this);
    faded->setOpacity(0.35);
    setGraphicsEffect(faded);
    // Events are still handled while the drag runs, and setOverlays may retire this card
    // meanwhile. After the run no member may be touched until this pointer has been checked.
    QPointer<TrayOverlayCard> alive(this);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData();
    mime->setText(QString::fromUtf8(definition_.id.data(), definition_.id.size()));
    drag->setMimeData(mime);
    drag->setPixmap(feedback);
    drag->setHotSpot(grabbedAt);
    // A local copy, because runDrag_ would be destroyed together with the card while the function
    // is still executing.
    const DragRunner run = runDrag_;
    run(*drag);
    if (alive) {
        // Setting no effect deletes the faded one and shows the card at full strength again.
        setGraphicsEffect(nullptr);
    }
}

// ---- tray --------------------------------------------------------------------------------------

OverlayTray::OverlayTray(StudioState& studio, QWidget* parent) : QWidget(parent), studio_(studio) {
    setObjectName(QStringLiteral("overlayTray"));
    setFixedHeight(kHeight);
    setAcceptDrops(true);
    row_ = new QHBoxLayout(this);
    // The vertical margins leave 220 - 2 * 24 = 172 px, exactly the height of a card.
    row_->setContentsMargins(16, 24, 16, 24);
    row_->setSpacing(kCardGap);
    // The stretch stays the last item and keeps the cards packed to the left.
    row_->addStretch(1);
}

void OverlayTray::setOverlays(const std::vector<OverlayDefinition>& overlays, const TrayTelemetry& telemetry) {
    // Ids are compared in order, so the same overlays in another order also rebuild the row. The
    // size test comes first because std::equal would otherwise read past the end of a shorter
    // cards_. Kept cards go on using the definition they were built with.
    const bool same =
        overlays.size() == cards_.size() &&
        std::equal(overlays.begin(), overlays.end(), cards_.begin(),
                   [](const OverlayDefinition& a, const TrayOverlayCard* b) { return a.id == b->definition().id; });
    if (!same) {
        for (TrayOverlayCard* card : cards_) {
            // A card may be mid-drag: it goes once its drag has returned.
            card->hide();
            card->deleteLater();
        }
        cards_.clear();
        for (const OverlayDefinition& definition : overlays) {
            auto* card = new TrayOverlayCard(definition, studio_, this);
            // The index counts the new cards only, so they go in front of any retired cards still
            // in the layout and in front of the stretch.
            row_->insertWidget(static_cast<int>(cards_.size()), card);
            cards_.push_back(card);
        }
    }
    for (TrayOverlayCard* card : cards_) {
        card->setTelemetry(telemetry);
    }
}

void OverlayTray::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF0B1220));
    const int edge = dropHover_ ? 3 : 1;
    painter.fillRect(QRect(0, 0, width(), edge),
                     dropHover_ ? QColor::fromRgba(theme::kAccent) : QColor(255, 255, 255, 30));
}

void OverlayTray::setDropHover(bool hover) {
    if (hover != dropHover_) {
        dropHover_ = hover;
        update();
    }
}

void OverlayTray::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesOverlayId(event->mimeData())) {
        // Qt delivers move and drop events only to a widget that accepted the enter event.
        event->acceptProposedAction();
        setDropHover(true);
    }
}

void OverlayTray::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesOverlayId(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void OverlayTray::dragLeaveEvent(QDragLeaveEvent*) {
    setDropHover(false);
}

void OverlayTray::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be cleared here, before any
    // early return.
    setDropHover(false);
    if (!carriesOverlayId(event->mimeData())) {
        return;
    }
    event->acceptProposedAction();
    const std::string id = event->mimeData()->text().toStdString();
    // Text dragged in from elsewhere gets this far as well; only an id with a known definition
    // reaches the studio.
    if (overlayDefinitionById(id)) {
        studio_.moveOverlayToTray(id);
    }
}

}  // namespace orvelle
