#pragma once
// The one syntax every host accepts for a whole number, in options, in
// "prefs set KEY=VALUE" and in "--select L,T,R,B": decimal digits with an
// optional leading '-'. No spaces, no '+', no "0x"; leading zeros are plain
// decimal ("010" is ten).
//
// Plain function, any thread.

#include <string_view>

struct WholeNumber {
    enum State { Ok, Malformed, TooLarge, TooSmall };
    State state = Malformed;
    long long value = 0;  // when Ok

    bool ok() const { return state == Ok; }
};

WholeNumber ParseWholeNumber(std::string_view text);
