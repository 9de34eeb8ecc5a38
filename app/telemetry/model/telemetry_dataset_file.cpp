#include "telemetry/model/telemetry_dataset_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "core/json_text.h"
#include "diagnostics/model/failure_errors.h"
#include "telemetry/model/telemetry_document.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

namespace {

// The file, read in fixed chunks so a large document never sits in memory whole.
class ChunkedFile {
public:
    explicit ChunkedFile(const QString& path) : path_(QFile::encodeName(path).toStdString()), buffer_(1 << 20) {
        file_ = std::fopen(path_.c_str(), "rb");
        if (file_ == nullptr) {
            throw FileSystemError::fromErrno("Cannot open telemetry file", path_, errno);
        }
    }
    ~ChunkedFile() { std::fclose(file_); }
    ChunkedFile(const ChunkedFile&) = delete;
    ChunkedFile& operator=(const ChunkedFile&) = delete;

    // The next chunk as [first, last); empty at the end of the file.
    void next(const char*& first, const char*& last) {
        const size_t size = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (size == 0 && std::ferror(file_)) {
            throw FileSystemError::fromErrno("Cannot read telemetry file", path_, errno);
        }
        first = buffer_.data();
        last = first + size;
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
};

// The characters of a ChunkedFile as the input iterator the JSON decoder reads from; the decoder
// keeps its copy, so the current chunk's bounds live right in the decoder. An iterator without a
// file is the end.
class ChunkedFileIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    ChunkedFileIterator() = default;
    explicit ChunkedFileIterator(ChunkedFile* file) : file_(file) { file_->next(current_, last_); }

    char operator*() const { return *current_; }
    ChunkedFileIterator& operator++() {
        if (++current_ == last_) {
            file_->next(current_, last_);
        }
        return *this;
    }
    bool operator==(const ChunkedFileIterator& other) const { return (current_ == last_) == (other.current_ == other.last_); }

private:
    ChunkedFile* file_ = nullptr;
    const char* current_ = nullptr;
    const char* last_ = nullptr;
};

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

// Turns the decoder's events into the pieces TelemetryDataset::fromJson reads, while the document
// streams past. Wrong types are only noted: the document must first prove to be well-formed JSON
// and no failure report, and a wrong-typed entry that thinning drops does not count.
class DatasetSaxReader {
public:
    explicit DatasetSaxReader(const WorkCancellation* cancellation) : cancellation_(cancellation) {}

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

    // The decoder's event interface.
    bool null() { return inCapture() ? captureValue(Json()) : scalar(Scalar::null); }
    bool boolean(bool value) {
        if (inCapture()) {
            return captureValue(Json(value));
        }
        flag_ = value;
        return scalar(Scalar::boolean);
    }
    bool number_integer(Json::number_integer_t value) {
        return inCapture() ? captureValue(Json(value)) : number(static_cast<double>(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return inCapture() ? captureValue(Json(value)) : number(static_cast<double>(value));
    }
    bool number_float(Json::number_float_t value, const std::string&) {
        return inCapture() ? captureValue(Json(value)) : number(value);
    }
    bool string(std::string& value) {
        if (inCapture()) {
            return captureValue(Json(std::move(value)));
        }
        text_ = &value;
        const bool result = scalar(Scalar::text);
        text_ = nullptr;
        return result;
    }
    bool binary(Json::binary_t&) { return scalar(Scalar::other); }
    bool start_object(std::size_t) { return startContainer(Container::object); }
    bool start_array(std::size_t) { return startContainer(Container::array); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }
    bool key(std::string& name) {
        tick();
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case Kind::root:
                frame.field = name == "streams"    ? Field::streams
                              : name == "video"    ? Field::video
                              : name == "repaired" ? Field::repaired
                              : name == "error"    ? Field::error
                                                   : Field::other;
                break;
            case Kind::streams:
                frame.field = Field::other;
                for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
                    if (name == telemetryStreamKeys[index]) {
                        frame.field = Field::list;
                        frame.list = index;
                    }
                }
                break;
            case Kind::repaired:
                frame.field = name == "gps" ? Field::list : name == "summary" ? Field::summary : Field::other;
                frame.list = kRepairedGpsList;
                break;
            case Kind::sample:
                frame.field = name == "cts" ? Field::cts : name == "value" ? Field::value : name == "date" ? Field::date : Field::other;
                break;
            case Kind::capture:
                captureKey_ = name;
                break;
            default:
                break;
        }
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throwAsParseError(error);
    }

private:
    enum class Kind { document, root, streams, repaired, list, sample, values, capture, skip };
    enum class Field { other, streams, video, repaired, error, list, summary, cts, value, date };
    enum class Scalar { null, boolean, number, text, other };
    enum class Container { object, array };
    enum class CaptureTarget { video, summary };

