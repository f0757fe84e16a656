// The test programs' precompiled header: the libraries' one and the test
// framework's headers, which every test file includes.
#pragma once

#include "precompiled.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
