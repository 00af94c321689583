// How an output file takes its name: nothing left behind on any ending
// (failure, a file-size limit, a signal), leftovers of dead runs removed and
// a live run's left alone, and what writing in place would have respected
// (read-only targets, symbolic links, permission bits, read-only folders).
#include "pending_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define VELTHARION_SECCOMP 1
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace {

namespace fs = std::filesystem;
using veltharion::PendingFile;
using veltharion::test::read_file;
using veltharion::test::TempDir;

constexpr uid_t nobody = 65534;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// `body` in a forked child, as "nobody" when asked (and when root), with
// default signal dispositions; the child's wait status. The body's result
// is the exit status (0 or 1).
int in_child(bool as_nobody, const std::function<bool()>& body) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (as_nobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            ::_exit(3);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// From here on in this process, an open that asks for O_TMPFILE fails with
// EOPNOTSUPP, as on a file system without it: a seccomp filter on openat
// (the call glibc's open makes). False where it cannot be installed.
bool refuse_tmpfile() {
#ifdef VELTHARION_SECCOMP
#ifdef __x86_64__
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    // The low half of the flags argument.
    constexpr std::uint32_t flags =
        offsetof(seccomp_data, args[2]) + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    constexpr std::uint32_t tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#elif defined(O_TMPFILE)
    return false;
#else
    return true; // no O_TMPFILE at all
#endif
}

bool write_text(PendingFile& file, const std::string& text) {
    return file.is_open() && file.write(text.data(), text.size());
}

TEST(PendingFile, ReplacesAtCommitAndLeavesNothingOnFailure) {
    TempDir dir;
    const std::string target = (dir.path() / "F.BMP").string();
    {
        PendingFile file(target);
        ASSERT_TRUE(write_text(file, "first"));
        EXPECT_TRUE(entries(dir.path()).empty()) << "named before it is complete";
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(read_file(target), "first");
    {
        PendingFile file(target);
        ASSERT_TRUE(write_text(file, "second, given up"));
    } // no commit: the earlier file stays
    EXPECT_EQ(read_file(target), "first");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"F.BMP"});
    {
        PendingFile file(target);
        ASSERT_TRUE(write_text(file, "kept out"));
        EXPECT_EQ(file.commit_new(), PendingFile::Outcome::target_exists);
    }
    EXPECT_EQ(read_file(target), "first");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"F.BMP"});
}

