/*
 * Shows missing media as clickable rows and relinks them through file or folder choosers, with the
 * relinking itself done by state_. Each successful step changes state_ and then calls rebuildRows,
 * which takes a fresh rows_ from it and redraws the list, the count and the main button. Choosers
 * and the folder listing answer later through signals, so their handlers check closed_ before
 * touching the state. Folder listing runs on a worker thread, while state_ and the widgets are
 * used on the UI thread. Closing by any button ends in done, which hands out the result once.
 */
#include "project/view/missing_media_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>

#include "project/view/dialog_parts.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

const QString kVideoGroup = QStringLiteral("Video (*.mp4 *.mov *.m4v *.insv *.360)");
// Movie containers are listed here too, so audio can be linked to an .mp4 or .mov without
// switching to the video filter.
const QString kAudioGroup =
    QStringLiteral("Audio (*.wav *.aiff *.aif *.flac *.mp3 *.aac *.m4a *.mp4 *.mov *.ogg *.oga *.opus *.webm)");
// Amber: rows are still missing.
constexpr QRgb kWarning = 0xFFF59E0B;

// Plain text keeps a file name or other text that looks like markup from being rendered as rich
// text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget* widget, QRgb color) {
    // Works on a copy of the current palette, so the other colour roles stay as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    widget->setPalette(palette);
}

// The column widths shared by the heads and the rows.
constexpr int kTypeWidth = 110;
constexpr int kNameWidth = 200;
constexpr int kDurationWidth = 70;

// Heads and rows both go through here, which keeps their columns aligned. Three columns are fixed,
// 110 + 200 + 70 = 380 pixels, and the path takes whatever width is left through its stretch of 1.
void addColumns(QHBoxLayout* layout, QWidget* type, QWidget* name, QWidget* path, QLabel* duration) {
    type->setFixedWidth(kTypeWidth);
    name->setFixedWidth(kNameWidth);
    duration->setFixedWidth(kDurationWidth);
    duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(type);
    layout->addWidget(name);
    layout->addWidget(path, 1);
    layout->addWidget(duration);
}

}  // namespace

