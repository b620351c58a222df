// Headers precompiled for the test programs (see kip_test): GoogleTest,
// GoogleMock and the standard headers nearly every test includes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
