// Binary node-tree reader: any bytes either fail with stdext::exception or read as a tree; a tree whose nodes
// all have a type byte is written back through OutputBinaryTree and must read back the same.
#include <framework/core/binarytree.h>
#include <framework/core/outputbinarytree.h>
#include <framework/util/stdext/exception.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct FlatNode {
    size_t depth;
    std::string payload;
    bool operator==(const FlatNode&) const = default;
};

std::string payloadOf(BinaryTree& node)
{
    std::string payload;
    try {
        while(true)
            payload += static_cast<char>(node.getU8());
    } catch(const stdext::exception&) {
    }
    try {
        node.seek(0);
        node.getString();
    } catch(const stdext::exception&) {
    }
    return payload;
}

// Depth-first, with an explicit stack so that deep nesting costs no native stack.
std::vector<FlatNode> flatten(const BinaryTreePtr& root)
{
    std::vector<FlatNode> nodes;
    std::vector<std::pair<BinaryTreePtr, size_t>> pending{{root, 0}};
    while(!pending.empty()) {
        auto [node, depth] = std::move(pending.back());
        pending.pop_back();
        nodes.push_back({depth, payloadOf(*node)});
        const std::vector<BinaryTreePtr> children = node->getChildren();
        for(auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, depth + 1);
    }
    return nodes;
}

// Writes the nodes as the one child of a fresh root; every payload starts with its node's type.
std::string write(const std::vector<FlatNode>& nodes)
{
    FileStreamPtr sink(new FileStream("rewritten.bin", std::string_view()));
    OutputBinaryTree tree(sink);
    size_t open = 0;
    for(const FlatNode& node : nodes) {
        for(; open > node.depth; --open)
            tree.endNode();
        tree.startNode(static_cast<uint8_t>(node.payload[0]));
        tree.write(reinterpret_cast<const uint8_t*>(node.payload.data()) + 1, node.payload.size() - 1);
        ++open;
    }
    for(; open > 0; --open)
        tree.endNode();
    tree.endNode();
    sink->seek(0);
    std::string bytes(sink->size(), '\0');
    sink->read(bytes.data(), 1, sink->size());
    return bytes;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<FlatNode> nodes;
    try {
        FileStreamPtr stream(new FileStream("fuzz.bin", std::string_view(reinterpret_cast<const char*>(data), size)));
        nodes = flatten(stream->getBinaryTree());
    } catch(const stdext::exception&) {
        return 0;
    }
    for(const FlatNode& node : nodes)
        if(node.payload.empty())
            return 0;
    // The rewritten tree must read back: an exception here escapes and ends the run.
    FileStreamPtr reread(new FileStream("rewritten.bin", write(nodes)));
    const std::vector<BinaryTreePtr> wrapper = reread->getBinaryTree()->getChildren();
    if(wrapper.size() != 1 || flatten(wrapper[0]) != nodes)
        std::abort();
    return 0;
}
