// Bitmap font loading and layout: the input is a font document, a zero byte, and the glyph image's bytes. Any
// input is refused with a document error or gives a font whose quads stay inside the rectangle they are laid
// out in, without reading outside the glyph image.
#include <framework/core/crypt.h>
#include <framework/document/krmldocument.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/texturemanager.h>

#include "searchedfolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = makeSearchedFolder("font");
    return folder;
}

// Stored as shipped files are: the cipher over 20 bytes of the packer's choosing and the content.
void put(const std::string& name, const std::string& bytes)
{
    std::ofstream(root() / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
}

void checkQuads(const CoordsBuffer& coords, const Rect& rect)
{
    const VertexArray& positions = coords.getVertexArray();
    for(std::size_t i = 0; i + 1 < positions.size(); i += 2) {
        const float x = positions.vertices()[i];
        const float y = positions.vertices()[i + 1];
        if(x < rect.left() || x > rect.right() + 1 || y < rect.top() || y > rect.bottom() + 1)
            std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if(split == std::string::npos)
        return 0;
    const std::string document = input.substr(0, split);
    root();
    put("font.krfont", document);
    put("glyphs.png", input.substr(split + 1));
    g_textures.clearCache();

    BitmapFontPtr font(new BitmapFont("fuzz"));
    try {
        font->load(KRMLDocument::parse("/font.krfont", true)->at("Font"));
    } catch(const stdext::exception&) {
        return 0;
    }
    // The document's own bytes make a text with every kind of byte, line breaks included.
    const std::string text = document.substr(0, 256);
    for(const Fw::AlignmentFlag align : {Fw::AlignTopLeft, Fw::AlignCenter, Fw::AlignBottomRight}) {
        const Rect rect(3, 5, 120, 40);
        CoordsBuffer coords;
        font->calculateDrawTextCoords(coords, text, rect, align);
        checkQuads(coords, rect);
    }
    font->wrapText(text, 40);
    g_textures.poll();
    return 0;
}
