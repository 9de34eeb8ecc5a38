/*
 * Shows the state of app updates in a card whose widgets are all created once, in the constructor,
 * and afterwards only refilled, shown or hidden. The constructor ends by subscribing to
 * UpdateState::changed and filling the card for the first time; from then on each change runs
 * rebuild(), which reads the whole state afresh. Control goes the other way through the buttons:
 * clicks call the state or open the changelog, and the card itself keeps no copy of the status.
 * Text from the service is cut to a fixed length before it reaches a label.
 */
#include "updates/view/update_card.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/iso_date_time.h"
#include "core/service_url.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "updates/model/update_state.h"

namespace orvelle {

namespace {

constexpr qsizetype kMaxSummaryChars = 400;
constexpr QRgb kUpdateErrorRed = 0xFFFCA5A5;

// Service text on one label: plain text only, so markup in release notes is never interpreted.
QLabel* updateCardLabel(const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A long word from the service must not widen the card: the panel gives the width.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

// Shrinks the label relative to its present font, so a 10 pt font becomes 8.5 pt, and calling this
// twice would shrink it twice. The style sheet takes the colour through name(), which drops the
// alpha byte: 0xFFFCA5A5 becomes "#fca5a5".
void makeSmall(QLabel* label, QRgb colour) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name()));
}

// The ellipsis counts towards the limit: with a limit of 200, a text of 201 characters keeps its
// first 199 and gets "…" as the 200th, while one of exactly 200 stays whole.
QString cutLine(const QString& text, qsizetype maxChars) {
    return text.size() <= maxChars ? text : text.left(maxChars - 1) + QStringLiteral("…");
}

}  // namespace

// A missing date and one that cannot be parsed both end as the dash, so the caller needs no case
// of its own. The moment is shown in the local time zone, so a time close to midnight UTC may fall
// on the neighbouring day.
QString UpdateCard::defaultDate(const std::optional<QString>& isoDateTime) {
    if (!isoDateTime) {
        return QStringLiteral("—");
    }
    const std::optional<int64_t> epochMs = isoDateTimeToEpochMs(isoDateTime->toStdString());
    if (!epochMs) {
        return QStringLiteral("—");
    }
    return QDateTime::fromMSecsSinceEpoch(*epochMs).toString(QStringLiteral("MMM d, yyyy"));
}

// Blanks around the address are forgiven, but strict parsing repairs nothing inside it. An address
// without a scheme, such as "/changelog", counts as relative and is refused before the service
// rule is asked.
std::optional<QUrl> UpdateCard::openableChangelog(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (url.isRelative() || !isAllowedServiceUrl(url)) {
        return std::nullopt;
    }
    return url;
}

