/*
 * Checks conversion between dotted text and 32-bit addresses, and the listing of a subnet's hosts.
 * Addresses keep their bytes in dotted order in memory, so expected values are built by copying
 * bytes, which works on either endianness. Lists ascend by the dotted numbers, not by the stored
 * integers.
 */
#include <framework/util/stdext/net.h>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// The value whose bytes in memory are the four dotted numbers, left to right.
uint32_t address(std::array<uint8_t, 4> numbers)
{
    uint32_t value;
    std::memcpy(&value, numbers.data(), sizeof(value));
    return value;
}

TEST(NetAddress, WritesBytesInMemoryOrder)
{
    const std::pair<std::array<uint8_t, 4>, std::string> cases[] = {
        {{127, 0, 0, 1}, "127.0.0.1"},
        {{10, 0, 0, 1}, "10.0.0.1"},
        {{192, 168, 1, 254}, "192.168.1.254"},
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{255, 255, 255, 255}, "255.255.255.255"},
    };
    for(const auto& [numbers, text] : cases) {
        EXPECT_EQ(stdext::ip_to_string(address(numbers)), text);
        EXPECT_EQ(stdext::string_to_ip(text), address(numbers)) << text;
    }
    EXPECT_EQ(stdext::string_to_ip("255.255.255.255"), 0xFFFFFFFFu);
}

TEST(NetAddress, ThrowsForTextThatIsNoAddress)
{
    for(const char* text : {"256.1.1.1", "abc", "1.2.3", "", "1.2.3.4.5", "1.2.3.4 "})
        EXPECT_THROW(stdext::string_to_ip(text), boost::system::system_error) << text;
}

TEST(NetSubnet, GivesTheAddressAloneForFullPrefix)
{
    const uint32_t network = address({192, 168, 1, 0});
    EXPECT_EQ(stdext::listSubnetAddresses(network, 32), std::vector<uint32_t>{network});
    // A prefix above 32 acts as 32.
    EXPECT_EQ(stdext::listSubnetAddresses(network, 40), std::vector<uint32_t>{network});
}

TEST(NetSubnet, ListsHostsAscendingWithoutZeroAndBroadcastNumbers)
{
    EXPECT_EQ(stdext::listSubnetAddresses(address({10, 0, 0, 0}), 30),
              (std::vector<uint32_t>{address({10, 0, 0, 1}), address({10, 0, 0, 2}), address({10, 0, 0, 3})}));
    // Host bits of the given address are cleared first.
    EXPECT_EQ(stdext::listSubnetAddresses(address({10, 0, 0, 255}), 30),
              (std::vector<uint32_t>{address({10, 0, 0, 252}), address({10, 0, 0, 253}), address({10, 0, 0, 254})}));

    const auto slash24 = stdext::listSubnetAddresses(address({192, 168, 1, 77}), 24);
    ASSERT_EQ(slash24.size(), 254u);
    EXPECT_EQ(slash24.front(), address({192, 168, 1, 1}));
    EXPECT_EQ(slash24.back(), address({192, 168, 1, 254}));

    const auto slash23 = stdext::listSubnetAddresses(address({192, 168, 1, 0}), 23);
    ASSERT_EQ(slash23.size(), 508u);
    EXPECT_EQ(slash23[253], address({192, 168, 0, 254}));
    EXPECT_EQ(slash23[254], address({192, 168, 1, 1}));

    EXPECT_EQ(stdext::listSubnetAddresses(address({172, 16, 0, 0}), 16).size(), 256u * 254u);
}

TEST(NetSubnet, RefusesNetworksBeyond65536HostNumbers)
{
    std::ostringstream captured;
    // The warning goes to std::cerr, so its buffer is swapped to capture the text. It has to be
    // put back before captured is destroyed.
    std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
    const auto slash15 = stdext::listSubnetAddresses(address({10, 0, 0, 0}), 15);
    const auto slash0 = stdext::listSubnetAddresses(0, 0);
    std::cerr.rdbuf(saved);

    EXPECT_TRUE(slash15.empty());
    EXPECT_TRUE(slash0.empty());
    EXPECT_NE(captured.str().find("WARNING: listSubnetAddresses: prefix /15"), std::string::npos) << captured.str();
    // The count 2^32 does not fit in 32 bits, so it must be computed in a wider type.
    EXPECT_NE(captured.str().find("prefix /0 would list 4294967296"), std::string::npos) << captured.str();
}

}
