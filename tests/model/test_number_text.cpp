#include "NumberText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace model;

namespace {
const QString M = QString(model::kMinusSign);
} // namespace

TEST(DisplayNumber, FixedDecimalsTheMinusSignAndExponentFormWhenHuge)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int decimals;
        bool plus;
        QString text;
    } cases[] = {
        {-2.3, 1, false, M + "2.3"},
        {0.39672, 5, false, "0.39672"},
        {0.5, 2, true, "+0.50"},
        {-0.000001, 5, false, "0.00000"}, // rounds to zero: no sign
        {-0.000001, 5, true, "0.00000"},
        {999999999.5, 1, false, "999999999.5"}, // just below the limit: fixed
        {1e9, 5, false, "1.00000e+09"},
        {-1e9, 1, false, M + "1.0e+09"},
        {kMax, 5, false, "1.79769e+308"},
        {-kMax, 5, false, M + "1.79769e+308"},
        {-kMax, 1, false, M + "1.8e+308"},
        {kMax, 0, true, "+1.8e+308"}, // the mantissa keeps one decimal
        {kInf, 5, false, "∞"},
        {-kInf, 5, false, M + "∞"},
        {kInf, 5, true, "+∞"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " decimals " << c.decimals);
        EXPECT_EQ(model::displayNumber(c.value, c.decimals, c.plus), c.text);
        EXPECT_LE(model::displayNumber(c.value, c.decimals, c.plus).size(), 24);
    }
}

TEST(DisplayInteger, TheMinusSignOfTheOnScreenTexts)
{
    EXPECT_EQ(model::displayInteger(-3), M + "3");
    EXPECT_EQ(model::displayInteger(0, true), "0");
    EXPECT_EQ(model::displayInteger(12, true), "+12");
    EXPECT_EQ(model::displayInteger(-2147483648LL), M + "2147483648");
}
