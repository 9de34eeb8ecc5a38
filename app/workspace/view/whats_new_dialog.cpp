/*
 * Lays release notes out once, in the constructor, as word-wrapped labels in a scroll area, and
 * hands their changelog address to a browser on request. Title, bullets and cleaned markdown draw
 * in that order on one shared character budget, so a long early part leaves less room for the
 * later ones. The address and the optional opener are kept as members because the button can be
 * clicked long after the constructor's `notes` reference has gone.
 */
#include "workspace/view/whats_new_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvelle {

namespace {

// Release notes come from the update service: shown as plain text, never as rich text or links.
QLabel* plainNoteLabel(const QString& text, QWidget* parent, int pixelSize, QFont::Weight weight) {
    auto* label = new QLabel(text.left(kReleaseNotesMaxChars), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

}  // namespace

WhatsNewDialog::WhatsNewDialog(const UpdateReleaseNotes& notes, const QString& runningVersion, QWidget* parent,
                               std::function<bool(const QUrl&)> openUrl)
    : QDialog(parent), changelogUrl_(notes.changelogUrl), openUrl_(std::move(openUrl)) {
    setObjectName(QStringLiteral("whatsNewDialog"));
    setWindowTitle(QStringLiteral("What's New in v") + runningVersion);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    auto* heading = plainNoteLabel(QStringLiteral("What's New in v") + runningVersion, this, 18, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("whatsNewHeading"));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    // The body follows the viewport's width, which is what makes the labels wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    // The notes' text in all, title, bullets and body, is cut at kReleaseNotesMaxChars: a status
    // with endless bullets must not stall the dialog.
    qsizetype budget = kReleaseNotesMaxChars;
    // With 10 characters left, a 25-character text keeps 10 and the budget drops to 0; the next
    // text comes back empty. The clamp matters because left() with a negative count returns the
    // whole string.
    const auto withinBudget = [&budget](const QString& text) {
        const QString kept = text.left(std::max<qsizetype>(0, budget));
        budget -= kept.size();
        return kept;
    };
    if (!notes.title.isEmpty()) {
        auto* title = plainNoteLabel(withinBudget(notes.title), body, 14, QFont::DemiBold);
        title->setObjectName(QStringLiteral("whatsNewTitle"));
        bodyLayout->addWidget(title);
    }
    for (const QString& bullet : notes.bullets) {
        // Without this stop, the remaining bullets would show as rows with a bullet sign and no
        // text.
        if (budget <= 0) {
            break;
        }
        bodyLayout->addWidget(
            plainNoteLabel(QStringLiteral("\u2022 ") + withinBudget(bullet), body, 13, QFont::Normal));
    }
    // Cleaning comes before the cut, so the budget counts characters that are shown and not those
    // of the raw markdown.
    const QString cleaned = withinBudget(cleanReleaseNotesMarkdown(notes.markdown));
    if (!cleaned.isEmpty()) {
        auto* markdown = plainNoteLabel(cleaned, body, 12, QFont::Normal);
        markdown->setObjectName(QStringLiteral("whatsNewMarkdown"));
        bodyLayout->addWidget(markdown);
    }
    bodyLayout->addStretch(1);
    // The body gets its layout before this call, since QScrollArea does not show a widget whose
    // layout is added afterwards.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // A non-empty address is enough for the button; its scheme is checked on the click.
    if (!notes.changelogUrl.isEmpty()) {
        auto* changelog = new QPushButton(QStringLiteral("View changelog"), this);
        changelog->setObjectName(QStringLiteral("whatsNewChangelog"));
        connect(changelog, &QPushButton::clicked, this, [this] { viewChangelog(); });
        buttons->addWidget(changelog);
    }
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("whatsNewDone"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

bool WhatsNewDialog::viewChangelog() {
    // Only web addresses, opened by the desktop, never handed to a shell.
    const QString lower = changelogUrl_.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        return false;
    }
    const QUrl url(changelogUrl_, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return false;
    }
    return openUrl_ ? openUrl_(url) : QDesktopServices::openUrl(url);
}

}  // namespace orvelle
