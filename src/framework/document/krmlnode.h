#pragma once

#include <framework/document/declarations.h>
#include <framework/document/krmlexception.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/demangle.h>
#include <framework/util/stdext/format.h>

#include <string>
#include <type_traits>
#include <typeinfo>

// One node of a markup tree: a tag, a raw value and ordered children. Values stay as written; quotes, escapes
// and numbers are interpreted only when read through value<T>. Null children (written "~") stay in the list,
// so they are written back, but the lookups and children() skip them. Nodes know nothing of their parent.
// A tree belongs to one thread at a time.
class KRMLNode : public stdext::shared_object {
public:
    ~KRMLNode() override = default;

    static KRMLNodePtr create(const std::string& tag = std::string(), bool unique = false);
    // A node holding a value is unique, as its "tag: value" line would make it.
    static KRMLNodePtr create(const std::string& tag, const std::string& value);
    // Keeps a literal value from picking the bool overload.
    static KRMLNodePtr create(const std::string& tag, const char* value) { return create(tag, std::string(value)); }

    // Tag pairs that name the same entry: a lookup of either tag also tries the other. Process-wide, never
    // shrinks, logic thread only.
    static void addAlias(const std::string& name, const std::string& alias);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    const std::string& source() const { return m_source; }
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }
    bool hasTag() const { return !m_tag.empty(); }
    bool hasValue() const { return !m_value.empty(); }
    // Null children included.
    int size() const { return static_cast<int>(m_children.size()); }

    void setTag(const std::string& tag) { m_tag = tag; }
    void setValue(const std::string& value) { m_value = value; }
    void setSource(const std::string& source) { m_source = source; }
    void setUnique(bool unique) { m_unique = unique; }
    void setNull(bool null) { m_null = null; }

    // First non-null child with the tag, then with each of its aliases in registry order; empty if none.
    KRMLNodePtr get(const std::string& tag) const;
    KRMLNodePtr at(const std::string& tag) const;
    // By position, null children counted.
    KRMLNodePtr getIndex(int index) const;
    KRMLNodePtr atIndex(int index) const;
    KRMLNodeList children() const;
    bool hasChildren() const;

    // A tagged child replaces the first sibling with its tag when either of the two is unique (and every
    // further sibling with that tag goes); two non-unique children with one tag both stay.
    void addChild(const KRMLNodePtr& newChild);
    bool removeChild(const KRMLNodePtr& child);
    bool replaceChild(const KRMLNodePtr& oldChild, const KRMLNodePtr& newChild);
    void clear() { m_children.clear(); }

    KRMLNodePtr clone() const;
    void copy(const KRMLNodePtr& other);
    void merge(const KRMLNodePtr& other);
    // Appends a tagless, non-unique list item.
    void writeIn(const std::string& value);

    template <typename T = std::string> T value() const;
    template <typename T = std::string> T valueAt(const std::string& tag) const { return at(tag)->value<T>(); }
    template <typename T> T valueAt(const std::string& tag, const T& def) const
    {
        if(const KRMLNodePtr node = get(tag))
            return node->value<T>();
        return def;
    }

    // This node's line and subtree, without a final newline.
    virtual std::string emit() const;

    // Throws the error of a value that does not read as the key needs: it names the value, the key and what
    // was expected (such as "a whole number"), never a native type.
    [[noreturn]] void throwBadValue(const std::string& expected) const;
    // How a value of the type is written, in the words of the error above.
    template <typename T> static std::string expectedText();

protected:
    KRMLNode() = default;

    // Nodes are only ever held by pointers (the constructors are protected), so naming one from a const member
    // is safe.
    KRMLNodePtr self() const { return KRMLNodePtr(const_cast<KRMLNode*>(this)); }

private:
    KRMLNodePtr findChild(const std::string& tag) const;

    KRMLNodeList m_children;
    std::string m_tag;
    std::string m_value;
    std::string m_source;
    bool m_unique = false;
    bool m_null = false;
};

namespace krml_detail {
// The geometry and colour types, which this layer knows only by their type records.
std::string expectedText(const std::type_info& type);
}

template <typename T> std::string KRMLNode::expectedText()
{
    if constexpr(std::is_same_v<T, bool>)
        return "true or false";
    else if constexpr(std::is_integral_v<T> && std::is_unsigned_v<T>)
        return "a whole number, 0 or more";
    else if constexpr(std::is_integral_v<T>)
        return "a whole number";
    else if constexpr(std::is_floating_point_v<T>)
        return "a number";
    else
        return krml_detail::expectedText(typeid(T));
}

template <typename T> T KRMLNode::value() const
{
    T result{};
    if(!stdext::cast<std::string, T>(m_value, result))
        throwBadValue(expectedText<T>());
    return result;
}

// A value in double quotes is read without them and with its escapes resolved; anything else as it stands.
template <> std::string KRMLNode::value<std::string>() const;
