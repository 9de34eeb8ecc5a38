#include "ai/view/re_zazeze_collection.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QHideEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/pane_scroll_area.h"
#include "util/model/future_outcome.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/confirm_dialog.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/studio_menu.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

namespace orvelle {

namespace {

constexpr QRgb kSavedTileMenuInk = 0xFFCBD5E1;
constexpr QRgb kRetryLibraryInk = 0xFF67E8F9;
constexpr QSize kDragCopySize(140, 152);
constexpr int kTitleLines = 2;
constexpr int kTitlePixels = 12;
constexpr int kTitleGap = 4;
constexpr int kTileInset = 6;
constexpr int kTileBottomInset = 8;

// The deletion dialog: the projects using the design, then what deleting means. Closes accepted
// only through "Delete".
QDialog* deleteDesignDialog(const QString& usage, const QString& title, QWidget* parent) {
    auto* content = new QLabel(deleteSavedDesignText(usage, title));
    content->setObjectName(QStringLiteral("delete-ai-text-content"));
    content->setWordWrap(true);
    content->setMinimumWidth(320);
    return confirmDialog(parent, ConfirmDialogParts{.name = QStringLiteral("delete-ai-text-dialog"),
                                                    .title = QStringLiteral("Delete RE Zazeze Text?"),
                                                    .body = content,
                                                    .acceptText = QStringLiteral("Delete"),
                                                    .destructive = true,
                                                    .cancelName = QStringLiteral("delete-ai-text-cancel"),
                                                    .acceptName = QStringLiteral("delete-ai-text-confirm")});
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
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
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
        menuButton_->setText(theme::iconText(theme::glyph::moreVert));
        menuButton_->setFont(theme::materialIconFont(16));
        menuButton_->setPopupMode(QToolButton::InstantPopup);
        menuButton_->setCursor(Qt::PointingHandCursor);
        menuButton_->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: #94A3B8; background: transparent; }"
                           "QToolButton::menu-indicator { image: none; }"));
        // One menu for the button and the secondary click, going with the tile.
        prepareStudioMenu(menu_, QStringLiteral("saved-ai-text-menu"));
        fillMenu(menu_);
        menuButton_->setMenu(&menu_);
        title_ = new ElidedTextLabel(QString::fromStdString(design.title), kTitleLines, this);
        title_->setObjectName(QStringLiteral("saved-ai-text-title"));
        title_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont titleFont = title_->font();
        titleFont.setPixelSize(kTitlePixels);
        titleFont.setBold(true);
        title_->setFont(titleFont);
        title_->setStyleSheet(QStringLiteral("color: #F8FAFC;"));
        title_->setContentsMargins(4, 0, 4, 0);
        title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Room for both lines whatever the title, so every preview of the grid has one size.
        titleHeight_ = kTitleLines * QFontMetrics(titleFont).lineSpacing();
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

    // As high as the grid's column is wide over the tiles' ratio.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return aiTextTileHeightFor(width); }
    QSize sizeHint() const override { return aiTextTileSizeHint(); }

    // The tile's menu at a screen position: "Edit" and "Delete".
    void showSavedDesignMenu(const QPoint& globalPosition) { menu_.popup(globalPosition); }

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
        // The preview fills the tile above the title's two lines.
        const QRect inside = rect().adjusted(kTileInset, kTileInset, -kTileInset, -kTileBottomInset);
        const QRect title(inside.left(), inside.bottom() + 1 - titleHeight_, inside.width(), titleHeight_);
        title_->setGeometry(title);
        preview_->setGeometry(QRect(inside.topLeft(), QPoint(inside.right(), title.top() - 1 - kTitleGap)));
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
        QAction* edit = addStudioMenuItem(menu, theme::glyph::autoAwesome, QStringLiteral("Edit"), kSavedTileMenuInk);
        edit->setObjectName(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this] { onResume_(design_); });
        QAction* remove =
            addStudioMenuItem(menu, theme::glyph::deleteOutline, QStringLiteral("Delete"), kSavedTileMenuInk);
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
    ElidedTextLabel* title_ = nullptr;
    int titleHeight_ = 0;
    QToolButton* menuButton_ = nullptr;
    // Without a parent, as the studio's menus are.
    QMenu menu_;
    TileDragSource* drag_;
    WorkCancellation scan_;
};

}  // namespace

ReZazezeCollection::ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume,
                                       QWidget* parent)
    : QWidget(parent), state_(state), onCreate_(std::move(onCreate)), onResume_(std::move(onResume)) {
    setObjectName(QStringLiteral("re-zazeze-collection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The notice, the retry and the rows of tiles scroll together: in a short pane the tiles keep
    // their size and their rows rather than being pressed over one another.
    QScrollArea* scroll = paneScrollArea(this);
    scroll->setObjectName(QStringLiteral("re-zazeze-scroll"));
    content_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(12, 10, 12, 18);
    loadingBar_ = new QProgressBar(content_);
    loadingBar_->setObjectName(QStringLiteral("re-zazeze-loading"));
    loadingBar_->setRange(0, 0);
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(2);
    column->addWidget(loadingBar_);
    errorNotice_ = new ErrorNotice(QString(), content_);
    column->addWidget(errorNotice_);
    retry_ = new QPushButton(QStringLiteral("Retry library"), content_);
    retry_->setObjectName(QStringLiteral("re-zazeze-retry"));
    retry_->setFlat(true);
    retry_->setIcon(theme::glyphIcon(theme::glyph::refresh, QColor::fromRgba(kRetryLibraryInk), 16));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setStyleSheet(QStringLiteral("QPushButton { color: #67E8F9; border: none; padding: 4px 6px; font-weight: 600; }"
                                         "QPushButton:disabled { color: rgba(103, 232, 249, 90); }"));
    connect(retry_, &QPushButton::clicked, this, [this] { state_.refresh(); });
    column->addWidget(retry_, 0, Qt::AlignLeft);
    grid_ = new QGridLayout();
    grid_->setSpacing(kGridGap);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    create_ = new CreateAiTextTile(content_);
    connect(create_, &QPushButton::clicked, this, [this] {
        const std::function<void()> create = onCreate_;
        create();
    });
    grid_->addWidget(create_, 0, 0);
    column->addLayout(grid_);
    column->addStretch(1);
    scroll->setWidget(content_);
    // setWidget makes the content fill its background with the palette's; the pane shows instead.
    content_->setAutoFillBackground(false);
    outer->addWidget(scroll);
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
            design, [this](const AiTextSavedMedia& chosen) { onResume_(chosen); }, *this, content_);
        grid_->addWidget(tile, index / 2, index % 2);
        designTiles_.push_back(tile);
        ++index;
    }
}

}  // namespace orvelle
