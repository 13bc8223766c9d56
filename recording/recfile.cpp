// A recording file: the compact form written through zlib's deflate as a gzip
// stream, every form read, gzip-compressed (one or more members) or not.
//
// Decided:
//  - The writer gathers lines and compresses them in pieces of 256 KiB;
//    Flush ends the compressed data so far on a byte boundary (a sync
//    flush), so a reader of the file sees every line written before it.
//  - The reader takes a gzip stream that stops before its end as a
//    recording cut short, like a last line without its newline; damaged
//    compressed data is a line that is not a recording line.
//  - An empty last line (as editors add) is accepted; an empty line with
//    anything after it is not.
#include "recording/recfile.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim::rec {

namespace {

constexpr size_t kChunk = 256u << 10;
constexpr int kLevel = 6;
// gzip header and trailer around the deflate stream (zlib's 16 + 15).
constexpr int kGzipBits = 16 + 15;

} // namespace

struct FileWriter::State {
    FILE* f = nullptr;
    z_stream zs = {};
    bool zsOpen = false;
    bool failed = false;
    LineEncoder enc;
    std::string text;
    std::vector<unsigned char> out = std::vector<unsigned char>(kChunk);

    void Deflate(int mode)
    {
        zs.next_in = reinterpret_cast<Bytef*>(text.data());
        zs.avail_in = static_cast<uInt>(text.size());
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, mode);
            size_t n = out.size() - zs.avail_out;
            if (n && std::fwrite(out.data(), 1, n, f) != n)
                failed = true;
        } while (zs.avail_out == 0);
        text.clear();
    }
};

FileWriter::FileWriter() : s_(std::make_unique<State>()) {}

FileWriter::~FileWriter()
{
    Close();
}