// Empty callbacks are replaced by the defaults here, so formatDate_ and openUrl_ can be called
// later without a test. Each widget is a child of the card and is freed with it, which is why the
// members are plain pointers.
UpdateCard::UpdateCard(UpdateState& state, DateFormatter formatDate, UrlOpener openUrl, QWidget* parent)
    : QFrame(parent),
      state_(state),
      formatDate_(formatDate ? std::move(formatDate) : DateFormatter(&UpdateCard::defaultDate)),
      openUrl_(openUrl ? std::move(openUrl)
                       : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })),
      badge_(updateCardLabel("updateCardBadge", this)),
      checkButton_(new QPushButton(this)),
      versionLine_(updateCardLabel("updateCardVersion", this)),
      publishedLine_(updateCardLabel("updateCardPublished", this)),
      notesTitle_(updateCardLabel("updateCardNotesTitle", this)),
      summary_(updateCardLabel("updateCardSummary", this)),
      error_(updateCardLabel("updateCardError", this)),
      installStatus_(updateCardLabel("updateCardInstallStatus", this)),
      progress_(new QProgressBar(this)),
      installButton_(new QPushButton(QStringLiteral("Install && Relaunch"), this)),  // "&&": no mnemonic
      changelogButton_(new QPushButton(QStringLiteral("View changelog"), this)) {
    setObjectName(QStringLiteral("updateCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The selector names this one object: without it the border would also be drawn around the
    // labels inside, since a style sheet is passed on to child widgets. It relies on the object
    // name set above.
    setStyleSheet(QStringLiteral("#updateCard { border: 1px solid palette(mid); border-radius: 10px; }"));

    auto* title = updateCardLabel("updateCardTitle", this);
    title->setText(QStringLiteral("App Updates"));
    title->setWordWrap(false);
    // The helper's Ignored policy suits labels that have a row to themselves. The title shares its
    // row with the badge and a button, so it has to ask for the width of its text.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont semiBold = title->font();
    semiBold.setWeight(QFont::DemiBold);
    title->setFont(semiBold);
    notesTitle_->setFont(semiBold);

    badge_->setText(QStringLiteral("Update available"));
    badge_->setWordWrap(false);
    // Fixed in both directions, so that the coloured background stays as small as the text and its
    // padding.
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont badgeFont = badge_->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
    badge_->setFont(badgeFont);
    badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 4px;")
                              .arg(QColor::fromRgba(theme::kAccent).name(), QColor::fromRgba(theme::kOnAccent).name()));

    checkButton_->setObjectName(QStringLiteral("updateCardCheckButton"));
    checkButton_->setFlat(true);
    checkButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 2px; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(QColor::fromRgba(theme::kPrimary).name(), QColor::fromRgba(theme::kSmallText).name()));
    // The result is dropped: what the check finds comes back through UpdateState::changed, which
    // runs rebuild().
    connect(checkButton_, &QPushButton::clicked, this, [this] { (void)state_.checkNow(); });

    // Tight enough that an offer's row (title, badge and "Check now") fits the Account panel.
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(badge_);
    // The stretch takes the spare width and so keeps "Check now" at the right edge, whether or not
    // the badge is visible.
    header->addStretch(1);
    header->addWidget(checkButton_);

    // All the bullet labels exist from the start, named updateCardBullet0 to updateCardBullet3, so
    // rebuild() never has to change the layout. The temporary byte array behind constData() lives
    // until the call returns, and the helper copies the name into a QString.
    for (int index = 0; index < kMaxBullets; ++index) {
        bullets_[static_cast<std::size_t>(index)] =
            updateCardLabel(QStringLiteral("updateCardBullet%1").arg(index).toLatin1().constData(), this);
    }
    makeSmall(summary_, theme::kSmallText);
    makeSmall(error_, kUpdateErrorRed);
    makeSmall(installStatus_, theme::kSmallText);

    progress_->setObjectName(QStringLiteral("updateCardProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);

    installButton_->setObjectName(QStringLiteral("updateCardInstallButton"));
    installButton_->setIcon(theme::glyphIcon(theme::glyph::fileDownload, QColor::fromRgba(theme::kOnAccent), 16));
    installButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 5px 8px; }"
                       "QPushButton:disabled { background: %3; }")
            .arg(QColor::fromRgba(theme::kPrimary).name(), QColor::fromRgba(theme::kOnAccent).name(),
                 QColor::fromRgba(theme::kDivider).name()));
    connect(installButton_, &QPushButton::clicked, this, [this] { (void)state_.installUpdate(); });
    changelogButton_->setObjectName(QStringLiteral("updateCardChangelogButton"));
    changelogButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px; padding: 5px 8px; }")
            .arg(QColor::fromRgba(theme::kText).name(), QColor::fromRgba(theme::kSmallText).name()));
    connect(changelogButton_, &QPushButton::clicked, this, &UpdateCard::openChangelog);
    // Padded so that both buttons side by side fit the width the Account panel gives its cards.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(installButton_);
    buttons->addWidget(changelogButton_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addLayout(header);
    layout->addWidget(versionLine_);
    layout->addWidget(publishedLine_);
    layout->addWidget(notesTitle_);
    for (QLabel* bullet : bullets_) {
        layout->addWidget(bullet);
    }
    layout->addWidget(summary_);
    layout->addWidget(error_);
    layout->addWidget(installStatus_);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    // Takes up spare height, so that the rows stay together at the top when the card is taller
    // than its content.
    layout->addStretch(1);

    connect(&state_, &UpdateState::changed, this, &UpdateCard::rebuild);
    // The signal reports only later changes, so the present state is read once here. This must
    // stay last: rebuild() touches every widget member, the bullets included.
    rebuild();
}

