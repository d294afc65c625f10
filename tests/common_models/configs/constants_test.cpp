/*
 * Checks the fixed shape of AppConstants::serverCode and the range and spread of the ports
 * returned by AppConstants::getRandomPort.
 */
#include <algorithm>
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "configs/constants.hpp"

using lumora::AppConstants;

TEST(AppConstants, ServerCodeIsTheProductWordAHyphenAnd32LettersOrDigits)
{
    const auto code = AppConstants::serverCode;
    // 39 is the 7-byte prefix with its hyphen plus 32 letters or digits.
    ASSERT_EQ(code.size(), 39u);
    EXPECT_EQ(code.substr(0, 7), "lumora-");
    const auto tail = code.substr(7);
    // Passing unsigned char to isalnum keeps negative char values away from it, since they are
    // undefined input.
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) << code;
}

TEST(AppConstants, RandomPortsStayWithin1024And65534AndVary)
{
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const int port = AppConstants::getRandomPort();
        ASSERT_GE(port, 1024);
        ASSERT_LE(port, 65534);
        seen.insert(port);
    }
    // 20000 uniform draws over 64511 values: far more than 10000 distinct ones.
    EXPECT_GT(seen.size(), 10000u);
}
