/*
 * Bounds FFmpeg's error output twice: a long tail is kept while output arrives, and a much shorter
 * one is cut from it for messages.
 */
#include "export/model/ffmpeg_stderr.h"

namespace orvelle {

namespace {

constexpr qsizetype kKeptChars = 65536;
constexpr qsizetype kQuotedChars = 500;

}  // namespace

void appendStderrTail(QString& text, const QString& chunk) {
    text += chunk;
    if (text.size() > kKeptChars) {
        text.remove(0, text.size() - kKeptChars);
    }
}

QString stderrTail(const QString& text) {
    return text.size() <= kQuotedChars ? text : text.right(kQuotedChars);
}

}  // namespace orvelle
