/*
 * Checks the Z85 encoder and the invoke keys written in its alphabet.
 */
#include <gtest/gtest.h>

#include "core/invoke_key.hpp"
#include "core/z85.hpp"

namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  // Four bytes become five characters, so these 8 bytes give 10.
  EXPECT_EQ(mv::z85_encode(bytes), "HelloWorld");
}

TEST(Z85, RefusesLengthsNotMultipleOfFour) {
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(mv::z85_encode(bytes).has_value());
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  auto a = mv::generate_invoke_key();
  auto b = mv::generate_invoke_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 20u);
  // Two keys from the same process must differ, so a fixed key would fail here.
  EXPECT_NE(*a, *b);
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  EXPECT_EQ(a->find_first_not_of(alphabet), std::string::npos);
}

}  // namespace
