/*
 * Streams a dataset out as compact JSON through one fixed buffer, so the whole text is never built
 * in memory. The path-level entry point fills a temporary file next to the target, syncs it and
 * only then renames it into place. The descriptor-level one leaves syncing and closing to its
 * caller. Sections with nothing to say are left out.
 */
#include "telemetry/model/telemetry_dataset_writer.h"

#include <fcntl.h>

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

#include "core/atomic_file_write.h"
#include "core/canonical_json.h"
#include "core/file_descriptor.h"
#include "telemetry/model/telemetry_document.h"

namespace orvelle {

namespace {

// Text gathered in a fixed buffer and handed to the file a megabyte at a time.
class BufferedFileText {
public:
    explicit BufferedFileText(FileDescriptor& file) : file_(file) {}

    // Flushing before a piece that does not fit keeps the output in order. With 1048570 bytes
    // used, 6 remain: a 6-byte piece still fits, while the 8 bytes of `,{"cts":` flush first and
    // land at offset 0. A piece larger than the whole buffer goes directly to the file.
    void text(std::string_view piece) {
        if (piece.size() > sizeof(buffer_) - used_) {
            flush();
            if (piece.size() > sizeof(buffer_)) {
                file_.writeAll(piece);
                return;
            }
        }
        piece.copy(buffer_ + used_, piece.size());
        used_ += piece.size();
    }

    void character(char value) {
        if (used_ == sizeof(buffer_)) {
            flush();
        }
        buffer_[used_++] = value;
    }

    // The shortest text that reads back as exactly `value`; null (as the reference writer) for
    // what JSON cannot hold, which a dataset never has.
    void number(double value) {
        // std::to_chars writes straight into the buffer, so room is secured first. The longest
        // shortest-form double takes 24 characters, as in -2.2250738585072014e-308.
        if (sizeof(buffer_) - used_ < kLongestNumber) {
            flush();
        }
        if (!std::isfinite(value)) {
            text("null");
            return;
        }
        // `ptr` is one past the last digit: 0.5 written at offset 100 leaves `used_` at 103.
        used_ = static_cast<size_t>(std::to_chars(buffer_ + used_, buffer_ + sizeof(buffer_), value).ptr - buffer_);
    }

    // No destructor calls this, so text still gathered is lost unless the writer flushes at the
    // end.
    void flush() {
        file_.writeAll(std::string_view(buffer_, used_));
        used_ = 0;
    }

private:
    static constexpr size_t kLongestNumber = 32;

    FileDescriptor& file_;
    char buffer_[1 << 20];
    size_t used_ = 0;
};

// One sample with cts 5 and components 1 and 0.5 gives [{"cts":5,"value":[1,0.5]}]; an empty list
// gives [].
void writeSamples(BufferedFileText& out, const std::vector<TelemetryRawSample>& samples) {
    out.character('[');
    bool first = true;
    for (const TelemetryRawSample& sample : samples) {
        out.text(first ? R"({"cts":)" : R"(,{"cts":)");
        first = false;
        out.number(sample.cts);
        out.text(R"(,"value":[)");
        for (size_t index = 0; index < sample.value.size(); ++index) {
            if (index > 0) {
                out.character(',');
            }
            out.number(sample.value[index]);
        }
        out.character(']');
        if (sample.date) {
            out.text(R"(,"date":)");
            out.number(*sample.date);
        }
        out.character('}');
    }
    out.character(']');
}

void writeDocument(BufferedFileText& out, const TelemetryDataset& dataset) {
    out.text(R"({"video":{"duration":)");
    out.number(dataset.durationSeconds());
    out.text(R"(,"frameRate":)");
    out.number(dataset.frameRate());
    out.text(R"(},"streams":{)");
    // Paired with `telemetryStreamKeys` by index: a key added or moved there needs the same change
    // here, or a list goes out under the wrong name or the loop runs past this array.
    const TelemetrySamples* lists[] = {&dataset.gps(), &dataset.accl(), &dataset.gyro(), &dataset.grav(),
                                       &dataset.magn()};
    for (size_t index = 0; index < telemetryStreamKeys.size(); ++index) {
        if (index > 0) {
            out.character(',');
        }
        out.character('"');
        out.text(telemetryStreamKeys[index]);
        out.text("\":");
        writeSamples(out, **lists[index]);
    }
    out.character('}');
    // The summary is nested here, so it is written only along with a non-empty repaired list.
    if (!dataset.repairedGps()->empty()) {
        out.text(R"(,"repaired":{"gps":)");
        writeSamples(out, *dataset.repairedGps());
        if (dataset.repairSummary()) {
            // A handful of figures and sentences: the shared writer escapes the sentences.
            out.text(R"(,"summary":)");
            out.text(compactJsonText(dataset.repairSummary()->toJson()));
        }
        out.character('}');
    }
    // Z-up is expressed by the key's absence.
    if (dataset.motionAxes() != TelemetryMotionAxes::zUp) {
        // A fixed identifier: nothing in it needs escaping.
        out.text(R"(,"motionAxes":")");
        out.text(telemetryMotionAxesText(dataset.motionAxes()));
        out.character('"');
    }
    out.character('}');
    out.flush();
}

}  // namespace

void writeTelemetryDatasetText(FileDescriptor& file, const TelemetryDataset& dataset) {
    noteTelemetryDocumentWritten();
    // On the heap because the object contains its megabyte buffer, too much for a small thread
    // stack.
    auto out = std::make_unique<BufferedFileText>(file);
    writeDocument(*out, dataset);
}

void writeTelemetryDatasetFile(const QString& path, const TelemetryDataset& dataset) {
    const QString folder = QFileInfo(path).absolutePath();
    createFolders(folder);
    // Same folder as the target, so the rename stays within one file system.
    const QString temporary = path + QStringLiteral(".tmp");
    try {
        FileDescriptor file(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        writeTelemetryDatasetText(file, dataset);
        // Synced before the rename, so that a crash cannot leave the final name on partly stored
        // content.
        file.sync();
        file.close();
        renameFile(temporary, path);
    } catch (...) {
        // The rename is the last step of the try block, so a failure while writing leaves the
        // earlier target file untouched.
        removeQuietly(temporary);
        throw;
    }
    // The new file is in place; a folder that cannot be synced must not turn that into a failure.
    try {
        syncFolder(folder);
    } catch (const std::exception&) {
    }
}

}  // namespace orvelle