bool FileWriter::Open(const char* path)
{
    Close();
    s_->f = std::fopen(path, "wb");
    if (!s_->f)
        return false;
    s_->zs = z_stream{};
    if (deflateInit2(&s_->zs, kLevel, Z_DEFLATED, kGzipBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::fclose(s_->f);
        s_->f = nullptr;
        return false;
    }
    s_->zsOpen = true;
    s_->failed = false;
    s_->enc.Reset();
    s_->text.clear();
    LineEncoder::Header(&s_->text);
    return true;
}

bool FileWriter::IsOpen() const
{
    return s_->f != nullptr;
}

void FileWriter::Write(const Line& line)
{
    if (!s_->f)
        return;
    s_->enc.Put(line, &s_->text);
    if (s_->text.size() >= kChunk)
        s_->Deflate(Z_NO_FLUSH);
}

bool FileWriter::Flush()
{
    if (!s_->f)
        return false;
    s_->enc.End(&s_->text);
    s_->Deflate(Z_SYNC_FLUSH);
    if (std::fflush(s_->f) != 0)
        s_->failed = true;
    return !s_->failed;
}

bool FileWriter::Close()
{
    if (!s_->f)
        return true;
    s_->enc.End(&s_->text);
    s_->Deflate(Z_FINISH);
    deflateEnd(&s_->zs);
    s_->zsOpen = false;
    bool ok = !s_->failed;
    if (std::fclose(s_->f) != 0)
        ok = false;
    s_->f = nullptr;
    return ok;
}

struct GzipMembers::State {
    z_stream zs = {};
    bool ok = false;
};

GzipMembers::GzipMembers() : s_(std::make_unique<State>())
{
    s_->ok = deflateInit2(&s_->zs, kLevel, Z_DEFLATED, kGzipBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipMembers::~GzipMembers()
{
    if (s_->ok)
        deflateEnd(&s_->zs);
}

void GzipMembers::Member(const std::string& text, std::string* out)
{
    z_stream& zs = s_->zs;
    if (!s_->ok)
        return;
    deflateReset(&zs);
    const size_t at = out->size();
    const size_t bound = deflateBound(&zs, static_cast<uLong>(text.size()));
    if (out->capacity() < at + bound)
        out->reserve(at + bound);
    out->resize(out->capacity());
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out->data() + at);
    zs.avail_out = static_cast<uInt>(out->size() - at);
    deflate(&zs, Z_FINISH);
    out->resize(out->size() - zs.avail_out);
}

struct FileReader::State {
    FILE* f = nullptr;
    bool own = true;         // f is closed here
    bool gz = false;
    bool zsOpen = false;
    bool streamEnded = true; // the gzip stream came to its end (or plain text)
    bool eof = false;        // no more bytes to read
    z_stream zs = {};
    std::vector<unsigned char> in = std::vector<unsigned char>(kChunk);
    std::vector<char> data = std::vector<char>(kChunk);
    size_t pos = 0;
    size_t len = 0;
    std::string partial;
    uint64_t emptyLine = 0; // an empty line seen, allowed only as the last
    uint64_t bytesRead = 0;
    bool cut = false;
    bool bad = false;
    std::string why;

    bool* fileEnded = nullptr; // the reader's: the file's end was read (feof, asked once a read)

    size_t ReadIn() { return Read(in.data(), in.size()); }
    size_t Read(void* to, size_t size)
    {
        size_t n = std::fread(to, 1, size, f);
        bytesRead += n;
        if (n < size)
            *fileEnded = std::feof(f) != 0;
        return n;
    }

    // The next bytes of the text into data; false at the end (or on an
    // error, with bad set).
    bool Fill()
    {
        pos = 0;
        len = 0;
        if (eof)
            return false;
        if (!gz) {
            len = Read(data.data(), data.size());
            if (len == 0) {
                eof = true;
                if (std::ferror(f)) {
                    bad = true;
                    why = std::string("cannot read the file: ") + std::strerror(errno);
                }
            }
            return len > 0;
        }
        while (len == 0) {
            if (zs.avail_in == 0) {
                size_t n = ReadIn();
                if (n == 0) {
                    eof = true;
                    if (std::ferror(f)) {
                        bad = true;
                        why = std::string("cannot read the file: ") + std::strerror(errno);
                    }
                    return false;
                }
                zs.next_in = in.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            if (streamEnded) { // a further gzip member
                inflateReset(&zs);
                streamEnded = false;
            }
            zs.next_out = reinterpret_cast<Bytef*>(data.data());
            zs.avail_out = static_cast<uInt>(data.size());
            int r = inflate(&zs, Z_NO_FLUSH);
            len = data.size() - zs.avail_out;
            if (r == Z_STREAM_END) {
                streamEnded = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                eof = true;
                bad = true;
                why = "the compressed data is damaged";
                return len > 0;
            }
        }
        return true;
    }

    // The next line of text, after line lineNo; false at the end.
    bool GetLine(const char** text, size_t* n, uint64_t* lineNo)
    {
        partial.clear();
        for (;;) {
            if (pos == len && !Fill()) {
                if (bad)
                    return false;
                if (!partial.empty() || !streamEnded)
                    cut = true;
                return false;
            }
            const char* start = data.data() + pos;
            const void* nl = std::memchr(start, '\n', len - pos);
            size_t k = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : len - pos;
            if (nl && partial.empty()) {
                pos += k + 1;
                *text = start;
                *n = k;
                return true;
            }
            partial.append(start, k);
            pos += k + (nl ? 1 : 0);
            if (partial.size() > kMaxLineBytes + 1) {
                bad = true;
                why = "line " + std::to_string(*lineNo + 1) + " is longer than " +
                      std::to_string(kMaxLineBytes) + " bytes";
                ++*lineNo;
                return false;
            }
            if (nl) {
                *text = partial.data();
                *n = partial.size();
                return true;
            }
        }
    }
};

FileReader::FileReader() : s_(std::make_unique<State>()) {}

FileReader::~FileReader()
{
    Close();
}

bool FileReader::Open(const char* path, std::string* why)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    Open(f);
    return true;
}

void FileReader::Open(FILE* f, bool own)
{
    Close();
    State& s = *s_;
    s = State{};
    dec_ = LineDecoder{};
    lineNo_ = 0;
    s.f = f;
    s.own = own;
    allRead_ = false;
    s.fileEnded = &allRead_;
    // gzip's two magic bytes, or text.
    size_t n = s.ReadIn();
    s.gz = n >= 2 && s.in[0] == 0x1f && s.in[1] == 0x8b;
    if (s.gz) {
        s.zs = z_stream{};
        inflateInit2(&s.zs, kGzipBits);
        s.zsOpen = true;
        s.zs.next_in = s.in.data();
        s.zs.avail_in = static_cast<uInt>(n);
        s.streamEnded = false;
    } else {
        std::memcpy(s.data.data(), s.in.data(), n);
        s.len = n;
        s.eof = n == 0;
    }
}

void FileReader::Close()
{
    State& s = *s_;
    if (s.zsOpen)
        inflateEnd(&s.zs);
    s.zsOpen = false;
    if (s.f && s.own)
        std::fclose(s.f);
    s.f = nullptr;
    allRead_ = true;
    dec_.DropRun(); // Next answers -1 from here, Current keeps the last call
}

int FileReader::NextLine()
{
    State& s = *s_;
    if (!s.f || s.bad)
        return -1;
    const char* text;
    size_t n;
    for (;;) {
        if (!s.GetLine(&text, &n, &lineNo_))
            return s.bad ? -1 : 0;
        lineNo_++;
        if (n && text[n - 1] == '\r')
            n--;
        if (s.emptyLine) {
            lineNo_ = s.emptyLine;
            s.bad = true;
            s.why = "line " + std::to_string(lineNo_) + " is empty";
            return -1;
        }
        if (n == 0) {
            s.emptyLine = lineNo_;
            continue;
        }
        std::string why;
        int r = dec_.Take(text, n, &why);
        if (r > 0)
            return 1;
        if (r < 0) {
            s.bad = true;
            s.why = "line " + std::to_string(lineNo_) + " is not a recording line: " + why;
            return -1;
        }
    }
}

bool FileReader::Cut() const
{
    return s_->cut;
}

const std::string& FileReader::Why() const
{
    return s_->why;
}

uint64_t FileReader::BytesRead() const
{
    return s_->bytesRead;
}

} // namespace sim::rec
