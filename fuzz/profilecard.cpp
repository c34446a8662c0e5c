// Profile card reader: any text either fails to parse, or is read into at most the fourteen labels of the card,
// stopping at the first missing or mistyped member; nothing throws.
#include <framework/ui/profilecard.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ProfileCard card = ProfileCard::read(ProfileCard::ProfileKind, text);
    const std::size_t labels = card.getLabels().size();
    if(card.getParseError() && labels != 0)
        std::abort();
    if(labels > 14 || (!card.getParseError() && !card.getReadError() && labels != 14))
        std::abort();
    return 0;
}
