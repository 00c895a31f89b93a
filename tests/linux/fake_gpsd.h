// A stand-in for gpsd on 127.0.0.1:2947 that answers what a test tells it to, or nothing.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sensorscope::testing {

class TFakeGpsd {
public:
    // What to send back for the request text a client sent first; `close` hangs up after it.
    // `Stream` follows the reply over and over, until the client hangs up or the test stops it.
    struct TAnswer {
        TAnswer(std::string reply = {}, bool close = false, std::string stream = {})
            : Reply(std::move(reply))
            , Close(close)
            , Stream(std::move(stream))
        { }
        std::string Reply;
        bool Close = false;
        std::string Stream;
    };
    using THandler = std::function<TAnswer(const std::string& request)>;

    explicit TFakeGpsd(THandler handler)
        : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(2947);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        listening_
            = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(listener_, 16) == 0;
        if (listening_)
            thread_ = std::thread([this] { serve(); });
    }
    ~TFakeGpsd()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        StopStreaming();
        for (int fd : clients_)
            ::close(fd);
        ::close(listener_);
    }
    TFakeGpsd(const TFakeGpsd&) = delete;
    TFakeGpsd& operator=(const TFakeGpsd&) = delete;

    [[nodiscard]] bool Listening() const { return listening_; }

    // Sends `text` to the first client still connected that asked for ?DEVICES.
    void SendToWatcher(const std::string& text)
    {
        const std::lock_guard guard(lock_);
        if (watcher_ >= 0)
            (void)::send(watcher_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Streams end by themselves this long after the fake started, so that a client that never
    // stops reading cannot hang a test.
    static constexpr auto StreamLimit = std::chrono::seconds(20);

    // Whether streams are still being sent: from the start until StopStreaming() or StreamLimit.
    [[nodiscard]] bool Streaming() const
    {
        return !streamStop_ && std::chrono::steady_clock::now() < started_ + StreamLimit;
    }
    // Ends every stream and hangs up on the clients that got one.
    void StopStreaming()
    {
        streamStop_ = true;
        std::vector<std::thread> streams;
        {
            const std::lock_guard guard(lock_);
            for (int fd : streamed_)
                ::shutdown(fd, SHUT_RDWR);
            streams.swap(streams_);
        }
        for (std::thread& stream : streams)
            stream.join();
    }
    // Hangs up on that client; the next one to ask for ?DEVICES becomes the watcher.
    void DropWatcher()
    {
        const std::lock_guard guard(lock_);
        if (watcher_ >= 0)
            ::shutdown(watcher_, SHUT_RDWR);
        watcher_ = -1;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p { listener_, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                answer(client);
        }
    }

    void answer(int client)
    {
        std::string request;
        char chunk[4096];
        pollfd p { client, POLLIN, 0 };
        if (::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n > 0)
                request.assign(chunk, static_cast<std::size_t>(n));
        }
        const TAnswer a = handler_(request);
        // The client counts as the watcher before it has its answer, so that what a test
        // sends once the source has listed devices reaches it.
        const std::lock_guard guard(lock_);
        if (!a.Close && watcher_ < 0 && request.find("?DEVICES") != std::string::npos)
            watcher_ = client;
        (void)::send(client, a.Reply.data(), a.Reply.size(), MSG_NOSIGNAL);
        if (a.Close) {
            ::close(client);
            return;
        }
        clients_.push_back(client);
        if (!a.Stream.empty() && !streamStop_) {
            streamed_.push_back(client);
            streams_.emplace_back([this, client, stream = a.Stream] {
                while (Streaming()
                    && ::send(client, stream.data(), stream.size(), MSG_NOSIGNAL) > 0) { }
            });
        }
    }

    THandler handler_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> streamStop_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::mutex lock_;
    std::vector<int> clients_;
    std::vector<int> streamed_;
    std::vector<std::thread> streams_;
    int watcher_ = -1;
    std::thread thread_;
};

} // namespace sensorscope::testing
