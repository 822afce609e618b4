// The --card-out file on its own: a FIFO that gets its reader after the
// start receives what the card plays from then on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "card_out.h"
#include "dos_fixture.h"

namespace {

TEST(CardOutFile, AFifoWhoseReaderComesLateGetsWhatIsPlayedFromThen) {
    dos_test::TempTree tree;
    const std::string fifo = (tree.root() / "late.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    pc::CardOutFile out(fifo);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "zeb: --card-out " + fifo +
                        ": a FIFO without a reader; what the card plays is written once one opens it\n");
    EXPECT_TRUE(out.is_open());
    out.byte('a');  // nobody to hear it
    out.flush();
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    out.byte('b');  // the reader is found only at the end of the block
    out.flush();
    for (char c : std::string("cde")) out.byte(static_cast<std::uint8_t>(c));
    out.flush();
    char buf[16] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    close(fd);
}

}  // namespace
