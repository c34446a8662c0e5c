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
    // Reads a file of the virtual file system (a relative name is relative to the running script), decrypted
    // when asked and dev mode is off; the resolved name becomes the source. Throws stdext::exception when the
    // file cannot be read and KRMLException on a syntax error, an empty file included.
    static KRMLDocumentPtr parse(const std::string& fileName, bool decrypt);

    // Writes the document into the write directory and makes the file name its source; false on failure.
    bool save(const std::string& fileName);

    // The top-level nodes followed by one newline.
    std::string emit() const override;

private:
    KRMLDocument() = default;
};
