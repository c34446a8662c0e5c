/*
 * Looks up, inserts, copies and merges the nodes of a markup tree and words the errors for missing
 * children and unreadable values. Lookups by tag skip null children, while positions and copies
 * include them. clone, copy and merge put clones of the children in through addChild, so its rule
 * for repeated tags also holds in the trees they build and no subtree ends up shared between two
 * of them.
 */
#include <framework/document/krmlnode.h>

#include <framework/document/krmlemitter.h>
#include <framework/document/krmltext.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>
#include <framework/util/size.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>>& aliasRegistry()
{
    // Local to the function, so the list exists on first use even if an alias is added during
    // static initialisation.
    static std::vector<std::pair<std::string, std::string>> registry;
    return registry;
}

}

KRMLNodePtr KRMLNode::create(const std::string& tag, bool unique)
{
    const KRMLNodePtr node(new KRMLNode);
    node->setTag(tag);
    node->setUnique(unique);
    return node;
}

KRMLNodePtr KRMLNode::create(const std::string& tag, const std::string& value)
{
    const KRMLNodePtr node = create(tag, true);
    node->setValue(value);
    return node;
}

void KRMLNode::addAlias(const std::string& name, const std::string& alias)
{
    aliasRegistry().emplace_back(name, alias);
}

KRMLNodePtr KRMLNode::findChild(const std::string& tag) const
{
    for(const KRMLNodePtr& child : m_children)
        if(child->tag() == tag && !child->isNull())
            return child;
    return nullptr;
}

// A child with the tag itself wins over any alias. Pairs work in both directions but are not
// chained: with the pairs a-b and b-c, a lookup of a also tries b, but not c.
KRMLNodePtr KRMLNode::get(const std::string& tag) const
{
    if(KRMLNodePtr child = findChild(tag))
        return child;
    for(const auto& [name, alias] : aliasRegistry()) {
        KRMLNodePtr child;
        if(name == tag)
            child = findChild(alias);
        else if(alias == tag)
            child = findChild(name);
        if(child)
            return child;
    }
    return nullptr;
}

KRMLNodePtr KRMLNode::at(const std::string& tag) const
{
    KRMLNodePtr child = get(tag);
    if(!child)
        throw KRMLException(self(), stdext::format("child node with tag '%s' not found", tag));
    return child;
}

KRMLNodePtr KRMLNode::getIndex(int index) const
{
    if(index < 0 || index >= size())
        return nullptr;
    return m_children[index];
}

KRMLNodePtr KRMLNode::atIndex(int index) const
{
    KRMLNodePtr child = getIndex(index);
    if(!child)
        throw KRMLException(self(), stdext::format("child node with index '%d' not found", index));
    return child;
}

KRMLNodeList KRMLNode::children() const
{
    // A list of its own, so a caller may add or remove children of this node while walking it; the
    // nodes in it are the real ones, not clones.
    KRMLNodeList visible;
    std::ranges::copy_if(m_children, std::back_inserter(visible), [](const KRMLNodePtr& c) { return !c->isNull(); });
    return visible;
}

bool KRMLNode::hasChildren() const
{
    return std::ranges::any_of(m_children, [](const KRMLNodePtr& c) { return !c->isNull(); });
}

