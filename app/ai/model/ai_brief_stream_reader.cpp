/*
 * Cuts the body of a brief reply into lines byte by byte and turns a data line into at most one
 * event. feed() gathers bytes in line_ and hands each finished line to takeLine(), which parses
 * it. The line, its flags and the byte count are members, so a piece may stop anywhere. finish()
 * belongs after the last piece. Once ended_ is set, further bytes are ignored.
 */
#include "ai/model/ai_brief_stream_reader.h"

#include <stdexcept>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_text.h"

namespace orvelle {

namespace {

QByteArray trimmedDataOf(const QByteArray& line) {
    return line.mid(5).trimmed();
}

std::string errorTextOfStreamValue(const Json& value) {
    if (value.is_null()) {
        return "stream error";
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

}  // namespace

void AiBriefStreamReader::takeLine(std::vector<AiBriefStreamEvent>& events) {
    // The line and its flag are reset before anything can return or throw, so the next line starts
    // empty.
    const QByteArray line = std::exchange(line_, {});
    const bool dropped = std::exchange(lineTooLong_, false);
    if (dropped || !line.startsWith("data:")) {
        return;
    }
    const QByteArray data = trimmedDataOf(line);
    if (data.isEmpty()) {
        return;
    }
    Json value;
    try {
        value = parseJsonText(std::string_view(data.constData(), static_cast<size_t>(data.size())));
    } catch (const std::exception&) {
        throw std::runtime_error("The brief stream sent a data line that is not JSON");
    }
    if (!value.is_object()) {
        throw std::runtime_error("The brief stream sent a data line that is not a JSON object");
    }
    const Json& type = jsonMember(value, "type");
    if (!type.is_string()) {
        return;
    }
    const std::string kind = type.get<std::string>();
    if (kind == "delta") {
        events.push_back({AiBriefStreamEvent::Kind::Delta, asTextOrNull(jsonMember(value, "text")).value_or("")});
    } else if (kind == "error") {
        events.push_back({AiBriefStreamEvent::Kind::Error, errorTextOfStreamValue(jsonMember(value, "error"))});
        // An error ends the stream just as "done" does; a delta leaves it open.
        ended_ = true;
    } else if (kind == "done") {
        events.push_back({AiBriefStreamEvent::Kind::Done, {}});
        ended_ = true;
    }
}

std::vector<AiBriefStreamEvent> AiBriefStreamReader::feed(QByteArrayView piece) {
    std::vector<AiBriefStreamEvent> events;
    for (qsizetype index = 0; index < piece.size() && !ended_; ++index) {
        // Terminators and dropped bytes count too. Exactly 4194304 bytes are handled; the next one
        // ends the stream.
        if (received_ >= kMaxStreamBytes) {
            ended_ = true;
            break;
        }
        ++received_;
        const char byte = piece[index];
        // The "\r" already ended the line, so this "\n" is skipped, even when it opens the next
        // piece.
        if (byte == '\n' && afterCarriageReturn_) {
            afterCarriageReturn_ = false;  // the second half of "\r\n"
            continue;
        }
        afterCarriageReturn_ = byte == '\r';
        if (byte == '\n' || byte == '\r') {
            takeLine(events);
            continue;
        }
        if (lineTooLong_) {
            continue;
        }
        // A line may hold 65536 bytes; one more discards it, and the flag skips the rest up to the
        // terminator.
        if (static_cast<std::size_t>(line_.size()) >= kMaxLineBytes) {
            lineTooLong_ = true;
            line_.clear();
            continue;
        }
        line_.append(byte);
    }
    return events;
}

std::vector<AiBriefStreamEvent> AiBriefStreamReader::finish() {
    std::vector<AiBriefStreamEvent> events;
    if (!ended_ && (!line_.isEmpty() || lineTooLong_)) {
        takeLine(events);
    }
    ended_ = true;
    return events;
}

}  // namespace orvelle
