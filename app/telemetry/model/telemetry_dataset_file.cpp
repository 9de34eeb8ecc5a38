#include "telemetry/model/telemetry_dataset_file.h"

#include <QFile>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_read.h"
#include "core/file_system_error.h"
#include "diagnostics/model/failure_errors.h"
#include "telemetry/model/telemetry_document.h"
#include "telemetry/model/telemetry_json_flat_entry.h"
#include "telemetry/model/telemetry_json_window.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

namespace {

// A column of staged numbers in fixed blocks that are kept when it is cleared: growing never
// copies, and the next list reuses the memory the one before touched.
template <typename T>
class StagingColumn {
public:
    size_t size() const { return size_; }
    void push_back(const T& value) {
        if (size_ == blocks_.size() * kBlockSize) {
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
        }
        (*this)[size_++] = value;
    }
    T& back() { return (*this)[size_ - 1]; }
    T& operator[](size_t index) { return blocks_[index / kBlockSize][index % kBlockSize]; }
    const T& operator[](size_t index) const { return blocks_[index / kBlockSize][index % kBlockSize]; }
    void shrink(size_t size) { size_ = std::min(size_, size); }
    void clear() { size_ = 0; }

private:
    static constexpr size_t kBlockSize = 8192;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

// The entries of one sample list as read, before thinning: compact, so that an hour of 200 Hz
// samples costs little more than its numbers until only the kept entries become samples.
class StagedSampleList {
public:
    enum Flag : uint8_t { isObject = 1, hasDate = 2, ctsWrongType = 4, valueWrongType = 8 };

    // The components of entry i follow those of entry i - 1 in `values_`, and its date (when it
    // has one) follows the earlier entries' dates in `dates_`.
    struct Entry {
        double cts = 0.0;
        uint32_t valueCount = 0;
        uint8_t flags = 0;

        void set(Flag flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
        bool has(Flag flag) const { return (flags & flag) != 0; }
    };

    void clear() {
        entries_.clear();
        values_.clear();
        dates_.clear();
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
        values_.shrink(values_.size() - entry.valueCount);
        entry.valueCount = 0;
        entry.set(valueWrongType, false);
    }
    void appendValue(double value) {
        values_.push_back(value);
        ++current().valueCount;
    }
    // A `date` key: replaces the date of an earlier `date` of the same entry.
    void setDate(std::optional<double> date) {
        Entry& entry = current();
        if (entry.has(hasDate)) {
            dates_.shrink(dates_.size() - 1);
        }
        entry.set(hasDate, date.has_value());
        if (date) {
            dates_.push_back(*date);
        }
    }

    // The samples of the kept object entries, or the key of the first kept entry read with a
    // wrong type. `limit` 0 keeps every entry.
    std::vector<TelemetryRawSample> take(size_t limit, std::optional<std::string>& wrongTypeKey) const {
        std::vector<TelemetryRawSample> samples;
        const size_t count = entries_.size();
        const size_t stride = limit > 0 && count > limit ? (count + limit - 1) / limit : 1;
        samples.reserve(count / stride + 1);
        size_t valueOffset = 0;
        size_t dateIndex = 0;
        for (size_t index = 0; index < count; ++index) {
            const Entry& entry = entries_[index];
            const size_t first = valueOffset;
            valueOffset += entry.valueCount;
            const size_t date = dateIndex;
            dateIndex += entry.has(hasDate) ? 1 : 0;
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
            sample.value.resize(entry.valueCount);
            for (size_t component = 0; component < entry.valueCount; ++component) {
                sample.value[component] = values_[first + component];
            }
            if (entry.has(hasDate)) {
                sample.date = dates_[date];
            }
            samples.push_back(std::move(sample));
        }
        return samples;
    }

private:
    StagingColumn<Entry> entries_;
    StagingColumn<double> values_;  // the components of every entry, one entry after another
    StagingColumn<double> dates_;
};

// A list of the document (the five streams, then the repaired GPS) as read.
struct ListResult {
    enum class State { absent, list, wrongType };
    State state = State::absent;
    std::vector<TelemetryRawSample> samples;
    std::optional<std::string> wrongTypeKey;  // of the first kept sample read with a wrong type
    // A motion stream read again from `start` once the document proved sound, with the indices
    // of its entries that were not checked in the flat form (while they are few).
    bool readAgain = false;
    uint64_t start = 0;
    size_t entries = 0;
    std::vector<size_t> notFlat;
    bool notFlatKnown = true;
};

constexpr size_t kRepairedGpsList = telemetryStreamKeys.size();
// Entries of a motion stream not in the flat form whose places are kept for its second read;
// past that, each entry of the second read is checked again to be passed over.
constexpr size_t kNotFlatNoted = 4096;
constexpr size_t kListCount = telemetryStreamKeys.size() + 1;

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

// Names the fault of a malformed document as the reference decoder does, reading the file as a
// stream (nothing of it held whole).
[[noreturn]] void throwDecoderError(const std::string& name, const std::string& readerMessage) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        throw FileSystemError("Cannot open telemetry file", name);
    }
    ErrorFinder finder;
    Json::sax_parse(in, &finder);
    // The reference decoder took it, this reader did not (a number beyond a double's range, or
    // nesting deeper than 1024): still malformed here.
    throw Json::parse_error::create(101, 0, "syntax error while parsing value - " + readerMessage, nullptr);
}

using JsonKind = TelemetryJsonCursor::Kind;
// Walks the document through the windowed cursor and keeps the pieces TelemetryDataset::fromJson
// reads. Every value is checked, also under keys the dataset ignores, so that malformed JSON
// anywhere fails the read as the reference decoder would. Wrong types are only noted: the
// document must first prove to be well-formed JSON and no failure report, and a wrong-typed
// entry that thinning drops does not count.
//
// Entries in the flat form every writer uses are checked and read at once from the window, the
// rest by the cursor. A motion stream (in a file that can be read again) is only checked and
// counted at first, its place kept; once the whole document proved sound it is read a second time
// from there, converting the numbers of the entries thinning keeps and passing over the others.
// So memory is the dataset plus one window.
class DatasetReader {
public:
    DatasetReader(TelemetryFileWindow& window, const WorkCancellation* cancellation)
        : window_(window), cursor_(window), cancellation_(cancellation) {}

