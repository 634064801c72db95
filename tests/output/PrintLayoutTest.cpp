/*
 * Checks two small functions that lay a printed page out: one takes a margin off the page on each
 * side, the other relates printer resolution to screen resolution. Both run as parameterized
 * tests, where a table of inputs with expected results feeds one test body through GetParam(). The
 * PrintTo overloads are found by GoogleTest through the case types and make a failing case show
 * its inputs.
 */
#include "PrintLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace output {
namespace {

struct RectCase {
    int width, height;
    PageRect expected;
};

void PrintTo(const RectCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

class PrintRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(PrintRectTest, ShrinksByOneTwentiethTruncated)
{
    const RectCase& c = GetParam();
    const PageRect r = printRect(c.width, c.height);
    EXPECT_EQ(r, c.expected) << "got (" << r.Left << "," << r.Top << ")-(" << r.Right << ","
                             << r.Bottom << ")";
    // The same margin on both sides of each direction.
    EXPECT_EQ(r.Left, c.width - r.Right);
    EXPECT_EQ(r.Top, c.height - r.Bottom);
}

// The margin is an integer division by 20, done per direction: 4760 / 20 = 238 and 6779 / 20 =
// 338, so the right edge is 4760 - 238 = 4522.
INSTANTIATE_TEST_SUITE_P(
    Pages, PrintRectTest,
    ::testing::Values(
        RectCase{4760, 6779, {238, 338, 4522, 6441}}, // A4 portrait at 600 dpi
        RectCase{6779, 4760, {338, 238, 6441, 4522}}, // the same page in landscape
        RectCase{4999, 4999, {249, 249, 4750, 4750}}, // odd size: 4501 drawn
        RectCase{19, 19, {0, 0, 19, 19}},             // under 20 pixels: no margin
        RectCase{20, 39, {1, 1, 19, 38}},             // first pixel of margin
        RectCase{0, 0, {0, 0, 0, 0}}));               // no printer installed

TEST(PrintRectTest, OddWidthKeepsRemainderInDrawnPart)
{
    const PageRect r = printRect(4999, 100);
    EXPECT_EQ(r.width(), 4501);
    EXPECT_EQ(r.height(), 90);
    // Right lies one past the last drawn pixel, 4750 = 249 + 4501. QRect is therefore compared by
    // position and size, because its own right() would give 4749.
    EXPECT_EQ(r.toQRect(), QRect(249, 5, 4501, 90));
}

struct ScaleCase {
    int dpiX, dpiY, screenDpi;
    double expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.dpiX << "x" << c.dpiY << " over " << c.screenDpi << " dpi";
}

class PrintScaleFactorTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PrintScaleFactorTest, LargerPrinterResolutionOverScreen)
{
    const ScaleCase& c = GetParam();
    EXPECT_DOUBLE_EQ(printScaleFactor(c.dpiX, c.dpiY, c.screenDpi), c.expected);
}

// The larger of the two printer resolutions counts, so 300x600 over 120 gives 600 / 120 = 5. A
// screen resolution of 0 gives 1 instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(Resolutions, PrintScaleFactorTest,
                         ::testing::Values(ScaleCase{600, 600, 96, 6.25},
                                           ScaleCase{1200, 600, 96, 12.5},
                                           ScaleCase{300, 600, 120, 5.0},
                                           ScaleCase{96, 96, 96, 1.0},
                                           ScaleCase{600, 600, 0, 1.0}));

} // namespace
} // namespace output
