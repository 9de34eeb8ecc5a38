#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvelle {

class FileDescriptor;

// The status (any) and, for a status request, the whole body.
struct UpdateHttpAnswer {
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// One installer download: a plain GET of `url` whose 2xx body is written to "<path>.tmp" and
// renamed to `path` once it is whole and `beforeCommit` has accepted it.
struct UpdateDownloadRequest {
    QUrl url;
    QString path;
    qint64 maxBytes = 0;  // a body past this fails the download
    // Each piece of a 2xx body as it arrived, before it is written, with the answer's stated
    // length (none when not stated). Throwing stops the download, which then fails with that error.
    std::function<void(std::optional<qint64> statedLength, QByteArrayView piece)> onPiece;
    // The whole body is in the temporary file, still open, `bytes` long: throwing removes the file
    // and fails the download with that error; returning lets it be flushed and renamed.
    std::function<void(FileDescriptor& file, qint64 bytes)> beforeCommit;
};

// The web service as the update side reaches it; the program supplies it. Each call uses a client
// of its own, closed with force once it has ended; neither carries authorization. Failures are the
// failure vocabulary's NetworkError, TimeoutError or TlsHandshakeError. UI thread.
class UpdateHttp {
public:
    virtual ~UpdateHttp() = default;

    // GET `url` with "accept: application/json"; connecting, the head and the body each have
    // their own limit (20 s in the product).
    virtual QFuture<UpdateHttpAnswer> fetchStatus(const QUrl& url) = 0;
    // The download with "accept: */*"; connecting has a limit (10 s), and so has every silence
    // before or inside the body (60 s). The answer holds no body.
    virtual QFuture<UpdateHttpAnswer> download(UpdateDownloadRequest request) = 0;
};

}  // namespace orvelle
