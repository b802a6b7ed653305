#include "product/FloatText.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace {

struct StreamRead {
    bool read;
    float value;
};

// What operator>> of an istringstream in the classic locale makes of text:
// the way the gains of the look-up tables have always been read.
StreamRead ReadWithStream(const std::string &text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    float value = 0.0f;
    const bool read = static_cast<bool>(stream >> value);
    return {read, value};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares one text with the stream; a text without a number must leave the
// value as it was.
void ExpectAsStream(const std::string &text) {
    const StreamRead expected = ReadWithStream(text);
    const float untouched = -7.25f;
    float value = untouched;
    ASSERT_EQ(ReadFloatLikeStream(text, &value), expected.read)
        << "\"" << text << "\"";
    EXPECT_TRUE(SameBits(value, expected.read ? expected.value : untouched))
        << "\"" << text << "\": " << value;
}

TEST(ReadFloatLikeStream, reads_only_its_own_text_however_long) {
    // Longer than the short copy a conversion works on, in range and beyond.
    for (const char *text : {"1234567890123456789012345678901234567890.5",
                             "0.00000000000000000000000000000000000000000001"})
        ExpectAsStream(text);
    // A view into a longer text: nothing past its end is read.
    const std::string text = "12e5 34";
    float value = 0.0f;
    ASSERT_TRUE(
        ReadFloatLikeStream(std::string_view(text).substr(0, 2), &value));
    EXPECT_EQ(value, 12.0f);
    EXPECT_FALSE(
        ReadFloatLikeStream(std::string_view(text).substr(0, 3), &value));
}

TEST(ReadFloatLikeStream, agrees_with_stream_input_on_random_texts) {
    // Short texts of the characters a number is made of and a few others,
    // which meet the corners of the rules far more often than real gains.
    const char alphabet[] = "0123456789.eE+- \txain";
    std::mt19937 random(20261206);
    std::uniform_int_distribution<std::size_t> length(0, 9);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    for (int i = 0; i < 100000; ++i) {
        std::string text(length(random), ' ');
        for (char &c : text)
            c = alphabet[pick(random)];
        ExpectAsStream(text);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
