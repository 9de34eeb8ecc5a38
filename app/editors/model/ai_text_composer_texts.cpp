/*
 * Builds the English sentences shown around AI text generation: a refinement example derived from
 * the user's brief, and a summary of which designs arrived and why the others did not. The
 * functions keep no state apart from constant tables. The failure summary turns raw model ids into
 * display names before it joins them, so both paths end in text that is ready to show.
 */
#include "editors/model/ai_text_composer_texts.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <string_view>

namespace orvelle {

// Scans a small compile-time table for an exact, case-sensitive match, so an id with a different
// suffix or case comes back unchanged.
QString friendlyModelName(const std::string& modelId) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> names{{
        {"gemini-3.6-flash", "Gemini 3.6 Flash"},
        {"gemini-3.5-flash", "Gemini 3.5 Flash"},
        {"gpt-5.4", "GPT-5.4"},
        {"gpt-5.5", "GPT-5.5"},
        {"claude-sonnet-5", "Claude Sonnet 5"},
        {"claude-opus-4-8", "Claude Opus 4.8"},
    }};
    for (const auto& [id, name] : names) {
        if (id == modelId) {
            // A string_view need not end in a null character, so the length is passed along with
            // the pointer.
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
    }
    return QString::fromStdString(modelId);
}

QString refinementHint(const QString& brief) {
    static const QStringList stopWords{"a",    "an",   "and",  "as",   "at",   "be",   "do",   "for", "from",
                                       "in",   "into", "it",   "i",    "like", "make", "need", "of",  "on",
                                       "that", "the",  "then", "text", "to",   "want", "with"};
    // Only ASCII letters, digits, apostrophes and hyphens make up a word. A brief without them,
    // such as one in Cyrillic, yields no match and falls back to "main visual idea".
    static const QRegularExpression words(QStringLiteral("[A-Za-z0-9'-]+"));
    QStringList kept;
    auto matches = words.globalMatch(brief);
    // "Make the logo spin with neon glow" skips "Make", "the" and "with", keeps "logo", "spin" and
    // "neon", and stops before "glow".
    while (matches.hasNext() && kept.size() < 3) {
        const QString word = matches.next().captured(0);
        // The stop words are lower case, so only the comparison lowers the word; the kept word
        // retains the user's capitals.
        if (!stopWords.contains(word.toLower())) {
            kept << word;
        }
    }
    const QString subject = kept.isEmpty() ? QStringLiteral("main visual idea") : kept.join(QLatin1Char(' '));
    return QStringLiteral("Try: \u201CPush the %1 further with stronger motion and contrast.\u201D").arg(subject);
}

QString draftFailureSummary(std::size_t draftCount, const std::vector<AiTextFailure>& failures) {
    QStringList models;
    for (const AiTextFailure& failure : failures) {
        if (failure.model && !failure.model->empty()) {
            const QString name = friendlyModelName(*failure.model);
            // Several failures of one model name it once, in order of first appearance.
            if (!models.contains(name)) {
                models << name;
            }
        }
    }
    // all_of is true for an empty range, so the empty check has to come first: front() below needs
    // an element.
    const bool oneCode =
        !failures.empty() && std::all_of(failures.begin(), failures.end(), [&failures](const AiTextFailure& failure) {
            return failure.code == failures.front().code;
        });
    // Stays in place when the failures carry different codes, or share one that has no sentence
    // below.
    QString reason = QStringLiteral("they did not produce usable animation designs");
    if (oneCode) {
        const std::string& code = failures.front().code;
        if (code == "provider_error") {
            reason = QStringLiteral("the provider could not complete them");
        } else if (code == "invalid_json") {
            reason = QStringLiteral("the provider returned malformed design data");
        } else if (code == "invalid_spec") {
            reason = QStringLiteral("they did not pass the supported animation format");
        } else if (code == "safety_refusal") {
            reason = QStringLiteral("they were blocked by the provider safety policy");
        }
    }
    // Two drafts and one "gpt-5.4" failure with "invalid_json" read "2 designs are ready. 1
    // GPT-5.4 design could not be generated because the provider returned malformed design data."
    QString text = QString::number(draftCount) +
                   (draftCount == 1 ? QStringLiteral(" design is") : QStringLiteral(" designs are")) +
                   QStringLiteral(" ready. ") + QString::number(failures.size()) + QLatin1Char(' ');
    if (!models.isEmpty()) {
        text += models.join(QStringLiteral(" and ")) + QLatin1Char(' ');
    }
    text += failures.size() == 1 ? QStringLiteral("design") : QStringLiteral("designs");
    return text + QStringLiteral(" could not be generated because ") + reason + QLatin1Char('.');
}

}  // namespace orvelle
