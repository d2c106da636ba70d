#include "Rozurad2/Rozurad2.h"
#include <gtest/gtest.h>
using namespace Rozurad2;
TEST(MatrixSizeTest, EmptyAndShape) {
    int32_t r, c;
    MatrixSize(RCOMat{}, r, c);
    EXPECT_EQ(MatError, meEmpty);
}
