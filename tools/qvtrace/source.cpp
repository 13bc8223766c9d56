// A recording read call by call (source.h).
#include "tools/qvtrace/source.h"

#include "tools/qvtrace/tty.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace qvtrace {

namespace {
constexpr uint64_t kProgressFrom = 8u << 20;   // files smaller than this show no bar
constexpr uint64_t kProgressStep = 1u << 20;   // redrawn every MiB
constexpr int kBarWidth = 40;
} // namespace

Source::~Source() = default;

// The file read and inflated on a thread of its own while this one parses
// and reports, where there is a processor for each.
bool Source::ReadAhead()
{
    return std::thread::hardware_concurrency() > 1;
}

bool Source::Open(const std::string& path, bool progress)
{
    path_ = path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error_ = path + ": cannot read the file: Is a directory";
        return false;
    }
    std::string why;
    // Only a plain file is read ahead: a reading that ends early waits for
    // the thread's read under way, and a pipe's read can wait for its
    // writer for ever.
    reader_.SetReadAhead(ReadAhead() && std::filesystem::is_regular_file(path, ec));
    if (!reader_.Open(path.c_str(), &why)) {
        error_ = path + ": " + why;
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : static_cast<uint64_t>(size);
    progress_ = progress && size_ >= kProgressFrom && StderrIsTerminal();
    return true;
}

void Source::Follow(const std::string& path)
{
    path_ = path;
    progress_ = false;
    reader_.SetReadAhead(false);
    reader_.Follow(path.c_str());
}

void Source::Attach(FILE* f, const std::string& name)
{
    path_ = name;
    reader_.SetReadAhead(false);
    reader_.Open(f, false);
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

const std::string& Source::Text()
{
    if (!textMade_) {
        text_ = sim::rec::FormatLine(reader_.Current());
        textMade_ = true;
    }
    return text_;
}

int Source::Next(const sim::rec::Line** line, uint64_t* number)
{
    const int r = Next(line);
    if (r == 1)
        *number = reader_.LineNo();
    return r;
}

void Source::Progressed()
{
    done_ = reader_.BytesRead();
    Progress(false);
}

// The reader's end (0) or error (-1), with the error line.
int Source::Ended(int r)
{
    waiting_ = r == kNotYet;
    if (waiting_)
        return r;
    Progress(true);
    if (r == 0) {
        if (reader_.Cut()) {
            error_ = path_ + ":" + std::to_string(reader_.LineNo() + 1) +
                     ": the recording is cut short: the line has no end";
            if (number_ == 0)
                return -1;
            cut_ = true;
            cutAfter_ = reader_.LineNo();
            return 0;
        }
        if (number_ == 0) {
            error_ = path_ + ":1: holds no recorded call";
            return -1;
        }
        return 0;
    }
    // "line N is not a recording line: why" as "FILE:N: not a recording line: why"
    const std::string& why = reader_.Why();
    const size_t is = why.find(" is ");
    if (why.rfind("line ", 0) == 0 && is != std::string::npos)
        error_ = path_ + ":" + why.substr(5, is - 5) + ": " + why.substr(is + 4);
    else
        error_ = path_ + ":" + std::to_string(reader_.LineNo() + 1) + ": " + why;
    return -1;
}

} // namespace qvtrace