// A signal while the file is written ends the program as the signal does,
// with no file under any name; so does a write past a file-size limit end
// in a failed write, not in SIGXFSZ.
TEST(PendingFile, SignalsAndSizeLimitsLeaveNoFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        const int status = in_child(false, [&] {
            PendingFile file((dir.path() / "F.BMP").string());
            static_cast<void>(write_text(file, std::string(100'000, 'x')));
            std::raise(signal);
            return true;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(entries(dir.path()).empty());
    }
    TempDir dir;
    const int status = in_child(false, [&] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PendingFile file((dir.path() / "F.BMP").string());
        const bool wrote = write_text(file, std::string(100'000, 'x')) && file.commit();
        return !wrote && file.error() == EFBIG;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(entries(dir.path()).empty());
}

// Where O_TMPFILE is missing the file is written under a temporary name
// beside the target: a signal then removes that name before the program ends.
TEST(PendingFile, SignalRemovesTheTemporaryName) {
    TempDir dir;
    const int status = in_child(false, [&] {
        if (!refuse_tmpfile()) {
            ::_exit(4);
        }
        PendingFile file((dir.path() / "F.BMP").string());
        static_cast<void>(write_text(file, std::string(100'000, 'x')));
        if (entries(dir.path()).size() != 1) {
            ::_exit(5);
        }
        std::raise(SIGTERM);
        return true;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
        GTEST_SKIP() << "O_TMPFILE cannot be refused here (a seccomp filter on Linux)";
    }
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 5)
        << "no file under a temporary name: O_TMPFILE was used";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(entries(dir.path()).empty());
}

// Leftovers go only where that is sure: this user's, a minute old, of a
// process of this system that is gone. The temporary name carries the
// system's tag, so a writer in another container or on another host over
// NFS is told apart, whatever its process id.
TEST(PendingFile, LeftoversGoOnlyWhereTheirRunIsSurelyGone) {
    // A process that has ended, and one that runs (init).
    const pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);
    const std::string own = veltharion::temporary_name("F.BMP"); // F.BMP.<pid>.<tag>.tmp
    const std::string tag = own.substr(own.rfind('.', own.size() - 5) + 1, 8);
    ASSERT_EQ(own, "F.BMP." + std::to_string(::getpid()) + "." + tag + ".tmp");
    const auto named = [&](const std::string& name, long pid, const std::string& t) {
        return name + "." + std::to_string(pid) + "." + t + ".tmp";
    };
    struct Case {
        std::string entry;
        bool old;
        bool others; // another user's (when the test runs as root)
        bool link;   // a symbolic link of that name to a file
        bool removed;
        const char* why;
    };
    const std::string elsewhere = tag == "00000000" ? "00000001" : "00000000";
    const std::vector<Case> cases = {
        {named("F.BMP", dead, tag), true, false, false, true, "a killed run's"},
        // A process is never writing an old file under its own pid but the one in hand.
        {named("F.BMP", ::getpid(), tag), true, false, false, true, "this process's own"},
        {named("F.BMP", dead, tag), false, false, false, false, "younger than a minute"},
        {named("F.BMP", 1, tag), true, false, false, false, "a running program's"},
        {named("F.BMP", dead, elsewhere), true, false, false, false, "another system's"},
        {"F.BMP." + std::to_string(dead) + ".tmp", true, false, false, false, "no system's tag"},
        {named("F.BMP", dead, tag), true, true, false, false, "another user's"},
        {named("F.BMP", dead, tag), true, false, true, false, "a link"},
        {named("G.BMP", dead, tag), true, false, false, false, "another picture's"},
        {"F.BMP.tmp", true, false, false, false, "someone else's file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": " + c.entry);
        if (c.others && ::geteuid() != 0) {
            continue; // another user's file cannot be made
        }
        TempDir dir;
        const fs::path entry = dir.path() / c.entry;
        if (c.link) {
            dir.write("target", "a file the link names");
            fs::create_symlink("target", entry);
        } else {
            dir.write(c.entry, "left behind");
        }
        if (c.others) {
            ASSERT_EQ(::lchown(entry.c_str(), nobody, nobody), 0);
        }
        if (c.old) {
            const timespec two_minutes_ago[2] = {{::time(nullptr) - 120, 0},
                                                 {::time(nullptr) - 120, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), two_minutes_ago, AT_SYMLINK_NOFOLLOW),
                      0);
        }
        PendingFile file((dir.path() / "F.BMP").string());
        ASSERT_TRUE(write_text(file, "new"));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
        EXPECT_EQ(read_file(dir.path() / "F.BMP"), "new");
    }
}

// A leftover of a live process of another user stays: kill() gives EPERM,
// which root never sees, so the sweep runs as an unprivileged user. The
// leftover is that user's own and two minutes old.
TEST(PendingFile, LeftoverOfAnotherUsersLiveProcessStays) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    // pid 1 runs as root; the name is one of this system's, as its sweep reads it.
    std::string name = veltharion::temporary_name("F.BMP");
    name.replace(6, name.find('.', 6) - 6, "1");
    const fs::path leftover = dir.path() / name;
    dir.write(name, "a running program's");
    if (::geteuid() == 0) {
        ::chown(leftover.c_str(), nobody, nobody);
    }
    timeval old[2] = {};
    ::gettimeofday(&old[0], nullptr);
    old[0].tv_sec -= 120;
    old[1] = old[0];
    ::utimes(leftover.c_str(), old);
    const int status = in_child(true, [&] {
        if (::kill(1, 0) == 0 || errno != EPERM) {
            ::_exit(4);
        }
        PendingFile file((dir.path() / "F.BMP").string());
        return write_text(file, "new") && file.commit();
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot become an unprivileged user";
    ASSERT_NE(WEXITSTATUS(status), 4) << "process 1 can be signalled by this user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"F.BMP", name}));
}

TEST(PendingFile, SymbolicLinksAreWrittenThroughAndModesKept) {
    TempDir dir;
    dir.write("real.bmp", "old");
    ::chmod((dir.path() / "real.bmp").c_str(), 0640);
    fs::create_symlink("real.bmp", dir.path() / "F.BMP");
    {
        PendingFile file((dir.path() / "F.BMP").string());
        ASSERT_TRUE(write_text(file, "new"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "F.BMP"));
    EXPECT_EQ(read_file(dir.path() / "real.bmp"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "real.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// As an unprivileged user: a read-only target is not replaced; a writable
// file in a read-only folder is written in place, and cut to zero length
// when that write fails.
TEST(PendingFile, ReadOnlyTargetsAndFolders) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    const auto put = [&](const fs::path& p, const char* text, mode_t mode) {
        dir.write(fs::relative(p, dir.path()).string(), text);
        ::chmod(p.c_str(), mode);
        if (::geteuid() == 0) {
            ::chown(p.c_str(), nobody, nobody);
        }
    };
    put(dir.path() / "RO.BMP", "read-only", 0444);
    put(locked / "W.BMP", "writable", 0666);
    put(locked / "CUT.BMP", "writable", 0666);
    ::chmod(locked.c_str(), 0555);

    const int status = in_child(true, [&] {
        bool ok = true;
        {
            PendingFile file((dir.path() / "RO.BMP").string());
            ok = ok && !file.is_open() && file.error() == EACCES;
        }
        {
            PendingFile file((locked / "W.BMP").string());
            ok = ok && write_text(file, "in place") && file.commit();
        }
        {
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);
            PendingFile file((locked / "CUT.BMP").string());
            ok = ok && file.is_open() &&
                 !(write_text(file, std::string(10'000, 'x')) && file.commit());
        }
        return ok;
    });
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir.path() / "RO.BMP"), "read-only");
    EXPECT_EQ(read_file(locked / "W.BMP"), "in place");
    EXPECT_EQ(read_file(locked / "CUT.BMP"), "");
    EXPECT_EQ(entries(locked), (std::vector<std::string>{"CUT.BMP", "W.BMP"}));
}

} // namespace
