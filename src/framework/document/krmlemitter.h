#pragma once

#include <framework/document/declarations.h>

#include <string>

// Writes node trees as markup text that reads back to the same tree.
class KRMLEmitter {
public:
    // The node's line at the given depth (two spaces per level) and its subtree, without a final newline.
    // A negative depth writes no line for the node itself and its children at depth 0 (used for documents).
    static std::string emitNode(const KRMLNodePtr& node, int depth);
};
