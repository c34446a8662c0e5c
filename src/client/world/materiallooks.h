#pragma once

#include <client/effects/creaturerecolorstate.h>

#include <memory>

class Item;

// What an item looks like while its map shows material corruption. The material runtime above the world installs
// itself; without it every item keeps its own look.
class MaterialLooks {
public:
    // The material state the item draws with, or null for its own look.
    virtual std::shared_ptr<const CreatureRecolorState> variantFor(Item* item) = 0;

protected:
    ~MaterialLooks() = default;
};

extern MaterialLooks* g_materialLooks;
