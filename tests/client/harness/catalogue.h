#pragma once

#include <string>
#include <vector>

// Appearance files for the sessions against the scripted server; GameSessionTest::useCatalogue loads them.
namespace Catalogue {

constexpr int FirstItem = 100;

// Items from FirstItem on, one for each row of attribute bytes (fixtures::Bytes), then one plain creature look.
std::string items(const std::vector<std::string>& attributes);

}
