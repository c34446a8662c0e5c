/*
 * Keeps the process-wide table that maps one-byte tags to type descriptions, with a mutex guarding
 * both registration and lookup.
 */
#include <framework/util/stdext/packed_any.h>

#include <framework/util/stdext/exception.h>

#include <array>
#include <mutex>
#include <string>

namespace stdext::detail {

namespace {

std::mutex typesMutex;
std::array<const std::type_info*, 256> types{};
std::size_t typeCount = 1; // tag 0 marks a held value

}

const std::type_info& inline_types::type(std::uint8_t tag)
{
    const std::lock_guard lock(typesMutex);
    return *types[tag];
}

std::uint8_t inline_types::add(const std::type_info& type)
{
    const std::lock_guard lock(typesMutex);
    // The count is also the next free tag, so it reaches 256 once tag 255 is taken.
    if(typeCount == types.size())
        throw exception("packed_any: more than 255 types stored inline");
    types[typeCount] = &type;
    return static_cast<std::uint8_t>(typeCount++);
}

}
