#include "telemetry/model/telemetry_dataset_file.h"

#include <QFile>

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <type_traits>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "core/file_system_error.h"
#include "diagnostics/model/failure_errors.h"
#include "telemetry/model/telemetry_document.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

namespace {

// The entries of one sample list as read, before thinning: compact, so that an hour of 200 Hz
// samples costs little more than its numbers until only the kept entries become samples.
class StagedSampleList {
public:
    enum Flag : uint8_t { isObject = 1, hasDate = 2, ctsWrongType = 4, valueWrongType = 8 };

    // The components of entry i follow those of entry i - 1 in `values_`.
    struct Entry {
        double cts = 0.0;
        double date = 0.0;
        uint32_t valueCount = 0;
        uint8_t flags = 0;

        void set(Flag flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
        bool has(Flag flag) const { return (flags & flag) != 0; }
    };

    void clear() {
        entries_.clear();
        values_.clear();
    }
    void addNonObject() { entries_.push_back(Entry{}); }
    void beginSample() {
        Entry entry;
        entry.flags = isObject;
        entries_.push_back(entry);
    }
    Entry& current() { return entries_.back(); }
    // A `value` key: drops the components of an earlier `value` of the same entry.
    void startValues() {
        Entry& entry = current();
        values_.resize(values_.size() - entry.valueCount);
        entry.valueCount = 0;
        entry.set(valueWrongType, false);
    }
    void appendValue(double value) {
        values_.push_back(value);
        ++current().valueCount;
    }

    // The samples of the kept object entries, or the key of the first kept entry read with a
    // wrong type. `limit` 0 keeps every entry.
    std::vector<TelemetryRawSample> take(size_t limit, std::optional<std::string>& wrongTypeKey) const {
        std::vector<TelemetryRawSample> samples;
        const size_t count = entries_.size();
        const size_t stride = limit > 0 && count > limit ? (count + limit - 1) / limit : 1;
        samples.reserve(count / stride + 1);
        size_t valueOffset = 0;
        for (size_t index = 0; index < count; ++index) {
            const Entry& entry = entries_[index];
            const size_t first = valueOffset;
            valueOffset += entry.valueCount;
            const bool kept = index % stride == 0 || index == count - 1;
            if (!kept || !entry.has(isObject)) {
                continue;
            }
            if (entry.has(ctsWrongType) || entry.has(valueWrongType)) {
                wrongTypeKey = entry.has(ctsWrongType) ? "cts" : "value";
                return {};
            }
            TelemetryRawSample sample;
            sample.cts = entry.cts;
            sample.value.assign(values_.begin() + static_cast<std::ptrdiff_t>(first),
                                values_.begin() + static_cast<std::ptrdiff_t>(valueOffset));
            if (entry.has(hasDate)) {
                sample.date = entry.date;
            }
            samples.push_back(std::move(sample));
        }
        return samples;
    }

private:
    // Deques grow by small blocks, never by doubling and copying: an hour of 200 Hz entries
    // costs what it holds and no more.
    std::deque<Entry> entries_;
    std::deque<double> values_;  // the components of every entry, one entry after another
};

// A list of the document (the five streams, then the repaired GPS) as read.
struct ListResult {
    enum class State { absent, list, wrongType };
    State state = State::absent;
    std::vector<TelemetryRawSample> samples;
    std::optional<std::string> wrongTypeKey;  // of the first kept sample read with a wrong type
};

constexpr size_t kRepairedGpsList = telemetryStreamKeys.size();
constexpr size_t kListCount = telemetryStreamKeys.size() + 1;

// The whole file in memory with the padding the decoder may read past the end of the text: a
// regular file is mapped (no copy, and its pages stay the page cache's), anything else is read.
class PaddedText {
public:
    PaddedText() = default;
    PaddedText(const PaddedText&) = delete;
    PaddedText& operator=(const PaddedText&) = delete;
    ~PaddedText() {
        if (mapping_ != nullptr) {
            ::munmap(mapping_, mappingBytes_);
        }
    }

    const char* data() const { return mapping_ != nullptr ? static_cast<const char*>(mapping_) : bytes_.get(); }
    size_t size() const { return size_; }
    // Readable bytes from data(), the padding included.
    size_t capacity() const { return capacity_; }

