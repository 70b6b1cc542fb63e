#pragma once

// Part of the API <gtest/gtest.h> declares; included for programs that name
// this header.

#include <gtest/gtest.h>
