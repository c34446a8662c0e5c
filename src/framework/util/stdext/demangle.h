#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// The runtime demangler's readable form of a mangled type name. The result lives in a per-thread buffer that
// the next call on the same thread overwrites.
const char* demangle_name(const char* name);

// Readable name of T, as the Lua binding layer registers classes: "int", "UIWidget", "TPoint<int>".
template <typename T> std::string demangle_type()
{
    return demangle_name(typeid(T).name());
}

}
