#include "game.h"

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
