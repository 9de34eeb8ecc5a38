/*
 * Builds the dialog that lists GPS matches and asks whether to combine them. The opening function
 * moves the matches into a GpsMatchDetails, which derives the summary lines and makes one MatchRow
 * for each match inside a scroll area. Texts are formatted once, during construction, so later
 * changes to a match do not show. The buttons end the dialog through accept or reject, and its
 * finished signal turns the result into the boolean passed to the caller's callback.
 */
#include "gps/view/gps_match_details.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "gps/model/gps_detail_texts.h"
#include "gps/view/detail_line.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

// The list of matches scrolls past this height.
constexpr int kMatchListMaxHeightPx = 280;
// Material Icons "timeline": a polyline, the route of a track.

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Both ends are formatted as durations from the start of their source, in milliseconds.
QString span(double fromMs, double toMs) {
    return text(formatGpsDuration(fromMs) + "-" + formatGpsDuration(toMs));
}

}  // namespace

MatchRow::MatchRow(const GpsTelemetryMatch& match, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("matchRow"));
    setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel(QString(QChar(theme::glyph::timeline)), this);
    icon->setObjectName(QStringLiteral("routeIcon"));
    QFont iconFont(QStringLiteral("Material Icons"));
    iconFont.setPixelSize(22);
    icon->setFont(iconFont);
    icon->setTextFormat(Qt::PlainText);

    // A match without a media asset gives an empty path, and fileNameOrGpsData then decides what
    // the title says.
    const std::string videoPath = match.mediaAsset ? match.mediaAsset->filePath : std::string();
    auto* name = new ElidedTextLabel(text(fileNameOrGpsData(videoPath)), 2, this);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    // The difference is taken on the epoch values and only then becomes a double: 5000 to 65000
    // gives an overlap of 60000 ms.
    auto* overlap = new ElidedTextLabel(
        text(formatGpsDuration(static_cast<double>(match.overlapEndEpochMs - match.overlapStartEpochMs)) +
             " overlap · " + gpsMatchCoverageText(match)),
        0, this);
    auto* ranges = new ElidedTextLabel(QStringLiteral("Video ") + span(match.videoSourceInMs, match.videoSourceOutMs) +
                                           QStringLiteral(" · GPS ") + span(match.gpsSourceInMs, match.gpsSourceOutMs),
                                       0, this);
    ranges->setForegroundRole(QPalette::PlaceholderText);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(name);
    lines->addWidget(overlap);
    lines->addWidget(ranges);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The stretch gives the text column the width that the icon leaves.
    layout->addLayout(lines, 1);
}

GpsMatchDetails::GpsMatchDetails(std::vector<GpsTelemetryMatch> matches, const QString& prompt,
                                 ProjectState* projectState, QWidget* parent)
    : QWidget(parent), matches_(std::move(matches)), projectState_(projectState) {
    // Reads the member, because the constructor's parameter has already been moved from.
    const GpsMatchSummary summary = gpsMatchSummary(matches_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* promptLabel = new ElidedTextLabel(prompt, 0, this);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    layout->addWidget(promptLabel);
    layout->addWidget(new DetailLine(QStringLiteral("GPS"), text(summary.gpsNames), this));
    layout->addWidget(new DetailLine(QStringLiteral("Matches"), text(summary.matchesText), this));
    // The row is left out when the summary has no leftover text, so the block then has two detail
    // lines instead of three.
    if (summary.leftoverText) {
        layout->addWidget(new DetailLine(QStringLiteral("Leftover"), text(*summary.leftoverText), this));
    }

    // Created without a parent because the scroll area takes ownership in setWidget below; the
    // match rows belong to this widget and go with it.
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    for (const GpsTelemetryMatch& match : matches_) {
        rowsLayout->addWidget(new MatchRow(match, rows));
    }
    // Takes up spare height, so a few rows stay at the top in their natural height instead of
    // being spread out.
    rowsLayout->addStretch(1);
    auto* list = new QScrollArea(this);
    list->setObjectName(QStringLiteral("matchList"));
    // The row container follows the width of the viewport. With the horizontal scroll bar off,
    // long texts have to fit by wrapping or eliding.
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWidget(rows);
    list->setMaximumHeight(kMatchListMaxHeightPx);
    layout->addWidget(list, 1);
}

QDialog* showGpsMatchFoundDialog(QWidget* context, std::vector<GpsTelemetryMatch> matches, const QString& prompt,
                                 ProjectState* projectState, std::function<void(bool)> done) {
    // The dialog is deleted after it closes, so a caller that keeps the returned pointer needs a
    // guarded one such as QPointer, or must drop it when the callback comes.
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("gpsMatchFoundDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Without a context there is no parent window to block, so the whole application is blocked
    // instead.
    dialog->setWindowModality(context ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(QString::fromLatin1(kGpsMatchFoundTitle));

    auto* title = new QLabel(QString::fromLatin1(kGpsMatchFoundTitle), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);

    auto* notNow = new QPushButton(QStringLiteral("Not now"), dialog);
    notNow->setFlat(true);
    // Push buttons in a dialog are auto-default and would take over the Enter key when focused.
    // Turning that off here leaves "Combine" as the default button.
    notNow->setAutoDefault(false);
    auto* combine = new QPushButton(QStringLiteral("Combine"), dialog);
    combine->setDefault(true);
    combine->setStyleSheet(
        QStringLiteral("QPushButton { background: #2f6fed; color: white; border-radius: 4px;"
                       " padding: 6px 16px; }"));
    // Both buttons only set the result and close; the callback is left to the finished handler,
    // which Escape and the window's close button reach as well.
    QObject::connect(notNow, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(combine, &QPushButton::clicked, dialog, &QDialog::accept);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(notNow);
    actions->addWidget(combine);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(new GpsMatchDetails(std::move(matches), prompt, projectState, dialog), 1);
    layout->addLayout(actions);

    // The context's own screen limits the width, which matters with several monitors of different
    // size. Without any screen the maximum stays unset.
    const QScreen* screen = context ? context->screen() : QGuiApplication::primaryScreen();
    dialog->setMinimumWidth(420);
    if (screen) {
        dialog->setMaximumWidth(screen->availableGeometry().width());
    }

    // finished() comes once however the dialog closes.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    // The handler's call operator is const, so the callback sits behind a shared pointer, through
    // which it can still be emptied.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) {
        // An empty callback is accepted; the dialog then closes without reporting.
        if (*answer) {
            // The callback is moved out and the slot cleared before the call, so whatever the
            // callback sets off cannot run it a second time.
            auto callback = std::move(*answer);
            *answer = nullptr;
            callback(result == QDialog::Accepted);
        }
    });
    // Shows the dialog and returns at once, without a nested event loop; the answer arrives later
    // through the callback.
    dialog->open();
    return dialog;
}

}  // namespace orvelle
