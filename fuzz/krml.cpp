// Markup parser: any input either fails with KRMLException or parses to a tree that is written and read back
// unchanged.
#include <framework/document/krmldocument.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

KRMLDocumentPtr parseText(const std::string& text)
{
    std::istringstream in(text);
    return KRMLDocument::parse(in, "fuzz.krml");
}

bool sameTree(const KRMLNodePtr& a, const KRMLNodePtr& b)
{
    if(a->tag() != b->tag() || a->isNull() != b->isNull() || a->value<std::string>() != b->value<std::string>() ||
       a->size() != b->size())
        return false;
    for(int i = 0; i < a->size(); ++i)
        if(!sameTree(a->getIndex(i), b->getIndex(i)))
            return false;
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KRMLDocumentPtr parsed;
    try {
        parsed = parseText(std::string(reinterpret_cast<const char*>(data), size));
    } catch(const KRMLException&) {
        return 0;
    }
    const std::string written = parsed->emit();
    // What was written must read back: an exception here escapes and ends the run.
    const KRMLDocumentPtr reread = parseText(written);
    if(reread->emit() != written || !sameTree(parsed, reread))
        std::abort();
    return 0;
}
