// Daemons the location tests start: each in a process group of its own, ended by its id.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sensorscope::testing {

inline bool HaveProgram(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// Polls `ready` until it holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& ready,
    std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A child process. Its whole process group (the child and what it starts, such as the gpsd
// that gpsfake runs) is ended when the object goes.
class TChildProcess {
public:
    // Starts `argv` with the environment of this process plus `environment` ("NAME=value");
    // with `captureStdout`, its standard output can be read from StdoutFd().
    explicit TChildProcess(std::vector<std::string> argv, bool captureStdout = false,
        std::vector<std::string> environment = {})
    {
        int out[2] = { -1, -1 };
        if (captureStdout && ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (captureStdout)
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<char*> env;
        for (auto& entry : environment)
            env.push_back(entry.data());
        for (char** entry = environ; *entry; ++entry)
            env.push_back(*entry);
        env.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (captureStdout) {
            ::close(out[1]);
            stdout_ = out[0];
        }
    }
    ~TChildProcess()
    {
        End();
        if (stdout_ >= 0)
            ::close(stdout_);
    }

    // Ends the process and its group, once: politely first, then for sure, since gpsfake can
    // linger in its own SIGTERM handler after its gpsd has gone.
    void End()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        const bool ended = WaitUntil(
            [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2));
        ::kill(-pid_, SIGKILL);
        if (!ended)
            ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    [[nodiscard]] bool Started() const { return pid_ > 0; }
    [[nodiscard]] int StdoutFd() const { return stdout_; }

    // The first line of its standard output.
    std::string ReadLine() const
    {
        std::string line;
        char c = 0;
        while (::read(stdout_, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

} // namespace sensorscope::testing
