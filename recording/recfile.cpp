// A recording file: the compact form compressed through zlib's deflate
// into whole gzip members, every form read, gzip-compressed (one or more
// members) or not.
//
// Decided:
//  - The reader takes a gzip stream that stops before its end as a
//    recording cut short, like a last line without its newline, unless
//    only (a part of) its 8-byte trailer is missing: then every line of it
//    is there, and it is whole. Damaged compressed data is a line that is
//    not a recording line. The inflater stops at each deflate block's end
//    (Z_BLOCK), where zlib says whether it was the stream's last block.
//  - An empty last line (as editors add) is accepted; an empty line with
//    anything after it is not.
//  - A followed file (Follow) is read by offset as it grows. At the end of
//    each gzip member the reader marks where it is (the offset, the line,
//    the calls handed out, the decoder's line before) and keeps the last
//    two marks and the bytes read since the older: the recorder's end
//    writes the file again from its last whole write, which is one of
//    them. Whenever the file holds nothing new the bytes kept are read
//    again; where they differ, or the file is shorter, the reading goes
//    back to the latest mark before the change and passes over the calls
//    handed out already. A writer that ends no member (a sync flush) is
//    never written again: its bytes are kept up to kWindowMax only.
#include "recording/recfile.h"

#include "platform/handover.h"
#include "platform/infile.h"
#include "platform/thread.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sim::rec {

namespace {

constexpr size_t kChunk = 256u << 10;
constexpr int kLevel = 6;
// gzip header and trailer around the deflate stream (zlib's 16 + 15).
constexpr int kGzipBits = 16 + 15;
// Bytes of a followed file kept to see whether it was written again.
constexpr size_t kWindowMax = 4u << 20;

} // namespace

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