void KRMLNode::addChild(const KRMLNodePtr& newChild)
{
    if(!newChild->hasTag()) {
        m_children.push_back(newChild);
        return;
    }
    // Null siblings match too, so a later "tag: value" takes the place of an earlier "tag: ~".
    const auto existing = std::ranges::find_if(m_children, [&](const KRMLNodePtr& c) {
        return c->tag() == newChild->tag() && (c->isUnique() || newChild->isUnique());
    });
    if(existing == m_children.end()) {
        m_children.push_back(newChild);
        return;
    }

    const KRMLNodePtr oldChild = *existing;
    // Uniqueness of either side carries over to the replacement, unless the merge below copies the
    // old node's flags over it.
    newChild->setUnique(true);
    // Adding a whole subtree over one that has children too combines them: the old node keeps its value and
    // flags and gains the new node's children under these same rules.
    if(oldChild->hasChildren() && newChild->hasChildren()) {
        // Merging into a clone leaves the old node unchanged for others who hold it. The result is
        // copied back into newChild because the caller's own node has to be the one in the list.
        // Old children "a: 1" and "b: 2" with a new "b: 3" give "a: 1" and "b: 3".
        const KRMLNodePtr combined = oldChild->clone();
        combined->merge(newChild);
        newChild->copy(combined);
    }
    // The new node takes the old one's position, so the order of the siblings is kept.
    replaceChild(oldChild, newChild);
    std::erase_if(m_children, [&](const KRMLNodePtr& c) { return c != newChild && c->tag() == newChild->tag(); });
}

bool KRMLNode::removeChild(const KRMLNodePtr& child)
{
    const auto it = std::ranges::find(m_children, child);
    if(it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

// Swaps the pointer in place without addChild's check for repeated tags, so the caller answers for
// tags that must stay unique.
bool KRMLNode::replaceChild(const KRMLNodePtr& oldChild, const KRMLNodePtr& newChild)
{
    const auto it = std::ranges::find(m_children, oldChild);
    if(it == m_children.end())
        return false;
    *it = newChild;
    return true;
}

// Copies the subtree in depth, null children included. The result is a plain KRMLNode even when
// this node is a document.
KRMLNodePtr KRMLNode::clone() const
{
    const KRMLNodePtr node = create(m_tag, m_unique);
    node->setValue(m_value);
    node->setNull(m_null);
    node->setSource(m_source);
    for(const KRMLNodePtr& child : m_children)
        node->addChild(child->clone());
    return node;
}

void KRMLNode::copy(const KRMLNodePtr& other)
{
    // Other may be one of the children dropped below; keep it alive until its children are cloned.
    const KRMLNodePtr keep = other;
    m_tag = other->tag();
    m_value = other->rawValue();
    m_unique = other->isUnique();
    m_null = other->isNull();
    m_source = other->source();
    clear();
    for(int i = 0; i < keep->size(); ++i)
        addChild(keep->getIndex(i)->clone());
}

// Value, uniqueness and null flag stay as they are; only the tag and source come from other.
// Tagless items are appended without matching, so a list of 1, 2 merged with a list of 3 holds 1,
// 2, 3.
void KRMLNode::merge(const KRMLNodePtr& other)
{
    for(int i = 0; i < other->size(); ++i)
        addChild(other->getIndex(i)->clone());
    m_tag = other->tag();
    m_source = other->source();
}

void KRMLNode::writeIn(const std::string& value)
{
    const KRMLNodePtr item = create();
    item->setValue(value);
    addChild(item);
}

// Strings bypass stdext::cast, so reading one does not end in throwBadValue.
template <> std::string KRMLNode::value<std::string>() const
{
    return krmltext::unquote(m_value);
}

std::string KRMLNode::emit() const
{
    return KRMLEmitter::emitNode(self(), 0);
}

// Quotes the raw value, with its quotes and escapes, so it can be found in the text as written.
void KRMLNode::throwBadValue(const std::string& expected) const
{
    throw KRMLException(
        self(), stdext::format("failed to cast node value '%s' of key '%s': expected %s", m_value, m_tag, expected));
}

// Comparing type records here spares krmlnode.h, and all that includes it, the geometry and colour
// headers.
std::string krml_detail::expectedText(const std::type_info& type)
{
    if(type == typeid(Color))
        return "a colour as #rrggbb, #rrggbbaa or a colour name such as white";
    if(type == typeid(Rect))
        return "a rectangle as four whole numbers: x y width height";
    if(type == typeid(Point))
        return "a point as two whole numbers: x y";
    if(type == typeid(Size))
        return "a size as two whole numbers: width height";
    return "a value of the form this key takes";
}
