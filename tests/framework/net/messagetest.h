#pragma once

#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

// Runs the call, expecting it to throw the program's exception with exactly this text.
inline void expectThrowsText(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// The bytes of a message written out as numbers: bytes({0x01, 0xFF}).
inline std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for(int value : values)
        text += static_cast<char>(value);
    return text;
}
