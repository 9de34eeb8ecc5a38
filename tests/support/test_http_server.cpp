/*
 * Runs an httplib server on its own thread and answers every routed method through one lambda,
 * which records the request, picks a reply and shapes the response. The server's threads and the
 * test share State, whose mutex covers the script and the recorded requests. Starting goes in a
 * fixed order: routes, certificate check, bind, listen, then a wait until the server runs. The
 * destructor stops the server and joins the thread before State is freed.
 */
#include "support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QFile>
#include <QTcpServer>

namespace orvelle::testing {

struct TestHttpServer::State {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;

    std::mutex mutex;  // guards everything below
    std::deque<Reply> queued;
    Handler handler;
    std::vector<Request> requests;
};

namespace {

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string TestHttpServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Names were lowered when recorded and are compared exactly, so "Authorization" finds
        // nothing while "authorization" does. A header with an empty value looks like a missing
        // one here; hasHeader tells them apart.
        if (key == name) {
            return value;
        }
    }
    return std::string();
}

bool TestHttpServer::Request::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&name](const auto& entry) { return entry.first == name; });
}

TestHttpServer::TestHttpServer() : state_(std::make_unique<State>()) {
    state_->server = std::make_unique<httplib::Server>();
    start();
}

TestHttpServer::TestHttpServer(const QString& certificateFile, const QString& keyFile)
    : state_(std::make_unique<State>()) {
    state_->server = std::make_unique<httplib::SSLServer>(QFile::encodeName(certificateFile).constData(),
                                                          QFile::encodeName(keyFile).constData());
    state_->tls = true;
    start();
}

void TestHttpServer::start() {
    // The lambdas hold this raw pointer, which stays valid because the destructor joins the thread
    // before state_ goes.
    State* state = state_.get();
    const auto serve = [state](const httplib::Request& request, httplib::Response& response) {
        Request recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        recorded.target = request.target;
        for (const auto& [key, value] : request.params) {
            // Built from parsed parameters, so escapes are already decoded: "a=x%20y" is recorded
            // as "a=x y". Use target to check the exact text sent.
            recorded.query += (recorded.query.empty() ? "" : "&") + key + "=" + value;
        }
        for (const auto& [key, value] : request.headers) {
            recorded.headers.emplace_back(lowerCase(key), value);
        }
        recorded.body = request.body;
        Reply reply;
        {
            // Recording and choosing the reply share one lock, so with parallel requests the order
            // of requests() matches the order in which queued replies were handed out. The handler
            // also runs under this lock and must not call enqueue, setHandler or the request
            // accessors, which take the same non-recursive mutex.
            std::lock_guard lock(state->mutex);
            state->requests.push_back(recorded);
            if (!state->queued.empty()) {
                reply = state->queued.front();
                state->queued.pop_front();
            } else if (state->handler) {
                reply = state->handler(recorded);
            }
        }
        // Runs after the lock is released, so while a reply is held the test can still call
        // requests() and find this request there.
        if (reply.beforeAnswer) {
            reply.beforeAnswer();
        }
        if (reply.delay.count() > 0) {
            std::this_thread::sleep_for(reply.delay);
        }
        response.status = reply.status;
        for (const auto& [key, value] : reply.headers) {
            response.set_header(key, value);
        }
        // The body modes exclude each other, and the first that applies wins: dropConnection, then
        // midBody, then chunked, then a plain body.
        if (reply.dropConnection) {
            // Promise a body, then fail to write it: the connection closes after the head.
            response.set_content_provider(1000, reply.contentType,
                                          [](size_t, size_t, httplib::DataSink&) { return false; });
        } else if (reply.midBody) {
            // The provider is called after this lambda has returned, so it shares ownership of the
            // body instead of pointing into the local reply.
            auto body = std::make_shared<const std::string>(std::move(reply.body));
            auto midBody = reply.midBody;
            response.set_content_provider(body->size(), reply.contentType,
                                          [body, midBody](size_t offset, size_t, httplib::DataSink& sink) {
                                              // A 10-byte body goes out as 5 bytes, then midBody
                                              // runs, then the call at offset 5 sends the rest. A
                                              // 1-byte body has a half of 0 and is sent whole
                                              // without midBody, so use at least two bytes.
                                              const size_t half = body->size() / 2;
                                              if (offset < half) {
                                                  const bool written = sink.write(body->data(), half);
                                                  midBody();
                                                  return written;
                                              }
                                              return sink.write(body->data() + offset, body->size() - offset);
                                          });
        } else if (reply.chunked) {
            auto body = std::make_shared<const std::string>(std::move(reply.body));
            response.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                // A body of 150000 bytes leaves as chunks of 65536, 65536 and 18928; the call at
                // offset 150000 then ends the stream.
                constexpr size_t kChunkBytes = 64 * 1024;
                return sink.write(body->data() + offset, std::min(kChunkBytes, body->size() - offset));
            });
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, reply.contentType);
        }
    };
    state->server->Get(".*", serve);
    state->server->Post(".*", serve);
    state->server->Put(".*", serve);
    state->server->Delete(".*", serve);
    state->server->Patch(".*", serve);
    // One request per connection, so stopping never waits for an idle keep-alive connection.
    state->server->set_keep_alive_max_count(1);
    // Checked before the thread exists, because an exception with a joinable thread would end the
    // process.
    if (!state->server->is_valid()) {
        throw std::runtime_error("test server: the TLS certificate or key could not be loaded");
    }
    // Binding here, apart from listening, makes the port known before the constructor returns; it
    // is not written again, so port() and baseUrl() read it without the lock.
    state->port = state->server->bind_to_any_port("127.0.0.1");
    if (state->port < 0) {
        throw std::runtime_error("test server: no port on 127.0.0.1");
    }
    state->thread = std::thread([state] { state->server->listen_after_bind(); });
    // Lets a test connect as soon as the constructor returns, and means the destructor's stop()
    // meets a running server.
    while (!state->server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestHttpServer::~TestHttpServer() {
    // stop() ends listen_after_bind; without it the join would wait forever.
    state_->server->stop();
    state_->thread.join();
}

QString TestHttpServer::baseUrl() const {
    return (state_->tls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1"))
        .arg(state_->port);
}

int TestHttpServer::port() const {
    return state_->port;
}

void TestHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void TestHttpServer::enqueue(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->queued.push_back(std::move(reply));
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

std::size_t TestHttpServer::requestsWithToken(const std::string& path, const std::string& token) const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const Request& request : state_->requests) {
        // Each match adds 1. The path is compared without its query, and the token must match
        // exactly, including case.
        count += request.path == path && request.header("authorization") == "Bearer " + token;
    }
    return count;
}

int TestHttpServer::unusedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which close() releases again.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace orvelle::testing