MissingMediaDialog::MissingMediaDialog(Project::Ptr project, std::set<std::string> unreadableSourcePaths,
                                       QWidget* parent)
    : QDialog(parent), state_(MissingMediaDialogState::initialize(std::move(project), unreadableSourcePaths)) {
    setModal(true);
    setWindowTitle(QStringLiteral("Link media"));
    setFixedSize(760, 620);
    setPalette(theme::studioPalette());
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    auto* title = plainLabel(QStringLiteral("Link media"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* message = plainLabel(
        state_.isExportMode()
            ? QStringLiteral("An export source could not be read. Select the correct original file, then retry export.")
            : QStringLiteral("Couldn't find some of the imported media files. Link the media files then edit."),
        this);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* heads = new QHBoxLayout();
    addColumns(heads, plainLabel(QStringLiteral("Type"), this), plainLabel(QStringLiteral("Name"), this),
               plainLabel(QStringLiteral("Last path"), this), plainLabel(QStringLiteral("Duration"), this));
    layout->addLayout(heads);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* rowsHost = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    scroll->setWidget(rowsHost);
    layout->addWidget(scroll, 1);

    countsLabel_ = plainLabel(QString(), this);
    countsLabel_->setObjectName(QStringLiteral("missingMediaCounts"));
    countsLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(countsLabel_);

    auto* bottom = new QHBoxLayout();
    folderBox_ = new QCheckBox(QStringLiteral("Link media when selecting a folder"), this);
    folderBox_->setChecked(state_.linkFromFolder());
    // Connected after setChecked, so setting the initial value does not call back into the state.
    connect(folderBox_, &QCheckBox::toggled, this, [this](bool on) { state_.setLinkFromFolder(on); });
    bottom->addWidget(folderBox_);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel);
    mainButton_ = new QPushButton(this);
    mainButton_->setObjectName(QStringLiteral("missingMediaMainButton"));
    mainButton_->setDefault(true);
    connect(mainButton_, &QPushButton::clicked, this, &MissingMediaDialog::linkMedia);
    bottom->addWidget(mainButton_);
    layout->addLayout(bottom);

    // Comes last because it fills the rows layout, the counts label and the main button, which
    // must exist by then.
    rebuildRows();
}

// Redraws everything that depends on what is still missing. Must run after each change to state_,
// since rows_ is a snapshot and does not follow the state by itself.
void MissingMediaDialog::rebuildRows() {
    rows_ = state_.missingItems();
    // This also drops the trailing stretch of the previous build, which is why one is added again
    // after the rows.
    clearLayout(rowsLayout_);
    for (int index = 0; index < static_cast<int>(rows_.size()); ++index) {
        const MissingMediaItem& item = rows_[static_cast<size_t>(index)];
        auto* row = new QPushButton(rowsLayout_->parentWidget());
        row->setObjectName(QStringLiteral("missingMediaRow"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(36);
        auto* columns = new QHBoxLayout(row);
        columns->setContentsMargins(6, 2, 6, 2);
        auto* path = new ElidedTextLabel(QString::fromStdString(item.storedPath()), 1, row);
        auto* name = new ElidedTextLabel(item.fileName(), 1, row);
        addColumns(columns, plainLabel(item.typeText(), row), name, path,
                   plainLabel(missingMediaDurationText(item.durationMs()), row));
        // The labels cover most of the button, so they let mouse events through; otherwise a click
        // on the text might not reach the row.
        for (QWidget* child : row->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // The captured index matches rows_ only until the next rebuild, which replaces the buttons
        // together with the list.
        connect(row, &QPushButton::clicked, this, [this, index] { linkItem(index); });
        rowsLayout_->addWidget(row);
    }
    rowsLayout_->addStretch(1);

    const int left = static_cast<int>(rows_.size());
    countsLabel_->setText(state_.countsText(left));
    // With 3 rows left the label is amber and linkState is "warning"; with 0 it takes the
    // secondary colour and "done".
    setTextColor(countsLabel_, left > 0 ? kWarning : theme::kSecondary);
    countsLabel_->setProperty("linkState", left > 0 ? QStringLiteral("warning") : QStringLiteral("done"));
    mainButton_->setText(state_.mainButtonText(left));
}

void MissingMediaDialog::linkMedia() {
    // With nothing left to link the button means finish, and accepting makes done hand over the
    // relinked project.
    if (rows_.empty()) {
        accept();
        return;
    }
    if (state_.linkFromFolder()) {
        linkFromFolder();
    } else {
        linkItem(0);
    }
}

// Opens a file chooser for one row and returns at once; the link is made in relinkChosenFile when
// a file is picked. An index outside rows_ is ignored, so linkItem(0) on an empty list does
// nothing.
void MissingMediaDialog::linkItem(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    // Copied, because a rebuild while the chooser is open would replace rows_ and leave a
    // reference dangling.
    const MissingMediaItem item = rows_[static_cast<size_t>(row)];
    auto* chooser = new QFileDialog(this);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    if (item.kind == MissingMediaKind::video) {
        chooser->setNameFilters({kVideoGroup});
        chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Use This Video"));
    } else {
        // Audio that came out of a video, by its kind or by a source video id, is offered video
        // files alone. Other audio gets the audio group first and the video group second. This
        // branch reads item.audio, so an item of a kind other than video must carry it.
        const bool fromVideo = item.audio->kind == AudioAssetKind::videoStream || item.audio->sourceVideoAssetId;
        chooser->setNameFilters(fromVideo ? QStringList{kVideoGroup} : QStringList{kAudioGroup, kVideoGroup});
        chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Use This File"));
    }
    connect(chooser, &QFileDialog::fileSelected, this,
            [this, item](const QString& path) { relinkChosenFile(item, path); });
    chooser->open();
}

void MissingMediaDialog::relinkChosenFile(const MissingMediaItem& item, const QString& path) {
    if (closed_ || path.isEmpty()) {
        return;
    }
    // Without a version for the path nothing is relinked and the row stays listed, so the user can
    // pick again.
    const std::optional<FileVersion> version = regularFileVersion(path);
    if (!version) {
        return;
    }
    state_.relinkItem(item, path, *version);
    rebuildRows();
}

void MissingMediaDialog::linkFromFolder() {
    auto* chooser = new QFileDialog(this);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Link Media"));
    connect(chooser, &QFileDialog::fileSelected, this, &MissingMediaDialog::linkFolder);
    chooser->open();
}

// Lists the folder on a worker thread, then links the rows on the UI thread. A path that is empty
// or not a folder is dropped before any work starts.
void MissingMediaDialog::linkFolder(const QString& folder) {
    if (closed_ || folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return;
    }
    // The rows as they stood when the folder was chosen.
    const std::vector<MissingMediaItem> rows = rows_;
    using Listing = std::optional<MissingMediaFolderIndex>;
    // Owned by the dialog, so destroying the dialog also removes the watcher and its pending
    // handler.
    auto* watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcher<Listing>::finished, this, [this, watcher, rows] {
        // Deferred, because the watcher is the sender of the signal being handled.
        watcher->deleteLater();
        const Listing index = watcher->result();
        // A folder that could not be listed ends this link step with nothing linked.
        if (closed_ || !index) {
            return;
        }
        state_.linkFromIndex(rows, *index);
        rebuildRows();
    });
    // The connection is made before the future is set, so a listing that finishes quickly is still
    // reported. The worker captures just its own copy of the folder path and touches no dialog
    // member. Its exceptions become an empty result here, since result() would otherwise rethrow
    // them in the UI handler.
    watcher->setFuture(QtConcurrent::run([folder]() -> Listing {
        try {
            return MissingMediaFolderIndex::ofFolder(folder);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }));
}

void MissingMediaDialog::done(int result) {
    if (closed_) {
        return;
    }
    // Set before the base call, whose signals could lead back here; a second call then returns
    // early and the answer goes out once.
    closed_ = true;
    QDialog::done(result);
    emit finishedWithProject(result == QDialog::Accepted ? state_.project() : nullptr);
}

}  // namespace orvelle
