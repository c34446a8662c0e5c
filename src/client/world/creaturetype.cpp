/*
 * Turns a creature type into a fresh creature; capitalising works on a local copy, so the type
 * keeps its name.
 */
#include <client/world/creaturetype.h>

#include <client/world/creature.h>

#include <framework/util/stdext/string.h>

CreaturePtr CreatureType::cast() const
{
    CreaturePtr creature(new Creature);
    std::string name = getName();
    stdext::ucwords(name);
    creature->setName(name);
    creature->setDirection(getDirection());
    creature->setOutfit(getOutfit());
    return creature;
}
