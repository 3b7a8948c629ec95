#include "util/pass_keys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "console/console.h"
#include "console/headless_backend.h"

namespace util {
namespace {

// Records passed until Stop() says so; 0 when the pass ran through.
uint32_t PassOf(PassKeys& keys, uint32_t records) {
  for (uint32_t r = 1; r <= records; ++r) {
    if (keys.Stop()) return r;
  }
  return 0;
}

// A hang-up or SIGTERM stops a pass at its next look at the keyboard, as Esc
// does.
TEST(PassKeysTest, EscOrAnEndRequestStopsThePass) {
  auto owned = std::make_unique<console::HeadlessBackend>();
  console::HeadlessBackend* term = owned.get();
  console::Console con(std::move(owned));
  PassKeys keys(con);
  EXPECT_EQ(PassOf(keys, 10 * PassKeys::kStride), 0u);
  ASSERT_TRUE(term->AppendScript("x{Esc}"));
  EXPECT_EQ(PassOf(keys, 1000), PassKeys::kStride);
  term->RequestEnd(SIGTERM);
  EXPECT_EQ(PassOf(keys, 1000), PassKeys::kStride);
}

}  // namespace
}  // namespace util
