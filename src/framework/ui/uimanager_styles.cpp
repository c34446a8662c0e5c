// The UI manager's style registry, the building of widget trees from style files, and the skins.
//
// Style and UI files come from outside: a load keeps what it changes only when the whole file went through.
// Otherwise the registry is put back as it was and the widgets built so far are destroyed, so a malformed file
// leaves the styles and the widget tree as they were.
#include <framework/ui/uimanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uianchor.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr std::string_view skinNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789_-";
// The name under which text handed over in memory is parsed and reported.
const std::string memorySource = "[string]";

bool isValidSkinName(const std::string& name)
{
    return !name.empty() && name != "classic" && name.find_first_not_of(skinNameCharacters) == std::string::npos;
}

std::string withoutPng(const std::string& path)
{
    return path.ends_with(".png") ? path.substr(0, path.size() - 4) : path;
}

// An error about a node read from a file names the file and line; one about a node built in code (or a
// widget without a style) is plain.
[[noreturn]] void fail(const KRMLNodePtr& node, const std::string& error)
{
    if(!node || node->source().empty())
        throw stdext::exception(error);
    throw KRMLException(node, error);
}

KRMLDocumentPtr parseText(const std::string& text)
{
    std::istringstream in(text);
    return KRMLDocument::parse(in, memorySource);
}

}

void UIManager::clearStyles()
{
    m_styles.clear();
}

bool UIManager::importStyle(const std::string& fileName)
{
    const std::string file = g_resources.guessFilePath(fileName, "krui");
    return importStyles(file, [&] { return KRMLDocument::parse(file, true); });
}

bool UIManager::importStyleFromString(const std::string& text)
{
    return importStyles(memorySource, [&] { return parseText(text); });
}

bool UIManager::importStyles(const std::string& source, const std::function<KRMLDocumentPtr()>& parse)
{
    auto saved = m_styles;
    try {
        for(const KRMLNodePtr& node : parse()->children())
            importStyleFromKRML(node);
        return true;
    } catch(const std::exception& e) {
        m_styles = std::move(saved);
        g_logger.error(stdext::format("Failed to import UI styles from '%s': %s", source, e.what()));
        return false;
    }
}

void UIManager::importStyleFromKRML(const KRMLNodePtr& styleNode)
{
    const std::vector<std::string> pieces = stdext::split(styleNode->tag(), "<");
    if(pieces.size() != 2)
        throw KRMLException(styleNode, "not a valid style declaration");

    std::string name = pieces[0];
    std::string base = pieces[1];
    stdext::trim(name);
    stdext::trim(base);
    const bool unique = name.starts_with('#');
    if(unique) {
        name.erase(0, 1);
        styleNode->setTag(name);
        styleNode->addChild(KRMLNode::create("__unique", std::string("true")));
    }

    // A unique style stays until another unique declaration of its name.
    if(const auto it = m_styles.find(name); it != m_styles.end() && !unique) {
        if(const KRMLNodePtr mark = it->second->get("__unique"); mark && mark->value<bool>())
            return;
    }

    const KRMLNodePtr baseStyle = getStyle(base);
    if(!baseStyle)
        fail(styleNode, stdext::format("base style '%s', is not defined", base));

    const KRMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    style->setTag(name);
    m_styles[name] = style;
}

KRMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    if(const auto it = m_styles.find(styleName); it != m_styles.end())
        return it->second;
    // Every widget class is a base style of its own.
    if(!styleName.starts_with("UI"))
        return nullptr;
    const KRMLNodePtr style = KRMLNode::create(styleName);
    style->addChild(KRMLNode::create("__class", styleName));
    m_styles[styleName] = style;
    return style;
}

std::string UIManager::getStyleClass(const std::string& styleName)
{
    if(const KRMLNodePtr style = getStyle(styleName))
        if(const KRMLNodePtr className = style->get("__class"))
            return className->value();
    return {};
}

UIWidgetPtr UIManager::createWidgetFromKRML(const KRMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    return buildWidget(widgetNode, parent, {});
}

