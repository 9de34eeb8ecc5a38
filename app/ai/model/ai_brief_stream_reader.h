#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <string>
#include <vector>

namespace orvelle {

// What one data line of the brief stream says.
struct AiBriefStreamEvent {
    enum class Kind { Delta, Error, Done };
    Kind kind = Kind::Delta;
    std::string text;  // the piece of the reply, or the error's message

    bool operator==(const AiBriefStreamEvent&) const = default;
};

// Reads the event-stream body of the brief reply as it arrives, in pieces cut anywhere (also
// inside a line or a UTF-8 sequence). Lines end at "\n", "\r\n" or "\r". Only lines that start
// with "data:" count; the rest of such a line, trimmed, must be one JSON object whose `type` is
// "delta", "error" or "done" (other types are skipped). A line over kMaxLineBytes is dropped;
// once kMaxStreamBytes have arrived the stream ends as if the body had ended.
class AiBriefStreamReader {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr std::size_t kMaxStreamBytes = 4 * 1024 * 1024;

    // The events of the lines the piece completes. A data line that is not JSON, or not an
    // object, throws std::runtime_error. After a Done event, or past the stream cap, nothing
    // more is read and ended() is true.
    std::vector<AiBriefStreamEvent> feed(QByteArrayView piece);
    // The events of a last line without a terminator.
    std::vector<AiBriefStreamEvent> finish();

    bool ended() const { return ended_; }

private:
    void takeLine(std::vector<AiBriefStreamEvent>& events);

    QByteArray line_;
    bool lineTooLong_ = false;
    bool afterCarriageReturn_ = false;
    std::size_t received_ = 0;
    bool ended_ = false;
};

}  // namespace orvelle
