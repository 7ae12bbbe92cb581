#include <gtest/gtest.h>
#include "model/model.h"
TEST(X, Y) {}
