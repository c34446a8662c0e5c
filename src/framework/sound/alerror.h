#pragma once

#include <framework/util/stdext/format.h>

#include <AL/al.h>

#include <string>

// The library's text for an error code. Without a current context the library has no text, and the code stands
// in for it.
inline std::string alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? std::string(text) : stdext::format("error 0x%04x", error);
}
