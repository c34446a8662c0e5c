#include "game.h"

#include <client/protocol/proto.h>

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