    void read() {
        const JsonKind kind = cursor_.peekKind();
        if (kind != JsonKind::object) {
            isObject_ = false;
            // A scalar or list document: still checked whole before it is called no dataset.
            cursor_.skipValue();
        } else {
            isObject_ = true;
            cursor_.beginObject();
            while (cursor_.nextKey(key_)) {
                rootField(std::string(key_));
            }
        }
        cursor_.expectEnd();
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
            if (list.readAgain) {
                readThinned(list);
            }
            if (list.wrongTypeKey) {
                throw StrictReadError(*list.wrongTypeKey);
            }
            samples[index] = makeSharedList(std::move(list.samples));
        }
        auto summary = TelemetryRepairSummary::fromJson(summary_);
        const TelemetryVideoFigures figures = readTelemetryVideoFigures(video_);
        const TelemetryMotionAxes axes = telemetryMotionAxesOfDocument(motionAxesText_, sourceText_);
        return TelemetryDataset::create(figures.durationSeconds, figures.frameRate,
                                        TelemetryStreams{samples[0], samples[1], samples[2], samples[3], samples[4]},
                                        samples[kRepairedGpsList], std::move(summary), axes);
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

    void rootField(const std::string& key) {
        const JsonKind kind = cursor_.peekKind();
        if (key == "streams") {
            for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
                resetList(index, ListResult::State::absent);
            }
            streamsWrongType_ = kind != JsonKind::object && kind != JsonKind::null;
            if (kind != JsonKind::object) {
                cursor_.skipValue();
                return;
            }
            cursor_.beginObject();
            while (cursor_.nextKey(key_)) {
                const auto found = std::find(telemetryStreamKeys.begin(), telemetryStreamKeys.end(), key_);
                if (found == telemetryStreamKeys.end()) {
                    cursor_.skipValue();
                } else {
                    readList(static_cast<size_t>(found - telemetryStreamKeys.begin()));
                }
            }
        } else if (key == "video") {
            video_ = Json();
            videoWrongType_ = kind != JsonKind::object && kind != JsonKind::null;
            if (kind == JsonKind::object) {
                video_ = capture();
            } else {
                cursor_.skipValue();
            }
        } else if (key == "repaired") {
            resetList(kRepairedGpsList, ListResult::State::absent);
            summary_ = Json();
            repairedWrongType_ = kind != JsonKind::object && kind != JsonKind::null;
            if (kind != JsonKind::object) {
                cursor_.skipValue();
                return;
            }
            cursor_.beginObject();
            while (cursor_.nextKey(key_)) {
                if (key_ == "gps") {
                    readList(kRepairedGpsList);
                } else if (key_ == "summary") {
                    if (cursor_.peekKind() == JsonKind::object) {
                        summary_ = capture();
                    } else {
                        cursor_.skipValue();
                        summary_ = Json();
                    }
                } else {
                    cursor_.skipValue();
                }
            }
        } else if (key == kTelemetryMotionAxesKey) {
            readRootText(kind, &motionAxesText_);
        } else if (key == "source") {
            readRootText(kind, &sourceText_);
        } else if (key == "error") {
            reportsError_ = kind == JsonKind::boolean && cursor_.readBoolean();
            if (kind != JsonKind::boolean) {
                cursor_.skipValue();
            }
        } else {
            cursor_.skipValue();
        }
    }

