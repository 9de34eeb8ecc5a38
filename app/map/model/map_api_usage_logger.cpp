/*
 * Counts tile requests and appends text lines to a size-limited log file. logTileRequest() builds
 * a JSON line and hands it to append(), which only queues it and posts one drain() to the event
 * loop. drain() empties the queue in batches through writeBatch(), which calls rotate() when the
 * next line would not fit. Lost lines only raise the dropped count, which later request lines
 * carry.
 */
#include "map/model/map_api_usage_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>

#include "core/app_data_folders.h"
#include "core/json.h"
#include "core/json_write.h"
#include "core/path_join.h"
#include "core/utc_timestamp_text.h"

namespace orvelle {

MapApiUsageLogger::MapApiUsageLogger(QString file, QObject* parent) : QObject(parent), file_(std::move(file)) {}

void MapApiUsageLogger::logTileRequest(int64_t bytes, const MapTileCoord& coord, int status) {
    ++attempts_;
    if (status >= 200 && status <= 299) {
        ++successes_;
    }
    Json line = Json::object();
    line["ts"] = utcTimestampText(std::chrono::system_clock::now()).toStdString();
    line["type"] = "map_tile_api_request";
    line["coord"] = Json{{"style", coord.style.toStdString()},
                         {"z", coord.z},
                         {"x", coord.x},
                         {"y", coord.y},
                         {"scale", coord.scale}};
    line["status"] = status;
    line["bytes"] = bytes;
    line["sessionAttempts"] = attempts_;
    line["sessionSuccesses"] = successes_;
    line["sessionDroppedEvents"] = droppedEvents_;
    append(QString::fromStdString(dumpJson(line)));
}

void MapApiUsageLogger::append(const QString& line) {
    QByteArray data = line.toUtf8();
    data.append('\n');
    // The size is checked before queueing, newline included, so writeBatch() can count on each
    // line fitting into an empty file after a rotation.
    if (data.size() > kMaxFileBytes || data.size() > kMaxLineBytes) {
        ++droppedEvents_;
        return;
    }
    // A full queue gives up its oldest line: with 256 waiting, the 257th pushes out the first.
    if (static_cast<int>(pending_.size()) >= kMaxPendingLines) {
        pending_.pop_front();
        ++droppedEvents_;
    }
    pending_.push_back(std::move(data));
    if (!writing_ && !drainQueued_) {
        // Queued so that a burst of lines from one step goes out in batches, after the step.
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }
}

void MapApiUsageLogger::drain() {
    // From here writing_ stands in for the queued flag, so writing() stays true until the queue is
    // empty. With 70 lines waiting the batches are 32, 32 and 6.
    drainQueued_ = false;
    writing_ = true;
    while (!pending_.empty()) {
        std::deque<QByteArray> batch;
        while (!pending_.empty() && static_cast<int>(batch.size()) < kBatchLines) {
            batch.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        if (!writeBatch(batch)) {
            // The whole batch counts as lost, even when part of it reached the file.
            droppedEvents_ += static_cast<int64_t>(batch.size());
        }
    }
    writing_ = false;
}

bool MapApiUsageLogger::writeBatch(const std::deque<QByteArray>& batch) {
    if (!QDir().mkpath(QFileInfo(file_).absolutePath())) {
        return false;
    }
    int64_t size = QFileInfo::exists(file_) ? QFileInfo(file_).size() : 0;
    // A file already over the limit is emptied, not rotated, so that it does not live on as ".1".
    if (size > kMaxFileBytes) {
        QFile oversized(file_);
        if (!oversized.resize(0)) {
            return false;
        }
        size = 0;
    }
    for (const char* suffix : {".1", ".2"}) {
        const QString older = file_ + QString::fromLatin1(suffix);
        if (QFileInfo::exists(older) && QFileInfo(older).size() > kMaxFileBytes) {
            QFile::remove(older);
        }
    }
    const auto appendToFile = [this](const QByteArray& bytes) {
        QFile out(file_);
        return out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(bytes) == bytes.size();
    };
    QByteArray buffer;
    for (const QByteArray& line : batch) {
        // Counts the bytes on disk, those buffered and the new line. With 5242000 on disk, 600
        // buffered and a line of 300 the sum is 5242900, over 5242880: the buffer goes to the old
        // file, then the line starts a new one.
        if (size + buffer.size() + line.size() > kMaxFileBytes) {
            if (!buffer.isEmpty() && !appendToFile(buffer)) {
                return false;
            }
            rotate();
            size = 0;
            buffer.clear();
        }
        buffer.append(line);
    }
    return buffer.isEmpty() || appendToFile(buffer);
}

void MapApiUsageLogger::rotate() {
    const QString first = file_ + QStringLiteral(".1");
    const QString second = file_ + QStringLiteral(".2");
    // The order matters because QFile::rename does not overwrite an existing file: ".2" must go
    // before ".1" can take its name, and ".1" must move before the current file can.
    QFile::remove(second);
    if (QFileInfo::exists(first)) {
        QFile::rename(first, second);
    }
    if (QFileInfo::exists(file_)) {
        QFile::rename(file_, first);
    }
}

QString defaultMapApiUsageLogFile() {
    return joinPath(appDataSubdirectory(QStringLiteral("logs")), QStringLiteral("map_api_usage.jsonl"));
}

}  // namespace orvelle
