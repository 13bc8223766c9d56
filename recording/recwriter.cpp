// The recording writer of the recording VOK.DLL (and its benchmark).
#include "recording/recwriter.h"

namespace sim::rec {

bool Writer::Open(const char* path)
{
    std::lock_guard<std::mutex> g(lock_);
    if (out_)
        std::fclose(out_);
    out_ = std::fopen(path, "wb");
    book_.Clear();
    t0_ = std::chrono::steady_clock::now();
    return out_ != nullptr;
}

void Writer::Close()
{
    std::lock_guard<std::mutex> g(lock_);
    if (out_)
        std::fclose(out_);
    out_ = nullptr;
}

void Writer::Begin(const CallArgs& a, Line* line)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0_).count();
    std::lock_guard<std::mutex> g(lock_);
    line->timeNs = ns > 0 ? static_cast<uint64_t>(ns) : 0;
    DescribeIn(a, book_, line);
}

void Writer::End(const CallArgs& a, int32_t result, Line* line)
{
    std::lock_guard<std::mutex> g(lock_);
    DescribeOut(a, result, &book_, line);
    if (!out_)
        return;
    text_ = FormatLine(*line);
    text_ += '\n';
    std::fwrite(text_.data(), 1, text_.size(), out_);
    std::fflush(out_);
}

} // namespace sim::rec
