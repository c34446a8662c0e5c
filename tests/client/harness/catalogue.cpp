/*
 * Turns rows of attribute bytes into the bytes of an appearance file, one entry a row in their
 * order, with a default entry last for the creature.
 */
#include "catalogue.h"

#include "client/appearance/appearancefixtures.h"

namespace Catalogue {

std::string items(const std::vector<std::string>& attributes)
{
    fixtures::DatFile file;
    // The highest id is inclusive: three rows give the items 100 to 102.
    file.highestItem = FirstItem + static_cast<int>(attributes.size()) - 1;
    file.highestCreature = 1;
    for(const std::string& bytes : attributes) {
        fixtures::Entry entry;
        entry.attributes = bytes;
        file.entries.push_back(fixtures::classicEntry(entry));
    }
    file.entries.push_back(fixtures::classicEntry(fixtures::Entry()));
    return fixtures::datFile(file);
}

}