    // Maps `size` bytes of `descriptor` at the start of an anonymous, zero-filled region one
    // padding longer, so the bytes after the text read as zeros. False when mapping fails.
    bool map(int descriptor, size_t size) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t bytes = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
        void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) {
            return false;
        }
        if (size > 0 &&
            ::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, descriptor, 0) == MAP_FAILED) {
            ::munmap(region, bytes);
            return false;
        }
        mapping_ = region;
        mappingBytes_ = bytes;
        size_ = size;
        capacity_ = bytes;
        return true;
    }

    // Reads in chunks of a megabyte, checking the cancellation between them: a pipe, or a file
    // that cannot be mapped, read to its end.
    void read(int descriptor, const std::string& name, const WorkCancellation* cancellation) {
        reserve(kReadChunkBytes);
        while (true) {
            if (size_ + simdjson::SIMDJSON_PADDING == capacity_) {
                reserve(2 * (capacity_ - simdjson::SIMDJSON_PADDING));
            }
            const size_t wanted = std::min(kReadChunkBytes, capacity_ - simdjson::SIMDJSON_PADDING - size_);
            const ssize_t count = ::read(descriptor, bytes_.get() + size_, wanted);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                throw FileSystemError::fromErrno("Cannot read telemetry file", name, errno);
            }
            if (count == 0) {
                break;
            }
            size_ += static_cast<size_t>(count);
            if (cancellation != nullptr) {
                cancellation->throwIfCancelled();
            }
        }
        std::memset(bytes_.get() + size_, 0, capacity_ - size_);
    }

private:
    static constexpr size_t kReadChunkBytes = 1 << 20;

    void reserve(size_t textBytes) {
        std::unique_ptr<char[]> bytes(new char[textBytes + simdjson::SIMDJSON_PADDING]);
        if (size_ > 0) {
            std::memcpy(bytes.get(), bytes_.get(), size_);
        }
        bytes_ = std::move(bytes);
        capacity_ = textBytes + simdjson::SIMDJSON_PADDING;
    }

    std::unique_ptr<char[]> bytes_;
    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

void loadPaddedFile(const QString& path, const WorkCancellation* cancellation, PaddedText& text) {
    const std::string name = QFile::encodeName(path).toStdString();
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw FileSystemError::fromErrno("Cannot open telemetry file", name, errno);
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throw FileSystemError::fromErrno("Cannot read telemetry file", name, errno);
    }
    if (!S_ISREG(status.st_mode) || !text.map(descriptor, static_cast<size_t>(status.st_size))) {
        text.read(descriptor, name, cancellation);
    }
}

// The SAX events of the reference decoder, all ignored: it only finds the error. An out-of-range
// number is malformed JSON like any other.
struct ErrorFinder {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(std::string&) { return true; }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        if constexpr (std::is_same_v<Exception, Json::parse_error>) {
            throw error;
        } else {
            throw Json::parse_error::create(101, position,
                                            std::string("syntax error while parsing value - ") + error.what(), nullptr);
        }
    }
};

[[noreturn]] void throwDecoderError(std::string_view text, const std::string& fastDecoderMessage) {
    ErrorFinder finder;
    Json::sax_parse(text.begin(), text.end(), &finder);
    // The reference decoder took it, the fast one did not (a number beyond a double's range is
    // the usual case): still malformed for this reader.
    throw Json::parse_error::create(101, 0, "syntax error while parsing value - " + fastDecoderMessage, nullptr);
}

namespace ondemand = simdjson::ondemand;
using JsonType = ondemand::json_type;

// A field's name straight from the text when it holds no escape, so the decoder's string buffer
// (and its memory) is not touched for the millions of "cts" and "value" keys; else unescaped.
std::string_view fieldName(simdjson::simdjson_result<ondemand::field>& field) {
    const char* start = ondemand::raw_json_string(field.key()).raw();
    const char* end = start;
    while (*end != '"' && *end != '\\' && static_cast<unsigned char>(*end) >= 0x20) {
        ++end;
    }
    if (*end == '"') {
        return std::string_view(start, static_cast<size_t>(end - start));
    }
    return field.unescaped_key();
}

// Walks the document with the on-demand decoder and keeps the pieces TelemetryDataset::fromJson
// reads. Every value is visited, also under keys the dataset ignores, so that malformed JSON
// anywhere fails the read as the reference decoder would. Wrong types are only noted: the
// document must first prove to be well-formed JSON and no failure report, and a wrong-typed
// entry that thinning drops does not count.
class DatasetReader {
public:
    explicit DatasetReader(const WorkCancellation* cancellation) : cancellation_(cancellation) {}

    void read(ondemand::document& document, std::string_view text) {
        // The decoder stops after the first value; anything but blanks after it is malformed.
        const std::string_view root = document.raw_json();
        const size_t end = static_cast<size_t>(root.data() - text.data()) + root.size();
        if (text.find_first_not_of(" \t\n\r", end) != std::string_view::npos) {
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
        }
        document.rewind();
        const JsonType type = document.type();
        if (type != JsonType::object) {
            isObject_ = false;
            // A scalar or list document: still checked whole before it is called no dataset.
            if (type == JsonType::array) {
                for (auto element : document.get_array()) {
                    skip(element.value());
                }
            } else {
                skipScalar(document);
            }
        } else {
            isObject_ = true;
            for (auto field : document.get_object()) {
                const std::string_view key = fieldName(field);
                ondemand::value value = field.value();
                rootField(key, value);
            }
        }
    }