    // A text at the root, as TelemetryDataset::fromJson reads it: a value of another kind counts
    // as absent; the last one written wins.
    void readRootText(JsonKind kind, std::optional<std::string>* text) {
        text->reset();
        if (kind != JsonKind::string) {
            cursor_.skipValue();
            return;
        }
        std::string value;
        cursor_.readString(&value);
        *text = std::move(value);
    }

    static size_t limitOf(size_t index) {
        return index == 0 || index == kRepairedGpsList ? 0 : telemetryMotionSampleLimit;
    }

    void readList(size_t index) {
        const JsonKind kind = cursor_.peekKind();
        if (kind != JsonKind::array) {
            resetList(index, kind == JsonKind::null ? ListResult::State::absent : ListResult::State::wrongType);
            cursor_.skipValue();
            return;
        }
        resetList(index, ListResult::State::list);
        ListResult& list = lists_[index];
        const size_t limit = limitOf(index);
        list.start = window_.offset();
        cursor_.beginArray();
        if (limit > 0 && window_.seekable()) {
            // Checked and counted only: its entries are read once the document proved sound and
            // the count fixed which of them thinning keeps, so no number it drops is converted.
            size_t entries = 0;
            while (cursor_.nextElement()) {
                tick();
                if (!flatEntryRead(nullptr)) {
                    cursor_.skipValue();
                    if (list.notFlat.size() < kNotFlatNoted) {
                        list.notFlat.push_back(entries);
                    } else {
                        list.notFlatKnown = false;
                    }
                }
                ++entries;
            }
            list.readAgain = true;
            list.entries = entries;
            return;
        }
        // GPS, and a stream that cannot be read a second time, are staged whole.
        staged_.clear();
        while (cursor_.nextElement()) {
            tick();
            stageEntry();
        }
        list.samples = staged_.take(limit, list.wrongTypeKey);
        staged_.clear();
    }

    // The second read of a motion stream: the entries thinning keeps (every k-th from the first,
    // and the last), the others passed over.
    void readThinned(ListResult& list) {
        const size_t stride =
            std::max<size_t>(1, (list.entries + telemetryMotionSampleLimit - 1) / telemetryMotionSampleLimit);
        window_.seek(list.start);
        staged_.clear();
        cursor_.beginArray();
        size_t index = 0;
        auto notFlat = list.notFlat.begin();
        while (cursor_.nextElement()) {
            tick();
            // An entry checked in the flat form is passed over by its closing brace alone.
            bool flat = list.notFlatKnown;
            if (notFlat != list.notFlat.end() && *notFlat == index) {
                flat = false;
                ++notFlat;
            }
            if (index % stride == 0 || index + 1 == list.entries) {
                stageEntry();
            } else if (!(flat && flatEntryPassed()) && !flatEntryRead(nullptr)) {
                cursor_.skipCheckedValue();
            }
            ++index;
        }
        if (index != list.entries) {
            TelemetryJsonCursor::malformed("the document changed while it was read");
        }
        list.samples = staged_.take(0, list.wrongTypeKey);
        list.readAgain = false;
        staged_.clear();
    }

    // An entry in the flat form every writer uses is read at once from the window; any other
    // (or one cut by the window's end) goes through the cursor, which judges it.
    bool flatEntryRead(TelemetryFlatEntry* entry) {
        cursor_.skipBlanks();
        const size_t length = readTelemetryFlatEntry(window_.data(), window_.available(), entry);
        window_.consume(length);
        return length > 0;
    }

    bool flatEntryPassed() {
        cursor_.skipBlanks();
        const size_t length = passTelemetryFlatEntry(window_.data(), window_.available());
        window_.consume(length);
        return length > 0;
    }

    void stageEntry() {
        if (!flatEntryRead(&flat_)) {
            readEntry();
            return;
        }
        using Shape = TelemetryFlatEntry::Shape;
        staged_.beginSample();
        StagedSampleList::Entry& entry = staged_.current();
        entry.cts = flat_.cts == Shape::number ? flat_.ctsNumber : 0.0;
        entry.set(StagedSampleList::ctsWrongType, flat_.cts == Shape::list);
        if (flat_.value != Shape::absent) {
            staged_.startValues();
            if (flat_.value == Shape::list) {
                for (const double component : flat_.values) {
                    staged_.appendValue(component);
                }
            } else {
                staged_.current().set(StagedSampleList::valueWrongType, true);
            }
        }
        if (flat_.date != Shape::absent) {
            staged_.setDate(flat_.date == Shape::number ? std::optional<double>(flat_.dateNumber) : std::nullopt);
        }
    }

