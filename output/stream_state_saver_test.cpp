/*
 * Changes a stream's state inside a scope that holds a saver, then checks each changed setting
 * after the scope ends.
 */
#include "output/stream_state_saver.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(StreamStateSaver, PutsTheStreamBack) {
  std::ostringstream stream;
  std::ostringstream other;
  // Set beforehand to show that the earlier error bits come back, rather than all bits being
  // cleared.
  stream.setstate(std::ios::eofbit);
  stream.precision(3);
  stream.fill('*');
  {
    StreamStateSaver saver(stream);
    stream.width(9);
    stream.precision(12);
    stream.fill('#');
    stream.setf(std::ios::hex, std::ios::basefield);
    stream.tie(&other);
    stream.setstate(std::ios::badbit);
  }
  EXPECT_EQ(std::ios::eofbit, stream.rdstate());
  EXPECT_EQ(0, stream.width());
  EXPECT_EQ(3, stream.precision());
  EXPECT_EQ('*', stream.fill());
  EXPECT_EQ(std::ios::dec, stream.flags() & std::ios::basefield);
  EXPECT_EQ(nullptr, stream.tie());
}

}  // namespace