    std::shared_ptr<const TelemetryDataset> finish() {
        if (!isObject_) {
            throw ParseError(kInvalidTelemetryPayload);
        }
        if (reportsError_) {
            throw ParseError(kTelemetryExtractionReportedError);
        }
        if (streamsWrongType_) {
            throw StrictReadError("streams");
        }
        if (videoWrongType_) {
            throw StrictReadError("video");
        }
        if (repairedWrongType_) {
            throw StrictReadError("repaired");
        }
        TelemetrySamples samples[kListCount];
        for (size_t index = 0; index < kListCount; ++index) {
            ListResult& list = lists_[index];
            if (list.state == ListResult::State::wrongType) {
                throw StrictReadError(index == kRepairedGpsList
                                          ? telemetryListKey("repaired", "gps")
                                          : telemetryListKey("streams", telemetryStreamKeys[index]));
            }
            if (list.wrongTypeKey) {
                throw StrictReadError(*list.wrongTypeKey);
            }
            samples[index] = makeSharedList(std::move(list.samples));
        }
        auto summary = TelemetryRepairSummary::fromJson(summary_);
        const TelemetryVideoFigures figures = readTelemetryVideoFigures(video_);
        return TelemetryDataset::create(figures.durationSeconds, figures.frameRate,
                                        TelemetryStreams{samples[0], samples[1], samples[2], samples[3], samples[4]},
                                        samples[kRepairedGpsList], std::move(summary));
    }

private:
    void tick() {
        // A token check per few thousand entries keeps cancellation prompt without slowing the parse.
        if (cancellation_ != nullptr && (++events_ & 0xFFF) == 0) {
            cancellation_->throwIfCancelled();
        }
    }

    void resetList(size_t index, ListResult::State state) {
        lists_[index] = ListResult{};
        lists_[index].state = state;
    }

