// Runs a program as a user would, under conditions a test arranges: what its
// standard input is (bytes, empty, closed), its environment and working
// folder, a file-size limit (signal dispositions left at their defaults), an unprivileged user, and
// a deadline after which it is killed; or standard input typed in steps with pauses, as in a
// dialogue. Gives back its exit, its standard output and error, and its peak resident size.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace veltharion::test {

enum class Stdin : std::uint8_t { bytes, closed };

// A piece of a dialogue: `text` is typed, then the runner waits `pause`
// and notes what the program has printed by then. The pause ends early once
// the output holds `until` (when given), or once the output has ended.
struct InputStep {
    InputStep(std::string typed, std::chrono::milliseconds wait = std::chrono::milliseconds(0),
              std::string seen = {})
        : text(std::move(typed)), pause(wait), until(std::move(seen)) {}
    std::string text;
    std::chrono::milliseconds pause;
    std::string until;
};

struct ChildSpec {
    std::string program;
    std::vector<std::string> args;                        // after argv[0]
    std::vector<std::pair<std::string, std::string>> env; // added to the parent's
    std::string cwd;
    Stdin stdin_mode = Stdin::bytes;
    // Standard input: `input`, then `filler` bytes of `filler_byte`, then
    // `input_tail`, then end of input. The filler is made as it is written,
    // so the test never holds it (a forked child would count it as its own).
    std::string input;
    std::size_t filler = 0;
    char filler_byte = 'x';
    std::string input_tail;
    // When not empty, standard input is these steps instead, then its end.
    std::vector<InputStep> steps;
    std::optional<rlim_t> file_size; // RLIMIT_FSIZE
    std::optional<uid_t> user;       // run as this user (and group) when root
    std::chrono::milliseconds deadline{60'000};
};

// The console at the end of a step's pause.
struct StepSeen {
    std::size_t printed = 0; // bytes of `out` printed by then
    bool running = false;    // the program had not ended
};

struct ChildResult {
    bool timed_out = false;
    int exit_code = -1; // 0..255, or -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long max_rss_kib = 0;
    std::vector<StepSeen> seen; // one for each step with a pause, in order
};

// A child's end as a shell reports it: the exit code, or 128 + the signal.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

inline Finished finished(const ChildResult& child) {
    return {child.exit_code >= 0 ? child.exit_code : 128 + child.signal, child.out, child.err};
}

inline ChildResult run_child(const ChildSpec& job) {
    // A child that stops reading must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // Everything the child needs is made before the fork.
    std::vector<std::string> env_strings;
    // The parent's drive folders never leak into a test; the job's own
    // variables replace the parent's.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(job.env.begin(), job.env.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        if (!replaced && name.rfind("VELTHARION_DRIVE_", 0) != 0) {
            env_strings.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : job.env) {
        env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{job.program};
    arg_strings.insert(arg_strings.end(), job.args.begin(), job.args.end());
    std::vector<char*> argv;
    for (std::string& s : arg_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    // Standard error goes to a file, read once the child has ended, so that
    // only standard output needs draining while it runs.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err_file(std::tmpfile(), &std::fclose);
    if (!err_file) {
        throw std::runtime_error("tmpfile failed");
    }
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        (job.stdin_mode == Stdin::bytes && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL); // an ignored signal would stay ignored across exec
        if (job.stdin_mode == Stdin::closed) {
            ::close(STDIN_FILENO);
        } else {
            ::dup2(in_pipe[0], STDIN_FILENO);
        }
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(::fileno(err_file.get()), STDERR_FILENO);
        if (job.file_size) {
            // SIGXFSZ keeps its default: the program must survive the limit itself.
            const rlimit limit{*job.file_size, *job.file_size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
        }
        if (job.user) {
            const gid_t group = *job.user;
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*job.user) != 0) {
                ::_exit(126);
            }
        }
        if (!job.cwd.empty() && ::chdir(job.cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(job.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }

    ::close(out_pipe[1]);
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
        ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
    ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    int in_fd = in_pipe[1];
    const auto close_input = [&] {
        if (in_fd >= 0) {
            ::close(in_fd);
            in_fd = -1;
        }
    };
    // Standard input as steps; plain input (with its filler and tail) is
    // one step without a pause. `written` counts within the current step.
    const bool stepped = !job.steps.empty();
    const std::size_t step_count = stepped ? job.steps.size() : 1;
    const std::size_t plain_size = job.input.size() + job.filler + job.input_tail.size();
    std::size_t step = 0;
    std::size_t written = 0;
    const auto step_size = [&] { return stepped ? job.steps[step].text.size() : plain_size; };
    // The next stretch of the current step from `written` on, at most one chunk.
    std::string chunk_in;
    const auto next_input = [&]() -> std::string_view {
        constexpr std::size_t chunk_bytes = 65536;
        if (stepped) {
            return std::string_view(job.steps[step].text).substr(written, chunk_bytes);
        }
        const std::size_t head = job.input.size();
        if (written < head) {
            return std::string_view(job.input).substr(written, chunk_bytes);
        }
        if (written < head + job.filler) {
            chunk_in.assign(std::min(chunk_bytes, head + job.filler - written), job.filler_byte);
            return chunk_in;
        }
        return std::string_view(job.input_tail).substr(written - head - job.filler, chunk_bytes);
    };
    // Once a step is written: its pause begins, or the next step, or the end of input.
    std::optional<std::chrono::steady_clock::time_point> pause_end;
    const auto step_written = [&] {
        while (in_fd >= 0 && !pause_end && written == step_size()) {
            if (stepped && job.steps[step].pause.count() > 0) {
                pause_end = std::chrono::steady_clock::now() + job.steps[step].pause;
                return;
            }
            written = 0;
            if (++step == step_count) {
                close_input();
            }
        }
    };
    step_written();

    // Feed standard input and drain standard output until the output ends
    // and no pause is running, or the deadline passes.
    ChildResult result;
    const auto end = std::chrono::steady_clock::now() + job.deadline;
    int out_fd = out_pipe[0];
    const auto read_output = [&] {
        char chunk[65536];
        const ssize_t got = ::read(out_fd, chunk, sizeof chunk);
        if (got > 0) {
            result.out.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(out_fd);
            out_fd = -1;
        }
        return got > 0;
    };
    const auto pause_over = [&](std::chrono::steady_clock::time_point now) {
        if (now >= *pause_end || out_fd < 0) {
            return true;
        }
        const std::string& until = job.steps[step].until;
        return !until.empty() && result.out.find(until) != std::string::npos;
    };
    while (out_fd >= 0 || pause_end) {
        const auto now = std::chrono::steady_clock::now();
        if (pause_end && pause_over(now)) {
            // What was printed by the end of the pause, and whether it still runs
            // (WNOWAIT: it is reaped below).
            while (out_fd >= 0 && read_output()) {
            }
            const auto has_ended = [&] {
                siginfo_t info{};
                return ::waitid(P_PID, static_cast<id_t>(pid), &info,
                                WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid;
            };
            bool ended = has_ended();
            // Its output ended: the program is on its way out, or stays
            // without it until the pause is over.
            while (!ended && out_fd < 0 && std::chrono::steady_clock::now() < *pause_end) {
                ::usleep(10'000);
                ended = has_ended();
            }
            result.seen.push_back({result.out.size(), !ended});
            pause_end.reset();
            written = 0;
            if (++step == step_count) {
                close_input();
            }
            step_written();
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (pause_end) {
            left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(*pause_end - now));
        }
        const bool feeding = in_fd >= 0 && !pause_end;
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {feeding ? in_fd : -1, POLLOUT, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (out_fd >= 0 && fds[0].revents != 0) {
            read_output();
        }
        if (feeding && fds[1].revents != 0) {
            // POLLERR alone, or a failed write: the child closed its end.
            ssize_t put = -1;
            int why = EPIPE;
            if ((fds[1].revents & POLLOUT) != 0) {
                const std::string_view piece = next_input();
                put = ::write(in_fd, piece.data(), piece.size());
                why = errno;
            }
            if (put > 0) {
                written += static_cast<std::size_t>(put);
                step_written();
            } else if (put < 0 && why != EAGAIN && why != EINTR) {
                close_input();
            }
        }
    }
    if (out_fd >= 0) {
        ::close(out_fd);
    }
    close_input();

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.max_rss_kib = usage.ru_maxrss;
    std::rewind(err_file.get());
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, err_file.get())) > 0;) {
        result.err.append(chunk, got);
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace veltharion::test
