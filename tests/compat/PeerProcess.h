#pragma once

// Another process for a test to play against: one disabled test of this same binary, run in a
// new process with variables of its own added to the environment this one has.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Vonari {

class PeerProcess
{
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;

    // `test` is Suite.DISABLED_Name.
    PeerProcess(const std::string& test, const Variables& variables)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        for (const auto& [name, value] : variables) {
            std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
            environment.push_back(name + "=" + value);
        }
        std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + test,
                                              "--gtest_also_run_disabled_tests"};
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::vector<char*> argv = pointers(arguments);
        const std::vector<char*> envp = pointers(environment);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        output = ends[0];
    }

    ~PeerProcess()
    {
        kill();
        finish();
    }

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid > 0; }

    void kill()
    {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }

    // Waits for the peer to end; true when its test passed. Its output is kept for a look.
    bool finish()
    {
        if (output >= 0) {
            char buffer[4096];
            for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(got));
            close(output);
            output = -1;
        }
        if (pid > 0) {
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    const std::string& printed() const { return text; }

    // In the peer: the text of a variable the test gave it, such as a named event's name; empty
    // when not given.
    static std::u16string given(const char* variable)
    {
        const char* value = std::getenv(variable);
        return value != nullptr ? std::u16string(value, value + std::strlen(value))
                                : std::u16string();
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (std::string& s : strings)
            result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t pid = -1;
    int output = -1;
    int status = -1;
    std::string text;
};

} // namespace Vonari