    void rootField(std::string_view key, ondemand::value& value) {
        const JsonType type = value.type();
        if (key == "streams") {
            for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
                resetList(index, ListResult::State::absent);
            }
            streamsWrongType_ = type != JsonType::object && type != JsonType::null;
            if (type != JsonType::object) {
                skip(value);
                return;
            }
            for (auto field : value.get_object()) {
                const std::string_view name = fieldName(field);
                ondemand::value list = field.value();
                const auto found = std::find(telemetryStreamKeys.begin(), telemetryStreamKeys.end(), name);
                if (found == telemetryStreamKeys.end()) {
                    skip(list);
                } else {
                    readList(static_cast<size_t>(found - telemetryStreamKeys.begin()), list);
                }
            }
        } else if (key == "video") {
            video_ = Json();
            videoWrongType_ = type != JsonType::object && type != JsonType::null;
            if (type == JsonType::object) {
                video_ = capture(value);
            } else {
                skip(value);
            }
        } else if (key == "repaired") {
            resetList(kRepairedGpsList, ListResult::State::absent);
            summary_ = Json();
            repairedWrongType_ = type != JsonType::object && type != JsonType::null;
            if (type != JsonType::object) {
                skip(value);
                return;
            }
            for (auto field : value.get_object()) {
                const std::string_view name = fieldName(field);
                ondemand::value member = field.value();
                if (name == "gps") {
                    readList(kRepairedGpsList, member);
                } else if (name == "summary") {
                    summary_ = member.type() == JsonType::object ? capture(member) : (skip(member), Json());
                } else {
                    skip(member);
                }
            }
        } else if (key == "error") {
            reportsError_ = type == JsonType::boolean && bool(value.get_bool());
            if (type != JsonType::boolean) {
                skip(value);
            }
        } else {
            skip(value);
        }
    }

    void readList(size_t index, ondemand::value& value) {
        const JsonType type = value.type();
        if (type != JsonType::array) {
            resetList(index, type == JsonType::null ? ListResult::State::absent : ListResult::State::wrongType);
            skip(value);
            return;
        }
        resetList(index, ListResult::State::list);
        staged_.clear();
        for (auto element : value.get_array()) {
            ondemand::value entry = element.value();
            tick();
            if (entry.type() != JsonType::object) {
                staged_.addNonObject();
                skip(entry);
                continue;
            }
            staged_.beginSample();
            for (auto field : entry.get_object()) {
                const std::string_view name = fieldName(field);
                ondemand::value member = field.value();
                sampleField(name, member);
            }
        }
        ListResult& list = lists_[index];
        const size_t limit = index == 0 || index == kRepairedGpsList ? 0 : telemetryMotionSampleLimit;
        list.samples = staged_.take(limit, list.wrongTypeKey);
        staged_.clear();
    }

    void sampleField(std::string_view name, ondemand::value& value) {
        StagedSampleList::Entry& entry = staged_.current();
        const JsonType type = value.type();
        if (name == "cts") {
            entry.set(StagedSampleList::ctsWrongType, type != JsonType::null && type != JsonType::number);
            entry.cts = type == JsonType::number ? double(value.get_double()) : 0.0;
            if (type != JsonType::number) {
                skip(value);
            }
        } else if (name == "value") {
            staged_.startValues();
            if (type != JsonType::array) {
                entry.set(StagedSampleList::valueWrongType, type != JsonType::null);
                skip(value);
                return;
            }
            for (auto element : value.get_array()) {
                ondemand::value component = element.value();
                const JsonType componentType = component.type();
                if (componentType == JsonType::number) {
                    staged_.appendValue(component.get_double());
                } else if (componentType == JsonType::null) {
                    skip(component);
                    staged_.appendValue(0.0);
                } else {
                    staged_.current().set(StagedSampleList::valueWrongType, true);
                    skip(component);
                }
            }
        } else if (name == "date") {
            std::optional<double> date;
            if (type == JsonType::number) {
                date = double(value.get_double());
            } else if (type == JsonType::string) {
                date = telemetrySampleDateFromText(std::string_view(value.get_string()));
            } else {
                skip(value);
            }
            entry.set(StagedSampleList::hasDate, date.has_value());
            entry.date = date.value_or(0.0);
        } else {
            skip(value);
        }
    }

    // Visits a value the dataset does not read, checking it is well-formed.
    void skip(ondemand::value value) {
        switch (value.type()) {
            case JsonType::object:
                for (auto field : value.get_object()) {
                    (void)fieldName(field);
                    skip(field.value());
                }
                break;
            case JsonType::array:
                for (auto element : value.get_array()) {
                    tick();
                    skip(element.value());
                }
                break;
            default:
                skipScalar(value);
                break;
        }
    }

    template <typename Value>
    void skipScalar(Value&& value) {
        switch (value.type()) {
            case JsonType::number:
                (void)double(value.get_double());
                break;
            case JsonType::string:
                (void)std::string_view(value.get_string());
                break;
            case JsonType::boolean:
                (void)bool(value.get_bool());
                break;
            case JsonType::null:
                if (!bool(value.is_null())) {
                    throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
                }
                break;
            default:
                throw simdjson::simdjson_error(simdjson::TAPE_ERROR);
        }
    }

    // The small objects (`video`, `repaired.summary`) are taken whole as Json and read like the
    // in-memory document, so both readers share one interpretation of them.
    Json capture(ondemand::value value) {
        switch (value.type()) {
            case JsonType::object: {
                Json object = Json::object();
                for (auto field : value.get_object()) {
                    const std::string key(std::string_view(field.unescaped_key()));
                    object[key] = capture(field.value());
                }
                return object;
            }
            case JsonType::array: {
                Json array = Json::array();
                for (auto element : value.get_array()) {
                    array.push_back(capture(element.value()));
                }
                return array;
            }
            case JsonType::number: {
                (void)double(value.get_double());  // rejects what a double cannot hold
                // Whole numbers stay integers, as the reference decoder keeps them.
                return Json::parse(std::string_view(value.raw_json_token()));
            }
            case JsonType::string:
                return Json(std::string(std::string_view(value.get_string())));
            case JsonType::boolean:
                return Json(bool(value.get_bool()));
            case JsonType::null:
                skipScalar(value);
                return Json();
        }
        throw simdjson::simdjson_error(simdjson::TAPE_ERROR);
    }

    const WorkCancellation* cancellation_;
    uint64_t events_ = 0;

    bool isObject_ = false;
    bool reportsError_ = false;
    bool streamsWrongType_ = false;
    bool videoWrongType_ = false;
    bool repairedWrongType_ = false;
    ListResult lists_[kListCount];
    StagedSampleList staged_;
    Json video_;
    Json summary_;
};

}  // namespace

std::shared_ptr<const TelemetryDataset> parseTelemetryDatasetFromFile(const QString& path,
                                                                      const WorkCancellation* cancellation) {
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    PaddedText text;
    loadPaddedFile(path, cancellation, text);
    // A byte order mark is no part of the document, as for the reference decoder.
    const size_t skipped = text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const simdjson::padded_string_view view(text.data() + skipped, text.size() - skipped, text.capacity() - skipped);
    DatasetReader reader(cancellation);
    try {
        ondemand::parser parser;
        ondemand::document document = parser.iterate(view);
        reader.read(document, std::string_view(view.data(), view.length()));
    } catch (const simdjson::simdjson_error& error) {
        throwDecoderError(std::string_view(text.data(), text.size()), error.what());
    }
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    return reader.finish();
}

}  // namespace orvelle
