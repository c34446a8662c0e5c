/*
 * Converts IPv4 addresses between text and network-order integers, and lists the addresses of a
 * subnet. The conversions copy bytes unchanged, while the listing computes in host order and
 * converts each result back.
 */
#include <framework/util/stdext/net.h>

#include <boost/asio/ip/address_v4.hpp>

#include <arpa/inet.h>

#include <cstring>
#include <iostream>

namespace stdext {

namespace {

constexpr uint64_t maxListedHostNumbers = 65536;

}

std::string ip_to_string(uint32_t address)
{
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &address, bytes.size());
    return boost::asio::ip::address_v4(bytes).to_string();
}

uint32_t string_to_ip(const std::string& text)
{
    const auto bytes = boost::asio::ip::make_address_v4(text).to_bytes();
    uint32_t address;
    std::memcpy(&address, bytes.data(), sizeof(address));
    return address;
}

std::vector<uint32_t> listSubnetAddresses(uint32_t network, uint8_t prefix)
{
    // Handled apart because shifting a 32-bit value by 32 is undefined.
    if(prefix >= 32)
        return {network};

    const uint32_t hostMask = 0xFFFFFFFFu >> prefix;
    // Widened to 64 bits since prefix 0 gives 4294967296, which would wrap to 0 and slip past the
    // limit.
    const uint64_t hostNumbers = uint64_t(hostMask) + 1;
    if(hostNumbers > maxListedHostNumbers) {
        std::cerr << "WARNING: listSubnetAddresses: prefix /" << int(prefix) << " would list " << hostNumbers
                  << " addresses; refusing more than " << maxListedHostNumbers << std::endl;
        return {};
    }

    const uint32_t base = ntohl(network) & ~hostMask;
    std::vector<uint32_t> addresses;
    addresses.reserve(hostNumbers);
    for(uint32_t host = 0; host <= hostMask; ++host) {
        const uint32_t address = base | host;
        const uint32_t lastNumber = address & 0xFF;
        if(lastNumber != 0 && lastNumber != 255)
            addresses.push_back(htonl(address));
    }
    return addresses;
}

}
