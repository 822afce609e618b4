// The VOC writer of Save, on a stream that records every write it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zeb/save_command.h"
#include "zeb/zeb.h"
#include "voc_fixture.h"

namespace {

// An unbuffered stream: each fwrite reaches the sink as one write.  It can
// be told to fail once a number of bytes has been taken (a full disk).
struct Sink {
    std::string bytes;
    std::vector<std::size_t> writes;
    std::size_t capacity = SIZE_MAX;
};

ssize_t sink_write(void* cookie, const char* buf, std::size_t size) {
    auto* sink = static_cast<Sink*>(cookie);
    if (sink->bytes.size() + size > sink->capacity) return -1;
    sink->bytes.append(buf, size);
    sink->writes.push_back(size);
    return static_cast<ssize_t>(size);
}

std::FILE* open_sink(Sink& sink) {
    cookie_io_functions_t io{};
    io.write = sink_write;
    std::FILE* fp = fopencookie(&sink, "wb", io);
    EXPECT_NE(fp, nullptr);
    std::setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
}

std::string expected_file(const std::vector<std::uint8_t>& samples, std::uint8_t code) {
    return voc_fixture::saved_voc(samples, code);
}

struct WriterCase {
    std::size_t samples;
    std::vector<std::size_t> pieces;  // the sample writes, in order
};

class Writer : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writer, WritesTheLayoutWithSamplesInPiecesOf32767) {
    const WriterCase& c = GetParam();
    std::vector<std::uint8_t> samples(c.samples);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    Sink sink;
    std::FILE* fp = open_sink(sink);
    EXPECT_EQ(zeb::save_write_voc(fp, samples.data(), static_cast<std::uint32_t>(samples.size()), 156), 0);
    std::fclose(fp);

    EXPECT_EQ(sink.bytes.size(), c.samples + 33);
    EXPECT_EQ(sink.bytes, expected_file(samples, 156));
    // The header and block head come first, the terminator last: what lies
    // between is the samples, one write per piece.
    std::vector<std::size_t> pieces;
    std::size_t offset = 0;
    for (std::size_t w : sink.writes) {
        if (offset >= 32 && offset < 32 + c.samples) pieces.push_back(w);
        offset += w;
    }
    EXPECT_EQ(pieces, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(Table, Writer,
                         ::testing::Values(WriterCase{70000, {32767, 32767, 4466}}, WriterCase{32767, {32767}},
                                           WriterCase{32768, {32767, 1}}, WriterCase{1, {1}}, WriterCase{0, {}}));

// Whichever write fails (the disk full after so many bytes: in the header's
// text, its zero, its tail, the block's type, length, code or pack byte, the
// samples or the terminator), the writer says so.
TEST(Writer, ReportsTheFirstFailingWrite) {
    std::vector<std::uint8_t> samples(70000, 0x80);
    for (std::size_t capacity :
         {std::size_t{0}, std::size_t{10}, std::size_t{21}, std::size_t{23}, std::size_t{26}, std::size_t{28},
          std::size_t{30}, std::size_t{31}, std::size_t{40000}, std::size_t{70032}}) {
        Sink sink;
        sink.capacity = capacity;
        std::FILE* fp = open_sink(sink);
        EXPECT_EQ(zeb::save_write_voc(fp, samples.data(), 70000, 131), -1) << capacity;
        std::fclose(fp);
    }
}

}  // namespace
