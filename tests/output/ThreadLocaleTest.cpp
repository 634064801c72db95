#include "ThreadLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// What the workbook library's snprintf makes of 2.5 on the calling thread.
std::string printed()
{
    char text[32];
    std::snprintf(text, sizeof text, "%.16G", 2.5);
    return text;
}

// The process switched to a decimal-comma locale for the test's life.
class DecimalCommaProcess {
public:
    DecimalCommaProcess()
    {
        const char* now = std::setlocale(LC_NUMERIC, nullptr);
        before_ = now ? now : "C";
        for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "Russian_Russia.1251", "ru-RU"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                ok_ = true;
                break;
            }
        }
    }
    ~DecimalCommaProcess() { std::setlocale(LC_NUMERIC, before_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

} // namespace

// The workbook's numbers are printed under the C locale on the writing
// thread only (where the C run-time keeps a locale per thread), and the
// locale comes back afterwards.
TEST(CNumericLocaleTest, PointOnTheWritingThreadOnlyAndTheLocaleComesBack)
{
    DecimalCommaProcess russian;
    ASSERT_TRUE(russian.ok()) << "no Russian locale on this system";
    ASSERT_EQ(printed(), "2,5");
    {
        output::CNumericLocale c;
        EXPECT_EQ(printed(), "2.5");
        if (output::CNumericLocale::perThread()) {
            std::string other;
            std::thread([&] { other = printed(); }).join();
            EXPECT_EQ(other, "2,5") << "another thread's locale was changed";
        }
    }
    EXPECT_EQ(printed(), "2,5");
}
