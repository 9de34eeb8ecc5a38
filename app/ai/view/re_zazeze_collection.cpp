#include "ai/view/re_zazeze_collection.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QProgressBar>
#include <QHideEvent>
#include <QResizeEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/create_ai_text_tile.h"
#include "util/model/future_outcome.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

namespace orvelle {

namespace {

constexpr char16_t kDesignMenuGlyph = 0xE5D4;  // more_vert
constexpr char16_t kSavedTileDeleteGlyph = 0xE92E;  // delete_outline
constexpr char16_t kRetryLibraryGlyph = 0xE5D5;  // refresh
constexpr QRgb kSavedTileMenuInk = 0xFFCBD5E1;
constexpr QRgb kRetryLibraryInk = 0xFF67E8F9;
constexpr QSize kDragCopySize(140, 152);

// The deletion dialog: the projects using the design, then what deleting means. Closes accepted
// only through "Delete".
QDialog* deleteDesignDialog(const QString& usage, const QString& title, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("delete-ai-text-dialog"));
    dialog->setWindowTitle(QStringLiteral("Delete RE Zazeze Text?"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Delete RE Zazeze Text?"), dialog);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
    column->addWidget(heading);
    auto* content = new QLabel(deleteSavedDesignText(usage, title), dialog);
    content->setObjectName(QStringLiteral("delete-ai-text-content"));
    content->setWordWrap(true);
    content->setMinimumWidth(320);
    column->addWidget(content);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("delete-ai-text-cancel"));
    QPushButton* confirm = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("delete-ai-text-confirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: white; border-radius: 16px;"
                                          " padding: 6px 16px; }"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

// A saved design: its animated preview above its title on a dark card, dragged as a text overlay,
// with its menu.
class SavedAiTextTile : public QWidget {
public:
    SavedAiTextTile(const AiTextSavedMedia& design, const ReZazezeCollection::Resume& onResume,
                    ReZazezeCollection& collection, QWidget* parent)
        : QWidget(parent), design_(design), onResume_(onResume), collection_(&collection) {
        setObjectName(QStringLiteral("saved-ai-text-") + QString::fromStdString(design.id));
        setCursor(Qt::OpenHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 8);
        column->setSpacing(4);
        if (const SavedDesignPreviewMaker& maker = collection.previewMaker()) {
            preview_ = maker(design.toOverlayData(), this);
        }
        if (!preview_) {
            preview_ = new QWidget(this);
        }
        // The tile takes every press, so the preview never swallows a drag or a secondary click.
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview_->setObjectName(QStringLiteral("saved-ai-text-preview"));
        menuButton_ = new QToolButton(this);
        menuButton_->setObjectName(QStringLiteral("re-zazeze-design-menu"));
        menuButton_->setText(theme::iconText(kDesignMenuGlyph));
        menuButton_->setFont(theme::materialIconFont(16));
        menuButton_->setPopupMode(QToolButton::InstantPopup);
        menuButton_->setCursor(Qt::PointingHandCursor);
        menuButton_->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: #94A3B8; background: transparent; }"
                           "QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(menuButton_);
        fillMenu(*menu);
        menuButton_->setMenu(menu);
        column->addWidget(preview_, 1);
        auto* title = new ElidedTextLabel(QString::fromStdString(design.title), 2, this);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #F8FAFC;"));
        title->setContentsMargins(4, 0, 4, 0);
        column->addWidget(title);
        // Over the preview's top right corner, where it takes its own clicks.
        menuButton_->raise();
        drag_ = new TileDragSource(
            *this,
            [this] {
                auto* mime = new QMimeData();
                writeOverlayTimelineDragPayload(
                    *mime, OverlayTimelineDragPayload{.overlayId = "textOverlay", .textData = design_.toOverlayData()});
                return mime;
            },
            [this](QPoint grabbedAt) {
                // A copy of the tile at the drag size, grabbed at the same relative point.
                const QPixmap copy = grab().scaled(kDragCopySize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                const QPoint hotSpot(width() > 0 ? grabbedAt.x() * kDragCopySize.width() / width() : 0,
                                     height() > 0 ? grabbedAt.y() * kDragCopySize.height() / height() : 0);
                return TileDragSource::DragLook{copy, hotSpot};
            });
    }

    // A scan still running for this tile has nobody to answer any more.
    ~SavedAiTextTile() override { scan_.cancel(); }

    const AiTextSavedMedia& design() const { return design_; }

    // The tile's menu at a screen position: "Edit" and "Delete".
    void showSavedDesignMenu(const QPoint& globalPosition) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("saved-ai-text-menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillMenu(*menu);
        menu->popup(globalPosition);
    }

    // Asks which projects use the design, then confirms; each step goes on only while the tile
    // is still there.
    void startDelete() {
        const ReZazezeCollectionHooks& hooks = collection_->hooks();
        scan_.cancel();
        scan_ = WorkCancellation();
        QFuture<std::vector<SavedDesignUser>> found =
            hooks.findUsers ? hooks.findUsers(design_, scan_)
                            : QtFuture::makeReadyFuture(std::vector<SavedDesignUser>());
        whenFutureEnds<std::vector<SavedDesignUser>>(
            found, this, [this](QFuture<std::vector<SavedDesignUser>> done) {
                if (!isVisible()) {
                    return;  // the tile has left the screen meanwhile
                }
                std::vector<SavedDesignUser> users;
                try {
                    users = takeFutureValue(std::move(done));
                } catch (...) {
                    // A failed scan counts as no project; the library reports its own error.
                }
                const ReZazezeCollectionHooks& current = collection_->hooks();
                const std::optional<SavedDesignUser> open =
                    current.openProjectUser ? current.openProjectUser(design_) : std::nullopt;
                confirmDelete(savedDesignUsageText(savedDesignUserNames(users, open)));
            });
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override { showSavedDesignMenu(event->globalPos()); }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QSize button = menuButton_->sizeHint();
        menuButton_->setGeometry(width() - button.width() - 6, 6, button.width(), button.height());
    }
    // Off the screen the delete action ends, so its scan stops too. A minimised window (a hide
    // from the window system) keeps the tile, and the scan.
    void hideEvent(QHideEvent* event) override {
        if (!event->spontaneous()) {
            scan_.cancel();
        }
        QWidget::hideEvent(event);
    }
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
    void fillMenu(QMenu& menu) {
        menu.setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 16px; }"));
        QAction* edit = menu.addAction(theme::glyphIcon(theme::icons::sparkle, QColor::fromRgba(kSavedTileMenuInk), 20),
                                       QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this] { onResume_(design_); });
        QAction* remove = menu.addAction(theme::glyphIcon(kSavedTileDeleteGlyph, QColor::fromRgba(kSavedTileMenuInk), 20),
                                         QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("delete"));
        connect(remove, &QAction::triggered, this, [this] { startDelete(); });
    }

    void confirmDelete(const QString& usage) {
        const QString title = QString::fromStdString(design_.title);
        QDialog* dialog = deleteDesignDialog(usage, title, this);
        connect(dialog, &QDialog::finished, this, [this, title](int result) {
            if (result != QDialog::Accepted || !isVisible()) {
                return;
            }
            // The deletion's answer removes this tile, so the collection shows the notice.
            QPointer<ReZazezeCollection> collection = collection_;
            whenFutureEnds<bool>(collection->state().deleteSavedMedia(design_.id), collection,
                                 [collection, title](QFuture<bool> done) {
                                     bool deleted = false;
                                     try {
                                         deleted = takeFutureValue(std::move(done));
                                     } catch (...) {
                                     }
                                     if (deleted && collection && collection->hooks().notify) {
                                         collection->hooks().notify(QStringLiteral("Deleted \u201C") + title +
                                                                    QStringLiteral("\u201D."));
                                     }
                                 });
        });
        dialog->open();
    }

    AiTextSavedMedia design_;
    ReZazezeCollection::Resume onResume_;
    QPointer<ReZazezeCollection> collection_;
    QWidget* preview_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    TileDragSource* drag_;
    WorkCancellation scan_;
};

}  // namespace

ReZazezeCollection::ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume,
                                       QWidget* parent)
    : QWidget(parent), state_(state), onCreate_(std::move(onCreate)), onResume_(std::move(onResume)) {
    setObjectName(QStringLiteral("re-zazeze-collection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 18);
    loadingBar_ = new QProgressBar(this);
    loadingBar_->setObjectName(QStringLiteral("re-zazeze-loading"));
    loadingBar_->setRange(0, 0);
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(2);
    column->addWidget(loadingBar_);
    errorNotice_ = new ErrorNotice(QString(), this);
    column->addWidget(errorNotice_);
    retry_ = new QPushButton(QStringLiteral("Retry library"), this);
    retry_->setObjectName(QStringLiteral("re-zazeze-retry"));
    retry_->setFlat(true);
    retry_->setIcon(theme::glyphIcon(kRetryLibraryGlyph, QColor::fromRgba(kRetryLibraryInk), 16));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setStyleSheet(QStringLiteral("QPushButton { color: #67E8F9; border: none; padding: 4px 6px; font-weight: 600; }"
                                         "QPushButton:disabled { color: rgba(103, 232, 249, 90); }"));
    connect(retry_, &QPushButton::clicked, this, [this] { state_.refresh(); });
    column->addWidget(retry_, 0, Qt::AlignLeft);
    grid_ = new QGridLayout();
    grid_->setSpacing(kGridGap);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    create_ = new CreateAiTextTile(this);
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

QPushButton* ReZazezeCollection::createTile() const {
    return create_;
}

void ReZazezeCollection::setPreviewMaker(SavedDesignPreviewMaker maker) {
    previewMaker_ = std::move(maker);
    // The next refresh builds every tile anew.
    shownIds_.clear();
    refresh();
}

void ReZazezeCollection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sizeTiles();
}

void ReZazezeCollection::sizeTiles() {
    const QMargins margins = layout()->contentsMargins();
    const double column = (width() - margins.left() - margins.right() - kGridGap) / 2.0;
    const int height = std::max(1, static_cast<int>(std::lround(column / kTileWidthToHeight)));
    create_->setFixedHeight(height);
    for (QWidget* tile : designTiles_) {
        tile->setFixedHeight(height);
    }
}

void ReZazezeCollection::refresh() {
    loadingBar_->setVisible(state_.loading() && state_.savedDesigns().empty());
    const std::optional<QString>& error = state_.errorMessage();
    errorNotice_->setVisible(error.has_value());
    errorNotice_->setText(error.value_or(QString()));
    retry_->setVisible(error.has_value());
    retry_->setEnabled(!state_.loading());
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
        auto* tile = new SavedAiTextTile(
            design, [this](const AiTextSavedMedia& chosen) { onResume_(chosen); }, *this, this);
        grid_->addWidget(tile, index / 2, index % 2);
        designTiles_.push_back(tile);
        ++index;
    }
    sizeTiles();
}

}  // namespace orvelle
