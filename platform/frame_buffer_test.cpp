// Tests of shared-memory frames: geometry, sharing by descriptor, refusal of
// memory that could change size or is too small, and reuse by the pool.
#include "platform/frame_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

bool isOpen(int fd) {
  // errno is read only after fcntl has failed. Only EBADF means closed; any other error still
  // counts as open.
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(FrameBufferTest, ANewFrameIsZeroedBgraOfTheDefaultSize) {
  auto frame = FrameBuffer::create();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 1280);
  EXPECT_EQ(frame->height(), 720);
  EXPECT_EQ(frame->bytesPerRow(), 1280 * 4);
  EXPECT_EQ(frame->byteCount(), size_t(1280) * 720 * 4);
  EXPECT_EQ(frame->data()[0], 0);
  // The last byte, at index 3686399, shows that the mapping covers the whole frame.
  EXPECT_EQ(frame->data()[frame->byteCount() - 1], 0);
  EXPECT_EQ(FrameBuffer::create(0, 10), nullptr);
  EXPECT_EQ(FrameBuffer::create(-4, 10), nullptr);
  // 100000 rows of 400000 bytes are 40,000,000,000 bytes, over the limit of 1,073,741,824.
  EXPECT_EQ(FrameBuffer::create(100000, 100000), nullptr);
}

TEST(FrameBufferTest, AnAdoptedDescriptorSharesTheSameMemory) {
  auto frame = FrameBuffer::create(64, 32);
  ASSERT_TRUE(frame);
  // adopt takes ownership, so it gets a duplicate; given the frame's own descriptor, both objects
  // would close the same number.
  auto other = FrameBuffer::adopt(::dup(frame->fileDescriptor()), 64, 32, 256);
  ASSERT_TRUE(other);
  other->data()[100] = 0xab;
  frame->data()[200] = 0xcd;
  EXPECT_EQ(frame->data()[100], 0xab);
  EXPECT_EQ(other->data()[200], 0xcd);
  // The number is saved first, because the frame that knows it is gone after the reset.
  int fd = other->fileDescriptor();
  other.reset();
  EXPECT_FALSE(isOpen(fd));
  EXPECT_TRUE(isOpen(frame->fileDescriptor()));
}

struct AdoptCase {
  const char* what;
  bool sealed;
  off_t size;
  int width, height, bytesPerRow;
};

class FrameBufferAdoptTest : public ::testing::TestWithParam<AdoptCase> {};

TEST_P(FrameBufferAdoptTest, UnsafeMemoryIsRefusedAndItsDescriptorClosed) {
  const auto& c = GetParam();
  int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, c.size), 0);
  // Sealing follows ftruncate, so the file already has the size of the case.
  if (c.sealed) {
    ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  }
  EXPECT_EQ(FrameBuffer::adopt(fd, c.width, c.height, c.bytesPerRow), nullptr) << c.what;
  EXPECT_FALSE(isOpen(fd)) << c.what;
}

// A 16 x 16 picture in 64-byte rows needs 1024 bytes, so 4096 is ample and 1023 is one short. Rows
// of 60 bytes are below the 16 * 4 needed. 65536 rows of 262144 bytes make 16 GiB, over the 1 GiB
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBufferAdoptTest,
    ::testing::Values(AdoptCase{"not sealed against shrinking", false, 4096, 16, 16, 64},
                      AdoptCase{"smaller than the rows", true, 1023, 16, 16, 64},
                      AdoptCase{"rows narrower than the width", true, 4096, 16, 16, 60},
                      AdoptCase{"no width", true, 4096, 0, 16, 64},
                      AdoptCase{"negative height", true, 4096, 16, -1, 64},
                      AdoptCase{"beyond the size limit", true, 4096, 65536, 65536, 262144}));

TEST(FrameBufferTest, ANonMemoryDescriptorIsRefused) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The geometry is valid, one pixel in a 4-byte row, so the refusal is due to the kind of
  // descriptor.
  EXPECT_EQ(FrameBuffer::adopt(fds[0], 1, 1, 4), nullptr);
  EXPECT_FALSE(isOpen(fds[0]));
  ::close(fds[1]);
  // A negative descriptor is turned away before anything is closed.
  EXPECT_EQ(FrameBuffer::adopt(-1, 1, 1, 4), nullptr);
}

TEST(FramePoolTest, ReusesOnlyFramesNobodyHoldsAndStopsAtItsMaximum) {
  FramePool pool(32, 16, 2);
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Each frame is held by the pool and by a local pointer, so neither has the use count of 1 that
  // reuse requires.
  EXPECT_EQ(pool.acquire(), nullptr);
  EXPECT_EQ(pool.frameCount(), 2u);
  // A raw pointer does not count as a holder, so it can remember the frame without blocking its
  // reuse.
  auto* firstAddress = first.get();
  first.reset();
  auto again = pool.acquire();
  EXPECT_EQ(again.get(), firstAddress);
  EXPECT_EQ(again->width(), 32);
  EXPECT_EQ(pool.frameCount(), 2u);
}

}  // namespace
}  // namespace mervanto
