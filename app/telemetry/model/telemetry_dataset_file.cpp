#include "telemetry/model/telemetry_dataset_file.h"

#include <QFile>

#include <algorithm>
#include <deque>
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
#include "telemetry/model/telemetry_json_run_check.h"
#include "telemetry/model/telemetry_json_window.h"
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
    // A motion stream, read again from `start` once the document proved sound, with the runs of
    // its entries that the SIMD decoder checked.
    bool readAgain = false;
    uint64_t start = 0;
    size_t entries = 0;
    std::vector<TelemetryJsonRun> runs;
};

constexpr size_t kRepairedGpsList = telemetryStreamKeys.size();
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
using DecodedKind = simdjson::ondemand::json_type;

// A value the SIMD decoder gives again from a run it accepted before; a failure now means the
// file changed between the two reads.
template <typename T>
T decodedAgain(simdjson::simdjson_result<T> result) {
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS) {
        TelemetryJsonCursor::malformed("the document changed while it was read");
    }
    return value;
}

// Walks the document through the windowed cursor and keeps the pieces TelemetryDataset::fromJson
// reads. Every value is checked, also under keys the dataset ignores, so that malformed JSON
// anywhere fails the read as the reference decoder would. Wrong types are only noted: the
// document must first prove to be well-formed JSON and no failure report, and a wrong-typed
// entry that thinning drops does not count.
//
// A motion stream (in a file that can be read again) is only checked and counted at first, its
// runs of whole entries by the SIMD decoder, and its place kept; once the whole document proved
// sound it is read a second time from there, parsing the entries thinning keeps and passing over
// the others by their brackets. So memory is the dataset plus one window.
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
        } else if (key == "error") {
            reportsError_ = kind == JsonKind::boolean && cursor_.readBoolean();
            if (kind != JsonKind::boolean) {
                cursor_.skipValue();
            }
        } else {
            cursor_.skipValue();
        }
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
            // the count fixed which of them thinning keeps.
            size_t entries = 0;
            while (cursor_.nextElement()) {
                tick();
                cursor_.skipValue();
                ++entries;
                const TelemetryJsonRun run = runCheck_.skipElements(window_);
                if (run.elements > 0) {
                    entries += run.elements;
                    list.runs.push_back(run);
                }
            }
            list.readAgain = true;
            list.entries = entries;
            return;
        }
        // A stream that cannot be read a second time is staged whole.
        staged_.clear();
        while (cursor_.nextElement()) {
            tick();
            readEntry();
        }
        list.samples = staged_.take(limit, list.wrongTypeKey);
        staged_.clear();
    }

    // The second read of a motion stream: the entries thinning keeps (every k-th from the first,
    // and the last), the others passed over.
    void readThinned(ListResult& list) {
        const size_t stride =
            std::max<size_t>(1, (list.entries + telemetryMotionSampleLimit - 1) / telemetryMotionSampleLimit);
        const auto kept = [&](size_t index) { return index % stride == 0 || index + 1 == list.entries; };
        window_.seek(list.start);
        staged_.clear();
        cursor_.beginArray();
        size_t index = 0;
        auto run = list.runs.begin();
        while (cursor_.nextElement()) {
            tick();
            if (kept(index)) {
                readEntry();
            } else {
                cursor_.skipCheckedValue();
            }
            ++index;
            // The runs the decoder checked are read by it again, decoding only the kept entries.
            while (run != list.runs.end() && run->offset < window_.offset()) {
                ++run;
            }
            if (run != list.runs.end() && run->offset == window_.offset()) {
                const size_t first = index;
                runCheck_.readRun(
                    window_, *run, [&](size_t inRun) { return kept(first + inRun); },
                    [this](simdjson::ondemand::value entry) { readDecodedEntry(entry); });
                index += run->elements;
                ++run;
            }
        }
        if (index != list.entries) {
            TelemetryJsonCursor::malformed("the document changed while it was read");
        }
        list.samples = staged_.take(0, list.wrongTypeKey);
        list.readAgain = false;
        staged_.clear();
    }

    // An entry of a run as the SIMD decoder gives it, read as readEntry reads it from the text.
    void readDecodedEntry(simdjson::ondemand::value value) {
        simdjson::ondemand::object object;
        if (decodedAgain(value.type()) != simdjson::ondemand::json_type::object) {
            staged_.addNonObject();
            return;
        }
        object = decodedAgain(value.get_object());
        staged_.beginSample();
        for (auto field : object) {
            const std::string_view key = decodedAgain(field.unescaped_key());
            simdjson::ondemand::value member = decodedAgain(field.value());
            const simdjson::ondemand::json_type kind = decodedAgain(member.type());
            StagedSampleList::Entry& entry = staged_.current();
            if (key == "cts") {
                entry.set(StagedSampleList::ctsWrongType, kind != DecodedKind::null && kind != DecodedKind::number);
                entry.cts = kind == DecodedKind::number ? decodedAgain(member.get_double()) : 0.0;
            } else if (key == "value") {
                staged_.startValues();
                if (kind != DecodedKind::array) {
                    entry.set(StagedSampleList::valueWrongType, kind != DecodedKind::null);
                    continue;
                }
                for (auto element : decodedAgain(member.get_array())) {
                    simdjson::ondemand::value component = decodedAgain(std::move(element));
                    const simdjson::ondemand::json_type componentKind = decodedAgain(component.type());
                    if (componentKind == DecodedKind::number) {
                        staged_.appendValue(decodedAgain(component.get_double()));
                    } else if (componentKind == DecodedKind::null) {
                        staged_.appendValue(0.0);
                    } else {
                        staged_.current().set(StagedSampleList::valueWrongType, true);
                    }
                }
            } else if (key == "date") {
                std::optional<double> date;
                if (kind == DecodedKind::number) {
                    date = decodedAgain(member.get_double());
                } else if (kind == DecodedKind::string) {
                    date = telemetrySampleDateFromText(std::string(decodedAgain(member.get_string())));
                }
                entry.set(StagedSampleList::hasDate, date.has_value());
                entry.date = date.value_or(0.0);
            }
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
            entry.set(StagedSampleList::hasDate, date.has_value());
            entry.date = date.value_or(0.0);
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
    TelemetryJsonRunCheck runCheck_;
    Json video_;
    Json summary_;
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
                                            std::string("syntax error while parsing value - ") + error.what(),
                                            nullptr);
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