UIWidgetPtr UIManager::buildWidget(const KRMLNodePtr& widgetNode, const UIWidgetPtr& parent,
                                   const std::vector<std::string>& styleChain)
{
    const std::string& tag = widgetNode->tag();
    // A style whose own child declarations lead back to it would build without end.
    if(std::find(styleChain.begin(), styleChain.end(), tag) != styleChain.end())
        fail(widgetNode, stdext::format("style '%s' holds a widget of its own style", tag));
    const KRMLNodePtr style = getStyle(tag);
    if(!style)
        fail(widgetNode, stdext::format("'%s' is not a defined style", tag));

    const KRMLNodePtr widgetStyle = style->clone();
    const KRMLNodeList styleChildren = widgetStyle->children();
    widgetStyle->merge(widgetNode);
    const std::string className = widgetStyle->valueAt("__class");

    const UIWidgetPtr widget = createWidgetOfClass(className);
    if(!widget) {
        if(!isWidgetClass(className))
            fail(widgetNode, stdext::format("unable to create widget of type '%s': there is no such widget class "
                                            "(the widget classes are %s)",
                                            className, widgetClassNames()));
        fail(widgetNode, stdext::format("unable to create widget of type '%s'", className));
    }
    // A create that hands back a widget of the tree (the root, or one with a parent) would move it here, and a
    // failure below would destroy it: only a new widget is built on.
    if(widget->getParent() || widget == m_rootWidget || widget->isDestroyed())
        fail(widgetNode, stdext::format("the create function of class '%s' returned widget '%s', which is already "
                                        "in use: it must return a new widget",
                                        className, widget->getId()));
    if(parent) {
        parent->addChild(widget);
        if(widget->getParent() != parent)
            fail(widgetNode, stdext::format("widget '%s' of class '%s' could not be added to '%s'", widget->getId(),
                                            className, parent->getId()));
    }

    // A tree that fails half-way goes whole, so nothing of it stays attached to the parent.
    try {
        widget->setStyleFromNode(widgetStyle);
        // The child declarations become child widgets; the widget's stored style keeps only its own lines.
        // Children that the style declares carry this style in their chain; those of the node carry the
        // node's own chain.
        std::vector<std::string> childChain = styleChain;
        childChain.push_back(tag);
        for(const KRMLNodePtr& childNode : widgetStyle->children()) {
            if(childNode->isUnique())
                continue;
            const bool fromStyle =
                std::find(styleChildren.begin(), styleChildren.end(), childNode) != styleChildren.end();
            buildWidget(childNode, widget, fromStyle ? childChain : styleChain);
            widgetStyle->removeChild(childNode);
        }
    } catch(const std::exception&) {
        widget->destroy();
        throw;
    }
    widget->callLuaField("onSetup");
    return widget;
}

UIWidgetPtr UIManager::createWidgetOfClass(const std::string& className)
{
    // Only a table's create is asked for: indexing any other value would raise a Lua error outside a
    // protected call.
    g_lua.getGlobal(className);
    if(!g_lua.isTable()) {
        g_lua.pop();
        return nullptr;
    }
    g_lua.getField("create");
    g_lua.remove(-2);
    if(g_lua.isNil()) {
        g_lua.pop();
        return nullptr;
    }
    if(g_lua.signalCall(0, 1) == 0)
        return nullptr;
    UIWidgetPtr widget;
    try {
        widget = g_lua.castValue<UIWidgetPtr>();
    } catch(const std::exception&) {
        g_lua.pop();
        throw;
    }
    g_lua.pop();
    return widget;
}

bool UIManager::isWidgetClass(const std::string& className)
{
    g_lua.getGlobal(className);
    if(!g_lua.isTable()) {
        g_lua.pop();
        return false;
    }
    g_lua.getField("create");
    const bool creates = !g_lua.isNil();
    g_lua.pop(2);
    return creates;
}

