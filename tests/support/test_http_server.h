#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvelle::testing {

// A real HTTP server on 127.0.0.1 (an unused port) standing in for the maker's web service.
// It records every request and answers from a script: queued replies first, in order, then the
// handler (by default 204 No Content). Runs on its own threads; the accessors are thread-safe.
class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;  // without the query
        std::string target;  // path and query as sent, still encoded
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
        std::string body;

        // The first value of header `name` (lower case), or empty.
        std::string header(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
    };

    struct Reply {
        int status = 204;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0};  // before answering
        bool dropConnection = false;         // send the head, then close before the body
        bool chunked = false;                // send the body in chunks, its length not declared
        std::function<void()> beforeAnswer;  // run on the server's thread before answering (a hold)
        // Run on the server's thread once the head and half the body are out (a stall mid-body).
        std::function<void()> midBody;
    };

    using Handler = std::function<Reply(const Request&)>;

    TestHttpServer();
    // Serves https with the PEM certificate and key files given.
    TestHttpServer(const QString& certificateFile, const QString& keyFile);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>" (https when serving TLS), no trailing slash.
    QString baseUrl() const;
    int port() const;

    void setHandler(Handler handler);
    void enqueue(Reply reply);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // How many requests for `path` carried "Bearer <token>" in their authorization header.
    std::size_t requestsWithToken(const std::string& path, const std::string& token) const;

    // A port on 127.0.0.1 where nothing listens.
    static int unusedPort();

private:
    struct State;
    void start();
    std::unique_ptr<State> state_;
};

}  // namespace orvelle::testing
