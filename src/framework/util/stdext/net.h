#pragma once

#include <cstdint>
#include <string>
#include <vector>

// IPv4 addresses are 32-bit values in network byte order: the value's bytes in memory are the
// numbers of the dotted text from left to right.
namespace stdext {

std::string ip_to_string(uint32_t address);
// Throws boost::system::system_error when the text is no dotted IPv4 address.
uint32_t string_to_ip(const std::string& text);
// Every host address of the network, ascending, leaving out those whose last number is 0 or 255.
// A prefix of 32 or more gives the address alone; a prefix below 16 (more than 65536 host numbers)
// gives nothing and a warning on the standard error stream.
std::vector<uint32_t> listSubnetAddresses(uint32_t network, uint8_t prefix);

}
