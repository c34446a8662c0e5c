#include <framework/util/stdext/demangle.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace stdext {

const char* demangle_name(const char* name)
{
    // One buffer per thread: a single shared one would let two threads overwrite each other's result.
    thread_local char buffer[1024];
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const char* source = (status == 0 && demangled) ? demangled : name;
    std::strncpy(buffer, source, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';
    std::free(demangled);
    return buffer;
}

}
