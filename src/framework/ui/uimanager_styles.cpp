#include <framework/ui/uimanager.h>

#include <framework/document/krmlnode.h>

// Placeholder bodies of the style registry, the UI files and the skins.

void UIManager::clearStyles()
{
    m_styles.clear();
}

bool UIManager::importStyle(const std::string&)
{
    return false;
}

void UIManager::importStyleFromKRML(const KRMLNodePtr& styleNode)
{
    m_styles[styleNode->tag()] = styleNode;
}

KRMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    const auto it = m_styles.find(styleName);
    return it == m_styles.end() ? nullptr : it->second;
}

std::string UIManager::getStyleClass(const std::string&)
{
    return {};
}

UIWidgetPtr UIManager::loadUI(const std::string&, const UIWidgetPtr&)
{
    return nullptr;
}

UIWidgetPtr UIManager::createWidget(const std::string&, const UIWidgetPtr&)
{
    return nullptr;
}

UIWidgetPtr UIManager::createWidgetFromKRML(const KRMLNodePtr&, const UIWidgetPtr&)
{
    return nullptr;
}

bool UIManager::registerSkin(const std::string& skinName, const std::map<std::string, std::string>& images)
{
    return registerSkinVariant(skinName, skinName, images);
}

bool UIManager::registerSkinVariant(const std::string& skinName, const std::string&,
                                    const std::map<std::string, std::string>& images)
{
    m_skins[skinName] = images;
    return true;
}

bool UIManager::setSkin(const std::string& skinName)
{
    m_skin = skinName;
    return true;
}

bool UIManager::hasSkin(const std::string& skinName) const
{
    return m_skins.contains(skinName);
}

std::string UIManager::resolveSkinImage(const std::string& imagePath, const std::string&) const
{
    return imagePath;
}
