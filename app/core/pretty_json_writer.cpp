/*
 * Prints a JSON document piece by piece through a buffer that goes to the sink once it reaches the
 * chunk size. The stack of open containers, with an entry count for each, decides commas, line
 * breaks and indentation, and a flag set by a key keeps its value on the same line. Begin and end
 * calls must pair up, a key must precede each value in an object, and finish() comes last to hand
 * over what is still buffered.
 */
#include "core/pretty_json_writer.h"

#include <cstring>

namespace orvelle {

namespace {

constexpr std::size_t kIndentWidth = 2;

}  // namespace

PrettyJsonWriter::PrettyJsonWriter(Sink sink, std::size_t chunkBytes) : sink_(std::move(sink)), chunkBytes_(chunkBytes) {
    // The extra quarter is room for the text that carries the buffer past the chunk size before it
    // is emptied.
    buffer_.reserve(chunkBytes_ + chunkBytes_ / 4);
}

void PrettyJsonWriter::beginObject() { open(true); }
void PrettyJsonWriter::endObject() { close(true); }
void PrettyJsonWriter::beginArray() { open(false); }
void PrettyJsonWriter::endArray() { close(false); }

void PrettyJsonWriter::key(std::string_view name) {
    newLine();
    put(dumpJson(Json(std::string(name))));
    put(": ");
    afterKey_ = true;
}

void PrettyJsonWriter::value(const Json& json) {
    beginValue();
    writeIndented(dumpJson(json, 2));
}

void PrettyJsonWriter::finish() {
    if (!buffer_.empty()) {
        sink_(buffer_);
        buffer_.clear();
    }
}

// Starts the value's place even on a hit, but leaves writing the text to the caller. The type is
// in the key because an object and its first member can share an address. Stored text is returned
// without calling print again, so a later change to the object does not show.
const std::string& PrettyJsonWriter::cachedText(const void* address, std::type_index type,
                                                const std::function<std::string()>& print) {
    beginValue();
    const CacheKey key{address, type};
    if (const auto found = texts_.find(key); found != texts_.end()) {
        return found->second;
    }
    return texts_.emplace(key, print()).first->second;
}

void PrettyJsonWriter::beginValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!frames_.empty()) {
        newLine();
    }
}

void PrettyJsonWriter::open(bool object) {
    beginValue();
    put(object ? "{" : "[");
    frames_.push_back(Frame{object});
}

void PrettyJsonWriter::close(bool object) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    // An empty container closes on its own line as "{}" or "[]". The frame is popped first, so the
    // bracket lines up with the parent's entries.
    if (frame.count > 0) {
        put("\n");
        buffer_.append(frames_.size() * kIndentWidth, ' ');
    }
    put(object ? "}" : "]");
}

void PrettyJsonWriter::newLine() {
    Frame& frame = frames_.back();
    put(frame.count == 0 ? "\n" : ",\n");
    ++frame.count;
    buffer_.append(frames_.size() * kIndentWidth, ' ');
}

void PrettyJsonWriter::writeIndented(std::string_view text) {
    // Strings print their line breaks escaped, so every raw one starts a line of the layout.
    const std::size_t indent = frames_.size() * kIndentWidth;
    while (!text.empty()) {
        const void* found = std::memchr(text.data(), '\n', text.size());
        if (!found) {
            put(text);
            return;
        }
        const std::size_t line = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
        // Bypasses put() and its size check, so a long value can carry the buffer well past the
        // chunk size before a final put() empties it.
        buffer_.append(text.data(), line);
        buffer_.append(indent, ' ');
        text.remove_prefix(line);
    }
    put({});
}

void PrettyJsonWriter::put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= chunkBytes_) {
        sink_(buffer_);
        buffer_.clear();
    }
}

}  // namespace orvelle