    void readEntry() {
        if (cursor_.peekKind() != JsonKind::object) {
            staged_.addNonObject();
            cursor_.skipValue();
            return;
        }
        staged_.beginSample();
        cursor_.beginObject();
        while (cursor_.nextKey(key_)) {
            sampleField();
        }
    }

    void sampleField() {
        StagedSampleList::Entry& entry = staged_.current();
        const JsonKind kind = cursor_.peekKind();
        if (key_ == "cts") {
            entry.set(StagedSampleList::ctsWrongType, kind != JsonKind::null && kind != JsonKind::number);
            entry.cts = kind == JsonKind::number ? cursor_.readNumber() : (cursor_.skipValue(), 0.0);
        } else if (key_ == "value") {
            staged_.startValues();
            if (kind != JsonKind::array) {
                entry.set(StagedSampleList::valueWrongType, kind != JsonKind::null);
                cursor_.skipValue();
                return;
            }
            cursor_.beginArray();
            while (cursor_.nextElement()) {
                const JsonKind componentKind = cursor_.peekKind();
                if (componentKind == JsonKind::number) {
                    staged_.appendValue(cursor_.readNumber());
                } else if (componentKind == JsonKind::null) {
                    cursor_.readNull();
                    staged_.appendValue(0.0);
                } else {
                    staged_.current().set(StagedSampleList::valueWrongType, true);
                    cursor_.skipValue();
                }
            }
        } else if (key_ == "date") {
            std::optional<double> date;
            if (kind == JsonKind::number) {
                date = cursor_.readNumber();
            } else if (kind == JsonKind::string) {
                cursor_.readString(&text_);
                date = telemetrySampleDateFromText(text_);
            } else {
                cursor_.skipValue();
            }
            staged_.setDate(date);
        } else {
            cursor_.skipValue();
        }
    }

    // The small objects (`video`, `repaired.summary`) are taken whole as Json and read like the
    // in-memory document, so both readers share one interpretation of them.
    Json capture() {
        switch (cursor_.peekKind()) {
            case JsonKind::object: {
                Json object = Json::object();
                cursor_.beginObject();
                std::string key;
                while (cursor_.nextKey(key)) {
                    object[key] = capture();
                }
                return object;
            }
            case JsonKind::array: {
                Json array = Json::array();
                cursor_.beginArray();
                while (cursor_.nextElement()) {
                    array.push_back(capture());
                }
                return array;
            }
            case JsonKind::number:
                (void)cursor_.readNumber();  // rejects what a double cannot hold
                // Whole numbers stay integers, as the reference decoder keeps them.
                return Json::parse(cursor_.numberText());
            case JsonKind::string: {
                std::string text;
                cursor_.readString(&text);
                return Json(std::move(text));
            }
            case JsonKind::boolean:
                return Json(cursor_.readBoolean());
            case JsonKind::null:
                cursor_.readNull();
                return Json();
            case JsonKind::invalid:
                break;
        }
        TelemetryJsonCursor::malformed("expected a value");
    }

    TelemetryFileWindow& window_;
    TelemetryJsonCursor cursor_;
    const WorkCancellation* cancellation_;
    uint64_t events_ = 0;
    std::string key_;
    std::string text_;

    bool isObject_ = false;
    bool reportsError_ = false;
    bool streamsWrongType_ = false;
    bool videoWrongType_ = false;
    bool repairedWrongType_ = false;
    ListResult lists_[kListCount];
    StagedSampleList staged_;
    TelemetryFlatEntry flat_;
    Json video_;
    Json summary_;
    std::optional<std::string> motionAxesText_;
    std::optional<std::string> sourceText_;
};

}  // namespace

std::shared_ptr<const TelemetryDataset> parseTelemetryDatasetFromFile(const QString& path,
                                                                      const WorkCancellation* cancellation,
                                                                      size_t windowBytes) {
    if (cancellation != nullptr) {
        cancellation->throwIfCancelled();
    }
    noteTelemetryDocumentParsed();
    const std::string name = QFile::encodeName(path).toStdString();
    TelemetryFileWindow window(name, windowBytes, cancellation);
    DatasetReader reader(window, cancellation);
    try {
        // A byte order mark is no part of the document, as for the reference decoder.
        if (window.peek() == 0xEF) {
            window.advance();
            if (window.get() != 0xBB || window.get() != 0xBF) {
                TelemetryJsonCursor::malformed("invalid byte order mark");
            }
        }
        reader.read();
    } catch (const MalformedTelemetryJson& error) {
        if (!window.seekable()) {
            throw Json::parse_error::create(101, static_cast<size_t>(window.offset()),
                                            std::string("syntax error while parsing value - ") + error.what(), nullptr);
        }
        throwDecoderError(name, error.what());
    }
    try {
        return reader.finish();
    } catch (const MalformedTelemetryJson& error) {
        throwDecoderError(name, error.what());
    }
}

}  // namespace orvelle