// Sets each changing widget on both paths, with or without an offer, so nothing from an earlier
// state stays visible. Widgets hidden without an offer may keep old text, because the path for an
// offer rewrites it before showing them again.
void UpdateCard::rebuild() {
    const std::optional<UpdateStatusSnapshot>& status = state_.status();
    const bool available = status && status->updateAvailable;
    checkButton_->setText(state_.isChecking() ? QStringLiteral("Checking…") : QStringLiteral("Check now"));
    checkButton_->setEnabled(!state_.isChecking());
    // Handled before the branch because an error is independent of an offer: a failed check can
    // show its message above an offer that an earlier answer brought.
    error_->setText(state_.errorMessage().value_or(QString()));
    error_->setVisible(state_.errorMessage().has_value());
    badge_->setVisible(available);

    if (!available) {
        // Being up to date is what a check answered. Before any answer the card would claim it
        // right above the words that no answer came, so it says only the version then; after an
        // earlier answer it keeps showing what that answer said.
        versionLine_->setText(state_.errorMessage() && !state_.status()
                                  ? QStringLiteral("Current v") + state_.currentVersion()
                                  : QStringLiteral("You are up to date on v") + state_.currentVersion() +
                                        QStringLiteral("."));
        // The error label is left out of this list on purpose of its own visibility, which was
        // settled above.
        for (QWidget* widget : std::initializer_list<QWidget*>{publishedLine_, notesTitle_, summary_, installStatus_,
                                                               progress_, installButton_, changelogButton_}) {
            widget->hide();
        }
        for (QLabel* bullet : bullets_) {
            bullet->hide();
        }
        return;
    }

    versionLine_->setText(QStringLiteral("Current v") + state_.currentVersion() + QStringLiteral(" · Latest v") +
                          status->latestVersion.value_or(QStringLiteral("—")));
    publishedLine_->setText(QStringLiteral("Published: ") + formatDate_(status->publishedAt));
    publishedLine_->show();

    const std::optional<UpdateReleaseNotes>& notes = status->releaseNotes;
    notesTitle_->setText(notes ? cutLine(notes->title, kMaxLineChars) : QString());
    notesTitle_->setVisible(notes && !notes->title.isEmpty());
    // Runs over the labels, not the notes: with six bullets the first four are shown, and with two
    // the third and fourth labels are emptied and hidden.
    for (std::size_t index = 0; index < bullets_.size(); ++index) {
        const bool shown = notes && index < notes->bullets.size();
        bullets_[index]->setText(shown ? QStringLiteral("• ") + cutLine(notes->bullets[index], kMaxLineChars)
                                       : QString());
        bullets_[index]->setVisible(shown);
    }
    // Notes that hold only white space count as none, so the label is hidden instead of leaving an
    // empty row.
    const QString summary =
        notes && !notes->markdown.trimmed().isEmpty() ? markdownSummary(notes->markdown) : QString();
    summary_->setText(cutLine(summary, kMaxSummaryChars));
    summary_->setVisible(!summary.isEmpty());

    installStatus_->setText(state_.installStatus().value_or(QString()));
    // Depends on the text alone, not on a running installation, so an outcome can stay readable
    // after the progress bar has gone.
    installStatus_->setVisible(state_.installStatus().has_value());
    if (state_.isInstalling()) {
        if (const std::optional<double> progress = state_.downloadProgress()) {
            // The range has to be set again before the value, because an earlier pass may have
            // left it at 0 to 0, where no value can be shown.
            progress_->setRange(0, 1000);
            // Clamped, then rounded to the nearest thousandth: 0.4567 gives 456.7 + 0.5 = 457.2
            // and so 457, while 1.2 is held at 1000.
            progress_->setValue(static_cast<int>(std::min(std::max(*progress, 0.0), 1.0) * 1000.0 + 0.5));
        } else {
            progress_->setRange(0, 0);  // indeterminate
        }
    }
    progress_->setVisible(state_.isInstalling());
    // Disabled instead of hidden while an installation runs, so that a second click cannot ask for
    // another one.
    installButton_->setEnabled(!state_.isInstalling());
    installButton_->show();
    changelogButton_->setVisible(notes && !notes->changelogUrl.isEmpty());
}

// Reads the status at the time of the click, not what was last drawn, and does nothing if the
// offer's notes are gone by then.
void UpdateCard::openChangelog() {
    const std::optional<UpdateStatusSnapshot>& status = state_.status();
    if (!status || !status->releaseNotes) {
        return;
    }
    // Any other address, a relative one included, does nothing here.
    if (const std::optional<QUrl> url = openableChangelog(status->releaseNotes->changelogUrl)) {
        openUrl_(*url);
    }
}

}  // namespace orvelle
