#pragma once

#include <framework/document/krmlnode.h>

#include <istream>
#include <string>

// The root of a markup tree: its children are the top-level nodes and its source names the text it was read
// from, which every error about the document or its nodes quotes.
class KRMLDocument : public KRMLNode {
public:
    // An empty document tagged "doc".
    static KRMLDocumentPtr create();
    // Reads the whole stream; throws KRMLException on the first syntax error and then keeps nothing.
    static KRMLDocumentPtr parse(std::istream& in, const std::string& source);

    // The top-level nodes followed by one newline.
    std::string emit() const override;

private:
    KRMLDocument() = default;
};
