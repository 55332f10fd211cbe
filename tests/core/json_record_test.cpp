#include "core/json_record.hpp"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { SUCCEED(); }
