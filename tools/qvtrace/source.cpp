// A recording read call by call (source.h).
#include "tools/qvtrace/source.h"

#include "tools/qvtrace/tty.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvtrace {

namespace {
constexpr uint64_t kProgressFrom = 8u << 20;   // files smaller than this show no bar
constexpr uint64_t kProgressStep = 1u << 20;   // redrawn every MiB
constexpr int kBarWidth = 40;
} // namespace

Source::~Source()
{
    delete reader_;
    if (f_ && own_)
        std::fclose(f_);
}

bool Source::Open(const std::string& path, bool progress)
{
    path_ = path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error_ = path + ": cannot read the file: Is a directory";
        return false;
    }
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) {
        error_ = path + ": cannot read the file: " + std::strerror(errno);
        return false;
    }
    own_ = true;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : static_cast<uint64_t>(size);
    progress_ = progress && size_ >= kProgressFrom && StderrIsTerminal();
    reader_ = new sim::rec::LineReader(f_);
    return true;
}

void Source::Attach(FILE* f, const std::string& name)
{
    path_ = name;
    f_ = f;
    reader_ = new sim::rec::LineReader(f_);
}

void Source::Progress(bool last)
{
    if (!progress_)
        return;
    if (!last && done_ - shownAt_ < kProgressStep)
        return;
    shownAt_ = done_;
    if (last) {
        if (shown_)
            std::fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
        return;
    }
    const uint64_t pct = size_ ? (done_ >= size_ ? 100 : done_ * 100 / size_) : 0;
    const int fill = static_cast<int>(pct * kBarWidth / 100);
    std::fprintf(stderr, "\r%s [%.*s%*s] %3u%%", path_.c_str(), fill,
                 "########################################", kBarWidth - fill, "",
                 static_cast<unsigned>(pct));
    std::fflush(stderr);
    shown_ = true;
}

int Source::Next(sim::rec::Line* line, uint64_t* number)
{
    const int r = reader_->Next(&text_);
    if (r == 0) {
        Progress(true);
        if (!text_.empty()) {
            error_ = path_ + ":" + std::to_string(number_ + 1) +
                     ": the recording is cut short: the line has no end";
            return -1;
        }
        if (number_ == 0) {
            error_ = path_ + ":1: holds no recorded call";
            return -1;
        }
        return 0;
    }
    ++number_;
    if (r < 0) {
        Progress(true);
        error_ = path_ + ":" + std::to_string(number_) + ": not a recording line (longer than any)";
        return -1;
    }
    done_ += text_.size() + 1;
    Progress(false);
    if (!sim::rec::ParseLine(text_, line)) {
        Progress(true);
        error_ = path_ + ":" + std::to_string(number_) + ": not a recording line";
        return -1;
    }
    *number = number_;
    return 1;
}

} // namespace qvtrace