    struct Frame {
        Kind kind;
        Field field = Field::other;
        size_t list = 0;
        size_t depth = 0;  // of nested containers, for skip frames
    };

    void tick() {
        // A token check per few thousand events keeps cancellation prompt without slowing the parse.
        if (cancellation_ != nullptr && (++events_ & 0xFFF) == 0) {
            cancellation_->throwIfCancelled();
        }
    }

    bool inCapture() const { return frames_.back().kind == Kind::capture; }

    void push(Kind kind) { frames_.push_back(Frame{kind}); }
    void pushSkip() { frames_.push_back(Frame{Kind::skip, Field::other, 0, 1}); }

    void resetList(size_t index, ListResult::State state) {
        lists_[index] = ListResult{};
        lists_[index].state = state;
    }

    void resetStreams() {
        for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
            resetList(index, ListResult::State::absent);
        }
    }

    void finishList(size_t index) {
        ListResult& list = lists_[index];
        const size_t limit = index == 0 || index == kRepairedGpsList ? 0 : telemetryMotionSampleLimit;
        list.samples = staged_.take(limit, list.wrongTypeKey);
        staged_.clear();
    }

    bool number(double value) {
        number_ = value;
        return scalar(Scalar::number);
    }

    // A scalar under a key that must hold an object: null counts as absent, anything else is a
    // wrong type.
    bool objectValue(bool& wrongType, Scalar scalarKind) {
        wrongType = scalarKind != Scalar::null;
        return true;
    }

