#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>

#include "map/model/map_tile_coord.h"

namespace orvelle {

// A bounded, batched, size-rotated appender of text lines: at most 256 lines wait, a line
// (with its "\n") may hold 8192 bytes, writes go out 32 lines at a time, and a file that would
// pass 5 MiB is rotated to ".1" (and that one to ".2"), so at most three files exist. Lines that
// do not fit or whose batch fails to write are counted as dropped, never reported as errors.
// The map tile source logs its requests through one (logTileRequest, on
// defaultMapApiUsageLogFile()), the video workspace its native previews through another. UI
// thread only.
class MapApiUsageLogger : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kMaxFileBytes = 5'242'880;
    static constexpr int kMaxPendingLines = 256;
    static constexpr int kMaxLineBytes = 8192;
    static constexpr int kBatchLines = 32;

    explicit MapApiUsageLogger(QString file, QObject* parent = nullptr);

    // Queues one line; never fails and never waits. The write happens when the event loop turns.
    void append(const QString& line);

    // One line for one tile request that has ended: status 0 when no answer came, `bytes` the
    // body length of a 200. Counts the attempt (and a 2xx as a success) first, so the line
    // carries the counts with itself included.
    void logTileRequest(int64_t bytes, const MapTileCoord& coord, int status);

    const QString& file() const { return file_; }
    int64_t attempts() const { return attempts_; }
    int64_t successes() const { return successes_; }
    int64_t droppedEvents() const { return droppedEvents_; }
    bool writing() const { return writing_ || drainQueued_; }
    std::size_t pendingLines() const { return pending_.size(); }

private:
    void drain();
    bool writeBatch(const std::deque<QByteArray>& batch);
    void rotate();

    QString file_;
    std::deque<QByteArray> pending_;
    bool writing_ = false;
    bool drainQueued_ = false;
    int64_t droppedEvents_ = 0;
    int64_t attempts_ = 0;
    int64_t successes_ = 0;
};

// "logs/map_api_usage.jsonl" in the application-data folder.
QString defaultMapApiUsageLogFile();

}  // namespace orvelle
