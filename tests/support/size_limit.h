// Runs a call in a forked child whose files may not grow past a limit, like
// a full disk: SIGXFSZ is ignored, so the write fails with EFBIG instead.
// Gives back the call's status and what it printed on standard output.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltharion::test {

struct SizeLimitedRun {
    std::int32_t status = 0;
    std::string console;
};

inline SizeLimitedRun run_with_file_size_limit(rlim_t limit,
                                               const std::function<std::int32_t()>& call) {
    int console[2];
    int result[2];
    if (::pipe(console) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    if (::pipe(result) != 0) {
        ::close(console[0]);
        ::close(console[1]);
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::fflush(stdout); // nothing of the parent's may be printed twice
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int fd : {console[0], console[1], result[0], result[1]}) {
            ::close(fd);
        }
        ADD_FAILURE() << "fork";
        return {};
    }
    if (child == 0) {
        ::close(console[0]);
        ::close(result[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            ::_exit(2);
        }
        ::dup2(console[1], STDOUT_FILENO);
        const std::int32_t status = call();
        std::fflush(stdout);
        const ssize_t sent = ::write(result[1], &status, sizeof status);
        ::_exit(sent == sizeof status ? 0 : 1);
    }
    ::close(console[1]);
    ::close(result[1]);
    SizeLimitedRun run;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(console[0], chunk, sizeof chunk)) > 0) {
        run.console.append(chunk, static_cast<std::size_t>(n));
    }
    const bool got = ::read(result[0], &run.status, sizeof run.status) == sizeof run.status;
    ::close(console[0]);
    ::close(result[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    EXPECT_TRUE(got && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    return run;
}

} // namespace veltharion::test