void GzipMembers::Member(const char* text, size_t n, std::string* out)
{
    z_stream& zs = s_->zs;
    if (!s_->ok)
        return;
    deflateReset(&zs);
    const size_t at = out->size();
    const size_t bound = deflateBound(&zs, static_cast<uLong>(n));
    if (out->capacity() < at + bound)
        out->reserve(at + bound);
    out->resize(out->capacity());
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    zs.avail_in = static_cast<uInt>(n);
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
    bool lastBlock = false;  // its last deflate block is inflated: at most its trailer is to come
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

    bool* fileEnded = nullptr; // the reader's: the file's end was read (feof, asked once a read); null: not asked

    // A followed file (Follow), read by offset.
    struct Place {
        uint64_t offset = 0;   // of the file, after a gzip member's end
        uint64_t lineNo = 0;
        uint64_t calls = 0;    // calls taken up to there
        LineDecoder::Place dec;
    };
    bool follow = false;
    bool stopped = false;    // StopFollowing: the file is taken as it is
    bool begun = false;      // Begin is done
    bool dry = false;        // the last read found nothing more for now
    bool resume = false;     // partial holds the start of a line not yet whole
    bool atMember = false;   // GetLine stopped at a member's end, to mark it
    bool readFailed = false;
    std::string path;
    PlatInFile inFile = nullptr;
    uint64_t memberEnd = 0;  // the offset after the latest member's end
    uint64_t marked = 0;     // the member end marked last
    std::vector<Place> marks; // the last two, the older first
    std::string window;      // the bytes from windowFrom to bytesRead
    uint64_t windowFrom = 0;
    bool windowOff = false;  // more than kWindowMax since the older mark
    uint64_t calls = 0;      // calls taken (handed out, or passed over)
    uint64_t skip = 0;       // calls still to pass over
    std::unique_ptr<Ahead> ahead; // the thread that reads the file ahead, if any

    // Starts reading f: gzip's two magic bytes, or text.
    void Begin(FILE* file, bool* ended)
    {
        f = file;
        fileEnded = ended;
        size_t n = ReadIn();
        gz = n >= 2 && in[0] == 0x1f && in[1] == 0x8b;
        if (gz) {
            zs = z_stream{};
            inflateInit2(&zs, kGzipBits);
            zsOpen = true;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
            streamEnded = false;
        } else {
            std::memcpy(data.data(), in.data(), n);
            len = n;
            eof = n == 0;
        }
    }

    size_t ReadIn() { return Read(in.data(), in.size()); }
    size_t Read(void* to, size_t size)
    {
        if (follow)
            return ReadAt(to, size);
        size_t n = std::fread(to, 1, size, f);
        bytesRead += n;
        if (n < size && fileEnded)
            *fileEnded = std::feof(f) != 0;
        return n;
    }

    size_t ReadAt(void* to, size_t size)
    {
        const int64_t got = PlatInFileReadAt(inFile, bytesRead, to, size);
        const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
        readFailed = got < 0;
        bytesRead += n;
        if (!windowOff && window.size() + n <= kWindowMax)
            window.append(static_cast<const char*>(to), n);
        else
            windowOff = true;
        return n;
    }
    bool Failed() const { return follow ? readFailed : std::ferror(f) != 0; }
    // No byte more: the end, or for a followed file nothing more for now.
    bool Dry()
    {
        if (follow && !stopped && !readFailed)
            return dry = true;
        eof = true;
        return false;
    }

    // The next bytes of the text into data; false at the end (or on an
    // error, with bad set, or nothing more for now, with dry set). Of a
    // followed file it stops at each member's end.
    bool Fill()
    {
        pos = 0;
        len = 0;
        dry = false;
        if (eof)
            return false;
        if (!gz) {
            len = Read(data.data(), data.size());
            if (len == 0 && !Dry()) {
                if (Failed()) {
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
                    if (Dry())
                        return false;
                    if (Failed()) {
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
                lastBlock = false;
            }
            zs.next_out = reinterpret_cast<Bytef*>(data.data());
            zs.avail_out = static_cast<uInt>(data.size());
            int r = inflate(&zs, Z_BLOCK);
            len = data.size() - zs.avail_out;
            // Stopped at a block's end (128) after the last block (64).
            constexpr int kAtBlockEnd = 128;
            constexpr int kInLastBlock = 64;
            if ((zs.data_type & kAtBlockEnd) && (zs.data_type & kInLastBlock))
                lastBlock = true;
            if (r == Z_STREAM_END) {
                streamEnded = true;
                memberEnd = bytesRead - zs.avail_in;
                if (follow)
                    return true;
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
        if (!resume)
            partial.clear();
        resume = false;
        for (;;) {
            if (pos == len && follow && gz && streamEnded && partial.empty() && memberEnd > marked) {
                marked = memberEnd;
                atMember = true;
                return false;
            }
            if (pos == len && !Fill()) {
                if (bad)
                    return false;
                if (dry) {
                    resume = true;
                    return false;
                }
                if (!partial.empty() || (!streamEnded && !lastBlock))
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
            // The longest line counts its bytes before its LF or CR LF.
            const size_t end = nl && partial.back() == '\r' ? 1 : 0;
            if (partial.size() - end > kMaxLineBytes + (nl ? 0 : 1)) {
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

namespace {

// A part of the file read ahead: whole lines, each with its newline.
constexpr size_t kPartBytes = 256u << 10;
constexpr size_t kParts = 4;

struct Part {
    std::string text;
    size_t pos = 0;         // of the text the caller has read
    uint64_t bytesRead = 0; // of the file, when the part was handed on
    // The last part: how the file ended.
    bool last = false;
    bool bad = false;
    bool cut = false;
    std::string why;
    uint64_t endLine = 0;   // the lines the file held (and the too long one)
    uint64_t badLine = 0;   // the file's line read as the read failed, if it did
};

// The newlines among n bytes, eight at a time.
uint64_t CountNewlines(const char* p, size_t n)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t x = w ^ 0x0A0A0A0A0A0A0A0Aull;                     // a newline's byte is 0
        const uint64_t ones = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7; // 1 in a newline's byte
        count += (ones * 0x0101010101010101ull) >> 56;
    }
    for (; i < n; i++)
        count += p[i] == '\n';
    return count;
}

} // namespace

// The thread that reads a file ahead: it reads and inflates the file and
// hands its text on in parts of whole lines, through kParts slots in turn,
// while the caller parses the part before.
struct FileReader::Ahead {
    State in;               // the feeder's reading of the file
    Part parts[kParts];
    PlatHandover handover{kParts};
    PlatThread feeder = nullptr;
    FILE* file = nullptr;   // the feeder begins reading it
    Part* current = nullptr; // the part the caller reads
    uint64_t bytesSeen = 0;

    static void FeedMain(void* arg) { static_cast<Ahead*>(arg)->Feed(); }

    // The slot for the next part, emptied; null once stopped.
    Part* FreePart()
    {
        const int64_t at = handover.Free();
        if (at < 0)
            return nullptr;
        Part* p = &parts[at];
        p->text.clear();
        p->badLine = 0;
        return p;
    }

    void HandOn(Part* p)
    {
        p->bytesRead = in.bytesRead;
        handover.Fed();
    }

    void Feed()
    {
        in.Begin(file, nullptr);
        uint64_t lineNo = 0;
        Part* p = FreePart();
        if (!p)
            return;
        const char* text;
        size_t n;
        for (;;) {
            // A part ends once it holds enough, but not after a failed read:
            // the lines read until the end come in the last part.
            if (p->text.size() >= kPartBytes && !p->badLine) {
                HandOn(p);
                if (!(p = FreePart()))
                    return;
            }
            // The whole lines of what is inflated go in at once (the
            // first line, the header, alone).
            if (lineNo > 0 && !p->badLine && in.partial.empty() && in.pos < in.len) {
                const char* from = in.data.data() + in.pos;
                size_t k = std::min(in.len - in.pos, kPartBytes - p->text.size());
                while (k > 0 && from[k - 1] != '\n')
                    k--;
                if (k > 0) {
                    lineNo += CountNewlines(from, k);
                    p->text.append(from, k);
                    in.pos += k;
                    continue;
                }
            }
            if (!in.GetLine(&text, &n, &lineNo)) {
                p->last = true;
                p->bad = in.bad;
                p->cut = in.cut;
                p->why = in.why;
                p->endLine = lineNo;
                HandOn(p);
                return;
            }
            lineNo++;
            // The read failed while this line was read: the lines already
            // read still come, then the failure (as NextLine takes them).
            if (in.bad && !p->badLine)
                p->badLine = lineNo;
            p->text.append(text, n);
            p->text += '\n';
        }
    }

    // The next part in order; null once stopped.
    Part* TakePart()
    {
        const int64_t at = handover.Next();
        return at < 0 ? nullptr : &parts[at];
    }

    void Done()
    {
        current = nullptr;
        handover.Done();
    }

    // Starts the feeder reading f; false when it cannot be made (then
    // nothing was read).
    bool Start(FILE* f)
    {
        if (!handover.Open())
            return false;
        file = f;
        feeder = PlatThreadCreate(FeedMain, this);
        return feeder != nullptr;
    }

    Ahead() = default;
    ~Ahead()
    {
        handover.Stop();
        PlatThreadJoin(feeder);
        if (in.zsOpen)
            inflateEnd(&in.zs);
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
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

// Closed, and everything of the last file forgotten.
FileReader::State& FileReader::Anew()
{
    Close();
    State& s = *s_;
    s = State{};
    dec_ = LineDecoder{};
    lineNo_ = 0;
    allRead_ = false;
    return s;
}

void FileReader::Open(FILE* f, bool own)
{
    State& s = Anew();
    s.f = f;
    s.own = own;
    if (readAhead_) {
        s.ahead = std::make_unique<Ahead>();
        if (s.ahead->Start(f))
            return;
        s.ahead.reset(); // no thread: everything on this one
    }
    s.Begin(f, &allRead_);
}

void FileReader::Follow(const char* path)
{
    State& s = Anew();
    s.follow = true;
    s.path = path;
}

void FileReader::StopFollowing()
{
    s_->stopped = true;
}

bool FileReader::Following() const
{
    return s_->follow && !s_->stopped;
}

int FileReader::FollowBegin()
{
    State& s = *s_;
    if (!s.inFile) {
        std::string why;
        const int32_t rc = PlatInFileOpen(s.path.c_str(), &s.inFile, &why);
        if (rc == kPlatInMissing && !s.stopped)
            return kNotYet;
        if (rc != kPlatInOpened) {
            s.bad = true;
            s.why = "cannot read the file: " + (rc == kPlatInMissing ? std::string(std::strerror(ENOENT)) : why);
            return -1;
        }
    }
    // The first two bytes tell gzip from text.
    if (PlatInFileSize(s.inFile) < 2 && !s.stopped)
        return kNotYet;
    s.Begin(nullptr, nullptr);
    s.begun = true;
    s.marks.assign(1, State::Place{0, 0, 0, dec_.Here()});
    return 1;
}

void FileReader::Mark()
{
    State& s = *s_;
    if (s.marks.size() == 2)
        s.marks.erase(s.marks.begin());
    s.marks.push_back(State::Place{s.memberEnd, lineNo_, s.calls, dec_.Here()});
    // The bytes kept begin at the older mark; past too many, at this one,
    // with the bytes read after it and not yet inflated.
    const uint64_t from = s.marks.front().offset;
    if (s.windowOff) {
        s.marks.erase(s.marks.begin(), s.marks.end() - 1);
        s.window.assign(reinterpret_cast<const char*>(s.zs.next_in), s.zs.avail_in);
        s.windowFrom = s.memberEnd;
        s.windowOff = false;
    } else if (from > s.windowFrom) {
        s.window.erase(0, static_cast<size_t>(from - s.windowFrom));
        s.windowFrom = from;
    }
}

bool FileReader::Rewound()
{
    State& s = *s_;
    if (!s.follow || !s.inFile || !s.begun || s.stopped)
        return false;
    const int64_t size = PlatInFileSize(s.inFile);
    if (size < 0)
        return false;
    // The first byte where the file is not what was read.
    uint64_t at = std::min<uint64_t>(s.bytesRead, static_cast<uint64_t>(size));
    if (!s.windowOff) {
        char buf[4096];
        for (uint64_t o = s.windowFrom; o < at;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, at - o));
            const int64_t got = PlatInFileReadAt(s.inFile, o, buf, want);
            if (got <= 0)
                return false;
            const char* kept = s.window.data() + (o - s.windowFrom);
            const size_t n = static_cast<size_t>(got);
            const char* diff = std::mismatch(buf, buf + n, kept).first;
            if (diff != buf + n) {
                at = o + static_cast<uint64_t>(diff - buf);
                break;
            }
            o += n;
        }
    }
    if (at == s.bytesRead)
        return false;
    size_t m = s.marks.size();
    while (m > 0 && s.marks[m - 1].offset > at)
        m--;
    if (m == 0 || (s.windowOff && m < s.marks.size())) {
        s.bad = true;
        s.why = "the file was written again before what was read (at byte " + std::to_string(at) + ")";
        return false;
    }
    // Back to the mark: the calls handed out since are passed over.
    const State::Place back = s.marks[m - 1];
    s.marks.resize(m);
    s.skip += s.calls - dec_.Waiting() - back.calls;
    s.calls = back.calls;
    s.window.resize(static_cast<size_t>(back.offset - s.windowFrom));
    s.bytesRead = back.offset;
    s.memberEnd = s.marked = back.offset;
    s.pos = s.len = 0;
    s.partial.clear();
    s.resume = s.atMember = s.dry = s.eof = s.bad = s.cut = s.lastBlock = false;
    s.why.clear();
    s.emptyLine = 0;
    dec_.GoOn(back.dec);
    lineNo_ = back.lineNo;
    if (back.offset == 0) { // from the start: its form told again
        if (s.zsOpen)
            inflateEnd(&s.zs);
        s.zsOpen = false;
        s.begun = false;
        s.window.clear();
        return true;
    }
    s.zs.avail_in = 0;
    s.streamEnded = true;
    return true;
}

bool FileReader::Fresh()
{
    State& s = *s_;
    s.calls += 1 + dec_.Waiting();
    if (s.skip == 0)
        return true;
    s.skip--;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(s.skip, dec_.Waiting()));
    if (k) {
        dec_.Pass(k);
        s.skip -= k;
    }
    return s.skip == 0 && dec_.More();
}

void FileReader::Close()
{
    State& s = *s_;
    s.ahead.reset();
    PlatInFileClose(s.inFile);
    s.inFile = nullptr;
    if (s.zsOpen)
        inflateEnd(&s.zs);
    s.zsOpen = false;
    if (s.f && s.own)
        std::fclose(s.f);
    s.f = nullptr;
    allRead_ = true;
    dec_.Drop(); // Next answers -1 from here, Current keeps the last call
}

int FileReader::TakeLine(const char* text, size_t n)
{
    State& s = *s_;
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
        return 0;
    }
    std::string why;
    const int r = dec_.Take(text, n, &why);
    if (r < 0) {
        s.bad = true;
        s.why = "line " + std::to_string(lineNo_) + " is not a recording line: " + why;
    }
    return r;
}

int FileReader::NextLine()
{
    State& s = *s_;
    if ((!s.f && !s.follow) || s.bad)
        return -1;
    if (s.ahead)
        return NextAhead();
    if (s.follow && !s.begun) {
        if (const int r = FollowBegin(); r != 1)
            return r;
    }
    const char* text;
    size_t n;
    for (;;) {
        if (!s.GetLine(&text, &n, &lineNo_)) {
            if (s.atMember) {
                s.atMember = false;
                Mark();
                continue;
            }
            // Nothing more for now, or wrong: unless the file was written
            // again where it was read.
            if ((s.dry || s.bad) && Rewound())
                return NextLine();
            if (s.bad)
                return -1;
            return s.dry ? kNotYet : 0;
        }
        const int r = TakeLine(text, n);
        if (r < 0 && Rewound())
            return NextLine();
        if (r > 0 && s.follow && !Fresh())
            continue;
        if (r != 0)
            return r;
    }
}

int FileReader::NextAhead()
{
    State& s = *s_;
    Ahead& a = *s.ahead;
    for (;;) {
        Part* p = a.current;
        if (!p) {
            if (!(p = a.TakePart()))
                return -1;
            a.current = p;
            a.bytesSeen = p->bytesRead;
            p->pos = 0;
            if (p->last)
                allRead_ = true;
        }
        const size_t size = p->text.size();
        while (p->pos < size) {
            const char* text = p->text.data() + p->pos;
            const char* nl = static_cast<const char*>(std::memchr(text, '\n', size - p->pos));
            const size_t n = static_cast<size_t>(nl - text);
            p->pos += n + 1;
            const int r = TakeLine(text, n);
            if (r > 0 && p->badLine && lineNo_ >= p->badLine && !s.bad) {
                s.bad = true; // the next call fails, as when read alone
                s.why = p->why;
            }
            if (r != 0)
                return r;
        }
        if (p->last) {
            lineNo_ = p->endLine;
            s.cut = p->cut;
            if (p->bad) {
                s.bad = true;
                s.why = p->why;
                return -1;
            }
            return 0;
        }
        a.Done();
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
    return s_->ahead ? s_->ahead->bytesSeen : s_->bytesRead;
}

} // namespace sim::rec
