#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testkit {

// Files of this process cannot grow past `bytes` while it lives, as on a full disk: a write
// beyond the limit fails with EFBIG. Even root cannot write past it.
//
// The signal such a write raises stays ignored for the rest of the test process: a thread that
// blocks signals (the toolkits start such threads) keeps it pending, and Linux delivers it once
// that thread unblocks it, long after the limit is lifted, which would kill the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace testkit
