// The end of the program: exit and the assertion report.
#include "core_fixture.h"

namespace {

TEST(CoreExit, ExitUnwindsWithItsStatus) {
    for (int status : {0, 1, 2, 255}) {
        try {
            zeb::exit(status);
            FAIL() << "exit returned";
        } catch (const pc::ProgramExit& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

TEST(CoreExit, AssertionReportsExpressionModuleAndLineWithStatusThree) {
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        zeb::assert_fail("int_result != -1", "ZEB.C", 123);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Assertion failed: int_result != -1, file ZEB.C, line 123\n");
    EXPECT_EQ(status, 3);

    // The macro names the module by its file name, without the directory.
    int int_result = -1;
    testing::internal::CaptureStderr();
    const int line = __LINE__ + 2;
    try {
        zeb_assert(int_result != -1);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed: int_result != -1, file core_exit_test.cpp, line " + std::to_string(line) + "\n");
    int_result = 0;
    zeb_assert(int_result != -1);  // holds: nothing happens
}

}  // namespace
