#include "ai/view/re_zazeze_collection.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/model/ai_text_state.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

namespace orvelle {

namespace {

constexpr char16_t kDesignMenuGlyph = 0xE5D4;  // more_vert

// A saved design: its title on a card, dragged as a text overlay, with its menu.
class SavedDesignTile : public QWidget {
public:
    SavedDesignTile(const AiTextSavedMedia& design, const ReZazezeCollection::Resume& onResume, QWidget* parent)
        : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("re-zazeze-design-") + QString::fromStdString(design.id));
        setMinimumHeight(96);
        setCursor(Qt::OpenHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 6, 10);
        auto* top = new QHBoxLayout();
        top->addStretch(1);
        auto* menuButton = new QToolButton(this);
        menuButton->setObjectName(QStringLiteral("re-zazeze-design-menu"));
        menuButton->setText(theme::iconText(kDesignMenuGlyph));
        menuButton->setFont(theme::materialIconFont(16));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: #94A3B8; }"
                           "QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(menuButton);
        QAction* edit = menu->addAction(QStringLiteral("Edit"));
        connect(edit, &QAction::triggered, this, [this, onResume] { onResume(design_); });
        menuButton->setMenu(menu);
        top->addWidget(menuButton);
        column->addLayout(top);
        column->addStretch(1);
        auto* title = new ElidedTextLabel(QString::fromStdString(design.title), 2, this);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #F8FAFC;"));
        column->addWidget(title);
        drag_ = new TileDragSource(
            *this,
            [this] {
                auto* mime = new QMimeData();
                writeOverlayTimelineDragPayload(
                    *mime, OverlayTimelineDragPayload{.overlayId = "textOverlay", .textData = design_.toOverlayData()});
                return mime;
            },
            [this](QPoint grabbedAt) {
                return TileDragSource::DragLook{grab(), grabbedAt};
            });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x33, 0x41, 0x55), 1));
        painter.setBrush(QColor::fromRgba(0xFF111827));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    void mousePressEvent(QMouseEvent* event) override { drag_->press(event); }
    void mouseMoveEvent(QMouseEvent* event) override { drag_->move(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { drag_->release(event); }

private:
    AiTextSavedMedia design_;
    TileDragSource* drag_;
};

}  // namespace

ReZazezeCollection::ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume,
                                       QWidget* parent)
    : QWidget(parent), state_(state), onCreate_(std::move(onCreate)), onResume_(std::move(onResume)) {
    setObjectName(QStringLiteral("re-zazeze-collection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 18);
    grid_ = new QGridLayout();
    grid_->setSpacing(8);
    create_ = new QPushButton(QStringLiteral("Create AI Text"), this);
    create_->setObjectName(QStringLiteral("create-ai-text-tile"));
    create_->setMinimumHeight(96);
    create_->setCursor(Qt::PointingHandCursor);
    create_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0B1220; border: 1px dashed #22D3EE; border-radius: 10px; color: #67E8F9;"
        " font-size: 12.5px; font-weight: 600; }"));
    connect(create_, &QPushButton::clicked, this, [this] {
        const std::function<void()> create = onCreate_;
        create();
    });
    grid_->addWidget(create_, 0, 0);
    column->addLayout(grid_);
    column->addStretch(1);
    connect(&state_, &AiTextState::changed, this, &ReZazezeCollection::refresh);
    refresh();
}

void ReZazezeCollection::refresh() {
    std::vector<std::string> ids;
    for (const AiTextSavedMedia& design : state_.savedDesigns()) {
        ids.push_back(design.id);
    }
    if (ids == shownIds_ && designTiles_.size() == ids.size()) {
        return;
    }
    shownIds_ = ids;
    for (QWidget* tile : designTiles_) {
        tile->hide();
        tile->deleteLater();
    }
    designTiles_.clear();
    int index = 1;
    for (const AiTextSavedMedia& design : state_.savedDesigns()) {
        auto* tile = new SavedDesignTile(
            design, [this](const AiTextSavedMedia& chosen) { onResume_(chosen); }, this);
        grid_->addWidget(tile, index / 2, index % 2);
        designTiles_.push_back(tile);
        ++index;
    }
}

}  // namespace orvelle
