/*
 * Checks how the window title is put together from the fixed program name and a four-part version
 * number. The parameterised cases run versionText and windowCaption alone, while the last test
 * builds a real window and expects the same form of title without any database connection.
 */
#include "AppTestSupport.h"
#include "Version.h"

#include <gtest/gtest.h>
#include <ostream>

namespace app {
namespace {

const QString kTitle = QStringLiteral("Графики смещений отвесов (Тальмира)");

struct CaptionCase {
    FileVersion version;
    QString caption;
};
void PrintTo(const CaptionCase &c, std::ostream *os)
{
    *os << c.version[0] << '.' << c.version[1] << '.' << c.version[2] << '.' << c.version[3];
}

// The leading :: is required: inside app, plain testing means app::testing.
class CaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionTest, TitleThenVersionUnlessAllNumbersAreZero)
{
    EXPECT_EQ(windowCaption(versionText(GetParam().version)), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CaptionTest,
    ::testing::Values(CaptionCase{{2, 1, 0, 2}, kTitle + QStringLiteral(" - v2.1.0.2")},
                      CaptionCase{{0, 0, 0, 0}, kTitle},
                      // one number that is not zero shows all four
                      CaptionCase{{0, 0, 0, 1}, kTitle + QStringLiteral(" - v0.0.0.1")},
                      CaptionCase{{10, 0, 7, 65535}, kTitle + QStringLiteral(" - v10.0.7.65535")}));

TEST(WindowCaption, ShowsTheProgramVersionFromCreationOn)
{
    // No database is needed: creation connects nothing.
    testing::Viewer viewer(data::ConnectionSettings{});
    // The version is written out here and in the next check, so both change together with the
    // program's version.
    EXPECT_EQ(viewer.form.windowTitle(), kTitle + QStringLiteral(" - v2.1.0.2"));
    EXPECT_EQ(viewer.form.GetVersionString(), QStringLiteral("2.1.0.2"));
    EXPECT_EQ(viewer.dm.connectCount(), 0);
}

} // namespace
} // namespace app
