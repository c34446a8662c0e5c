#include "game.h"

#include <client/protocol/proto.h>

#include <framework/core/logger.h>

Game g_game;

ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it == m_containers.end() ? nullptr : it->second;
}

void Game::addContainer(const ContainerPtr& container)
{
    if(container)
        m_containers[container->getId()] = container;
}

void Game::setProtocolVersion(int version)
{
    if(version == m_protocolVersion)
        return;
    m_protocolVersion = version;
    Proto::buildMessageModesMap(version);
}

bool Game::autoWalk(const std::vector<Krc::Direction>& route)
{
    constexpr std::size_t maxRoute = 127;
    if(route.size() > maxRoute) {
        g_logger.error("Auto walk path too great, the maximum number of directions is 127");
        return false;
    }
    m_autoWalkRoute = route;
    return true;
}
