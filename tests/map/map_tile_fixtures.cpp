/*
 * Supplies both ends of the tile tests: replies for the test server, and the real tile sources
 * joined to a scripted session. A tile's colour depends only on its column and row, so a handler
 * can draw a request without shared state. Held replies block on a mutex and condition until the
 * test releases them.
 */
#include "map/map_tile_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>

#include "core/json_text.h"
#include "support/event_loop.h"

namespace orvelle::testing {

QByteArray squarePng(int side, QColor color, int height) {
    QImage image(side, height < 0 ? side : height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor tileColorFor(int x, int y) {
    // For columns from 0 up the red value repeats after 32, as 32 * 40 = 1280 is a multiple of
    // 256; column 7 gives 280 - 256 = 24.
    return QColor((x * 40) % 256, (y * 40) % 256, 200);
}

MapTileCoord tileRequestCoord(const TestHttpServer::Request& request) {
    // The request target has only a path and a query, so a placeholder host makes it a full
    // address to parse.
    const QUrl url(QString::fromStdString("http://host" + request.target));
    const QUrlQuery query(url);
    MapTileCoord coord;
    // QUrlQuery leaves a plus as it is, so it is turned into a space here: my+style%26x%3D1
    // becomes my style&x=1.
    coord.style = query.queryItemValue(QStringLiteral("style"), QUrl::FullyDecoded).replace(QLatin1Char('+'), QLatin1Char(' '));
    coord.z = query.queryItemValue(QStringLiteral("z")).toInt();
    coord.x = query.queryItemValue(QStringLiteral("x")).toInt();
    coord.y = query.queryItemValue(QStringLiteral("y")).toInt();
    coord.scale = query.queryItemValue(QStringLiteral("scale")).toInt();
    return coord;
}

std::function<void()> HeldReplies::held() {
    // Shares ownership of the state, so a callback can still use it after the holder is destroyed.
    return [state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->waiting;
        // Releases are counted, so one given before a reply waits is kept for the next. Each reply
        // takes one, unless all are released.
        state->wake.wait(lock, [&] { return state->all || state->released > 0; });
        --state->waiting;
        if (!state->all) {
            --state->released;
        }
    };
}

void HeldReplies::release(int count) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->released += count;
    }
    state_->wake.notify_all();
}

void HeldReplies::holdAgain() {
    const std::lock_guard lock(state_->mutex);
    state_->all = false;
    state_->released = 0;
}

int HeldReplies::waiting() const {
    const std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

void HeldReplies::releaseAll() {
    {
        const std::lock_guard lock(state_->mutex);
        // Stays set, so later replies pass without waiting until holdAgain clears it.
        state_->all = true;
    }
    state_->wake.notify_all();
}

TestHttpServer::Handler drawnTiles(int side) {
    return [side](const TestHttpServer::Request& request) {
        const MapTileCoord coord = tileRequestCoord(request);
        TestHttpServer::Reply reply;
        reply.status = 200;
        reply.contentType = "image/png";
        const QByteArray png = squarePng(side, tileColorFor(coord.x, coord.y));
        reply.body.assign(png.constData(), static_cast<std::size_t>(png.size()));
        return reply;
    };
}

QFuture<void> ScriptedTileSession::refresh() {
    ++refreshes;
    if (renewalFails) {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("signed out")));
    }
    accessToken = renewedToken;
    return QtFuture::makeReadyFuture();
}

TileChain::TileChain(const QString& baseUrl, MapTileTimeouts timeouts)
    : usageLog(folder.file(QStringLiteral("logs/map_api_usage.jsonl"))),
      httpTiles(http, session, usageLog, timeouts),
      diskTiles(httpTiles, folder.file(QStringLiteral("map_cache"))) {
    // The sources are already built here, so the address has to be read from the session at fetch
    // time.
    session.baseUrl = baseUrl;
}

std::vector<Json> TileChain::usageLines() {
    // Reading earlier could miss lines that are still queued.
    waitUntil([&] { return !usageLog.writing(); });
    QFile file(usageLog.file());
    std::vector<Json> lines;
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The split leaves an empty piece after the final newline, which is not JSON.
        if (!line.isEmpty()) {
            lines.push_back(parseJsonText(line.toStdString()));
        }
    }
    return lines;
}

}  // namespace orvelle::testing