    bool scalar(Scalar kind) {
        tick();
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case Kind::document:
                isObject_ = false;
                break;
            case Kind::root:
                switch (frame.field) {
                    case Field::streams:
                        resetStreams();
                        return objectValue(streamsWrongType_, kind);
                    case Field::video:
                        video_ = Json();
                        return objectValue(videoWrongType_, kind);
                    case Field::repaired:
                        resetList(kRepairedGpsList, ListResult::State::absent);
                        summary_ = Json();
                        return objectValue(repairedWrongType_, kind);
                    case Field::error:
                        reportsError_ = kind == Scalar::boolean && flag_;
                        break;
                    default:
                        break;
                }
                break;
            case Kind::streams:
            case Kind::repaired:
                if (frame.field == Field::list) {
                    resetList(frame.list, kind == Scalar::null ? ListResult::State::absent : ListResult::State::wrongType);
                } else if (frame.field == Field::summary) {
                    summary_ = Json();
                }
                break;
            case Kind::list:
                staged_.addNonObject();
                break;
            case Kind::sample:
                sampleScalar(frame.field, kind);
                break;
            case Kind::values:
                if (kind == Scalar::number || kind == Scalar::null) {
                    staged_.appendValue(kind == Scalar::number ? number_ : 0.0);
                } else {
                    staged_.current().set(StagedSampleList::valueWrongType, true);
                }
                break;
            default:
                break;
        }
        return true;
    }

    void sampleScalar(Field field, Scalar kind) {
        StagedSampleList::Entry& entry = staged_.current();
        switch (field) {
            case Field::cts:
                entry.set(StagedSampleList::ctsWrongType, kind != Scalar::null && kind != Scalar::number);
                entry.cts = kind == Scalar::number ? number_ : 0.0;
                break;
            case Field::value:
                staged_.startValues();
                entry.set(StagedSampleList::valueWrongType, kind != Scalar::null);
                break;
            case Field::date: {
                std::optional<double> date;
                if (kind == Scalar::number) {
                    date = number_;
                } else if (kind == Scalar::text) {
                    date = telemetrySampleDateFromText(*text_);
                }
                entry.set(StagedSampleList::hasDate, date.has_value());
                entry.date = date.value_or(0.0);
                break;
            }
            default:
                break;
        }
    }

    bool startContainer(Container container) {
        tick();
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case Kind::document:
                isObject_ = container == Container::object;
                if (isObject_) {
                    push(Kind::root);
                } else {
                    pushSkip();
                }
                return true;
            case Kind::root:
                return rootContainer(frame.field, container);
            case Kind::streams:
            case Kind::repaired:
                if (frame.field == Field::list) {
                    const size_t index = frame.list;
                    if (container == Container::array) {
                        resetList(index, ListResult::State::list);
                        staged_.clear();
                        frames_.push_back(Frame{Kind::list, Field::other, index});
                        return true;
                    }
                    resetList(index, ListResult::State::wrongType);
                } else if (frame.field == Field::summary) {
                    summary_ = Json();
                    if (container == Container::object) {
                        beginCapture(CaptureTarget::summary);
                        return true;
                    }
                }
                pushSkip();
                return true;
            case Kind::list:
                if (container == Container::object) {
                    staged_.beginSample();
                    push(Kind::sample);
                } else {
                    staged_.addNonObject();
                    pushSkip();
                }
                return true;
            case Kind::sample:
                if (frame.field == Field::value && container == Container::array) {
                    staged_.startValues();
                    push(Kind::values);
                    return true;
                }
                if (frame.field == Field::cts) {
                    staged_.current().set(StagedSampleList::ctsWrongType, true);
                } else if (frame.field == Field::value) {
                    staged_.startValues();
                    staged_.current().set(StagedSampleList::valueWrongType, true);
                } else if (frame.field == Field::date) {
                    staged_.current().set(StagedSampleList::hasDate, false);
                }
                pushSkip();
                return true;
            case Kind::values:
                staged_.current().set(StagedSampleList::valueWrongType, true);
                pushSkip();
                return true;
            case Kind::capture:
                captureContainer(container);
                return true;
            case Kind::skip:
                ++frame.depth;
                return true;
        }
        return true;
    }

    bool rootContainer(Field field, Container container) {
        const bool isObject = container == Container::object;
        switch (field) {
            case Field::streams:
                resetStreams();
                streamsWrongType_ = !isObject;
                if (isObject) {
                    push(Kind::streams);
                    return true;
                }
                break;
            case Field::video:
                video_ = Json();
                videoWrongType_ = !isObject;
                if (isObject) {
                    beginCapture(CaptureTarget::video);
                    return true;
                }
                break;
            case Field::repaired:
                resetList(kRepairedGpsList, ListResult::State::absent);
                summary_ = Json();
                repairedWrongType_ = !isObject;
                if (isObject) {
                    push(Kind::repaired);
                    return true;
                }
                break;
            case Field::error:
                reportsError_ = false;
                break;
            default:
                break;
        }
        pushSkip();
        return true;
    }

    bool endContainer() {
        tick();
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case Kind::skip:
                if (--frame.depth > 0) {
                    return true;
                }
                break;
            case Kind::list:
                finishList(frame.list);
                break;
            case Kind::capture:
                captureStack_.pop_back();
                if (!captureStack_.empty()) {
                    return true;
                }
                (captureTarget_ == CaptureTarget::video ? video_ : summary_) = std::move(captured_);
                captured_ = Json();
                break;
            default:
                break;
        }
        frames_.pop_back();
        return true;
    }

    // The small objects (`video`, `repaired.summary`) are taken whole and read like the in-memory
    // document, so both readers share one interpretation of them.
    void beginCapture(CaptureTarget target) {
        captureTarget_ = target;
        captured_ = Json::object();
        captureStack_.assign(1, &captured_);
        push(Kind::capture);
    }

    void captureContainer(Container container) {
        Json child = container == Container::object ? Json::object() : Json::array();
        Json& parent = *captureStack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(child));
            captureStack_.push_back(&parent.back());
        } else {
            Json& slot = parent[captureKey_];
            slot = std::move(child);
            captureStack_.push_back(&slot);
        }
    }

    bool captureValue(Json value) {
        tick();
        Json& parent = *captureStack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
        } else {
            parent[captureKey_] = std::move(value);
        }
        return true;
    }

    const WorkCancellation* cancellation_;
    uint64_t events_ = 0;
    std::vector<Frame> frames_{Frame{Kind::document}};

    // The scalar being dispatched.
    double number_ = 0.0;
    bool flag_ = false;
    const std::string* text_ = nullptr;

    bool isObject_ = false;
    bool reportsError_ = false;
    bool streamsWrongType_ = false;
    bool videoWrongType_ = false;
    bool repairedWrongType_ = false;
    ListResult lists_[kListCount];
    StagedSampleList staged_;
    Json video_;
    Json summary_;

    CaptureTarget captureTarget_ = CaptureTarget::video;
    Json captured_;
    std::vector<Json*> captureStack_;
    std::string captureKey_;
};

}  // namespace

std::shared_ptr<const TelemetryDataset> parseTelemetryDatasetFromFile(const QString& path,
                                                                      const WorkCancellation* cancellation) {
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    ChunkedFile file(path);
    DatasetSaxReader reader(cancellation);
    Json::sax_parse(ChunkedFileIterator(&file), ChunkedFileIterator(), &reader);
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    return reader.finish();
}

}  // namespace orvelle