std::string UIManager::widgetClassNames()
{
    // The global tables whose chain of bases reaches UIWidget.
    static const std::string listing = R"(
        local names = {}
        for name, value in pairs(_G) do
            local class = type(name) == 'string' and type(value) == 'table' and value
            while class and class ~= UIWidget do
                local meta = getmetatable(class)
                class = meta and type(meta.__index) == 'table' and meta.__index
            end
            if class then names[#names + 1] = name end
        end
        table.sort(names)
        return table.concat(names, ', ')
    )";
    try {
        g_lua.loadBuffer(listing, "widget classes");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    } catch(const std::exception&) {
        return "unknown";
    }
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    try {
        return createWidgetFromKRML(KRMLNode::create(styleName), parent);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to create widget from style '%s': %s", styleName, e.what()));
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string file = g_resources.guessFilePath(fileName, "krui");
    return loadUIDocument(file, parent, [&] { return KRMLDocument::parse(file, true); });
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& text, const UIWidgetPtr& parent)
{
    return loadUIDocument(memorySource, parent, [&] { return parseText(text); });
}

UIWidgetPtr UIManager::loadUIDocument(const std::string& source, const UIWidgetPtr& parent,
                                      const std::function<KRMLDocumentPtr()>& parse)
{
    auto saved = m_styles;
    UIWidgetPtr widget;
    try {
        for(const KRMLNodePtr& node : parse()->children()) {
            if(node->tag().find('<') != std::string::npos) {
                importStyleFromKRML(node);
                continue;
            }
            if(widget)
                fail(node, "cannot have multiple main widgets in krui files");
            widget = createWidgetFromKRML(node, parent);
        }
        if(widget)
            checkAnchors(widget);
        return widget;
    } catch(const std::exception& e) {
        // The half-built tree goes with its parent's anchors and focus repaired.
        if(widget)
            widget->destroy();
        m_styles = std::move(saved);
        g_logger.error(stdext::format("failed to load UI from '%s': %s", source, e.what()));
        return nullptr;
    }
}

void UIManager::checkAnchors(const UIWidgetPtr& widget)
{
    UIWidgetList widgets = widget->recursiveGetChildren();
    widgets.push_back(widget);
    for(const UIWidgetPtr& anchored : widgets) {
        const UIAnchorLayoutPtr layout = anchored->getAnchoredLayout();
        if(!layout)
            continue;
        const KRMLNodePtr style = anchored->getStyle();
        if(const UIAnchorPtr anchor = layout->findMissingHook(anchored))
            fail(style, stdext::format("widget '%s' is anchored to '%s', which is not a sibling", anchored->getId(),
                                       anchor->getHookedWidgetId()));
        if(layout->isRecursivelyAnchored(anchored))
            fail(style, stdext::format("widget '%s' is anchored in a loop", anchored->getId()));
    }
}

bool UIManager::registerSkin(const std::string& skinName, const std::map<std::string, std::string>& images)
{
    return registerSkinVariant(skinName, skinName, images);
}

bool UIManager::registerSkinVariant(const std::string& skinName, const std::string& imageSkin,
                                    const std::map<std::string, std::string>& images)
{
    if(!isValidSkinName(skinName) || !isValidSkinName(imageSkin))
        return false;
    const std::string prefix = "/skins/" + imageSkin + "/images/";
    std::map<std::string, std::string> table;
    for(const auto& [from, to] : images) {
        if(!from.starts_with("/images/") || !to.starts_with(prefix))
            return false;
        for(const std::string& path : {from, to}) {
            if(path.find("..") != std::string::npos || path.find('\\') != std::string::npos)
                return false;
        }
        const std::string key = withoutPng(from);
        const std::string replacement = withoutPng(to);
        if(!g_resources.fileExists(key + ".png") || !g_resources.fileExists(replacement + ".png"))
            return false;
        // Two spellings of one image (with and without ".png") must agree.
        const auto [it, inserted] = table.emplace(key, replacement);
        if(!inserted && it->second != replacement)
            return false;
    }
    m_skins[skinName] = std::move(table);
    if(m_rootWidget)
        m_rootWidget->refreshSkin();
    return true;
}

bool UIManager::setSkin(const std::string& skinName)
{
    if(skinName != "classic" && !m_skins.contains(skinName))
        return false;
    if(skinName == m_skin)
        return true;
    m_skin = skinName;
    if(m_rootWidget)
        m_rootWidget->refreshSkin();
    requestRepaint();
    return true;
}

bool UIManager::hasSkin(const std::string& skinName) const
{
    return skinName == "classic" || m_skins.contains(skinName);
}

std::string UIManager::resolveSkinImage(const std::string& imagePath, const std::string& skinName) const
{
    const auto skin = m_skins.find(skinName);
    if(skin == m_skins.end())
        return imagePath;
    const auto image = skin->second.find(withoutPng(imagePath));
    return image != skin->second.end() ? image->second : imagePath;
}
