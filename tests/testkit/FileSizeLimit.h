#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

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
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        previous_ = limit.rlim_cur;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit() {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = previous_;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlim_t previous_ = RLIM_INFINITY;
};

}  // namespace testkit
