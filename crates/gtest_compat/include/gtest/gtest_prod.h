#pragma once

// Lets the test SUITE.NAME reach the private members of the class that
// names it.
#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
