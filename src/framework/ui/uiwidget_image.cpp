/*
 * Decides which texture a widget shows and which part of it lands where on the screen. Style lines
 * reach the setters through a table of keys. The setters store a value and raise
 * m_imageMustRecache; drawImage refills the coordinate buffer through buildImageCoords when that
 * flag is up or the screen rectangle has changed, and otherwise reuses it. A texture comes from a
 * path, from JPEG bytes or from a file turned grey, and m_imageTexture is null when loading gave
 * nothing usable, which drawImage takes as nothing to draw.
 */
#include <framework/ui/uiwidget.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/texturemanager.h>
#include <framework/ui/uimanager.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace {
// Passed to getTexture as its limit when a path is loaded. refreshSkin in the style code passes
// the same number as 0x1000000, so a change here has to be made there too.
constexpr int MaxImagePixels = 16777216;

// Negative sizes and borders make no sense for an image; they are taken as 0 and reported.
int nonNegative(int value, const char* what)
{
    if(value >= 0)
        return value;
    g_logger.warning(stdext::format("negative %s %d taken as 0", what, value));
    return 0;
}

// A texture that did not load is no image at all.
TexturePtr usable(const TexturePtr& texture)
{
    // Turning an empty texture into null lets the rest of the code test the pointer alone, and
    // gives buildImageCoords a width and height of at least 1 to work with.
    if(!texture || texture->getWidth() <= 0 || texture->getHeight() <= 0)
        return nullptr;
    return texture;
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted by one divisor:
// -5 with 32 gives -5, then 27. The divisor must be above 0.
int positiveRemainder(int value, int divisor)
{
    const int remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

using ImageKeyHandler = std::function<void(UIWidget&, const KRMLNodePtr&)>;

// One row per image key of a style node.
const std::unordered_map<std::string_view, ImageKeyHandler>& imageKeys()
{
    // Built once, on the first call; the string_view keys point at literals, so they outlive the
    // table. Lines run in the order of the style node: an image-border after an image-border-top
    // replaces the top value, the reverse order keeps it.
    static const std::unordered_map<std::string_view, ImageKeyHandler> keys = {
        {"image-source",
         [](UIWidget& w, const KRMLNodePtr& n) { w.setImageSource(stdext::resolve_path(n->value(), n->source())); }},
        {"image-offset-x", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageOffsetX(n->value<int>()); }},
        {"image-offset-y", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageOffsetY(n->value<int>()); }},
        {"image-offset", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageOffset(n->value<Point>()); }},
        {"image-width", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageWidth(n->value<int>()); }},
        {"image-height", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageHeight(n->value<int>()); }},
        {"image-size", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageSize(n->value<Size>()); }},
        {"image-rect", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageRect(n->value<Rect>()); }},
        {"image-clip", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageClip(n->value<Rect>()); }},
        {"image-fixed-ratio", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageFixedRatio(n->value<bool>()); }},
        {"image-repeated", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageRepeated(n->value<bool>()); }},
        {"image-smooth", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageSmooth(n->value<bool>()); }},
        {"image-color", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageColor(n->value<Color>()); }},
        {"image-border-top", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageBorderTop(n->value<int>()); }},
        {"image-border-right", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageBorderRight(n->value<int>()); }},
        {"image-border-bottom", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageBorderBottom(n->value<int>()); }},
        {"image-border-left", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageBorderLeft(n->value<int>()); }},
        {"image-border", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageBorder(n->value<int>()); }},
        {"image-auto-resize", [](UIWidget& w, const KRMLNodePtr& n) { w.setImageAutoResize(n->value<bool>()); }},
        {"encrypted", [](UIWidget& w, const KRMLNodePtr& n) { w.set_skip_encryption(n->value<bool>()); }},
    };
    return keys;
}
}

void UIWidget::initImage()
{
    m_imageCoordsBuffer.enableHardwareCaching(HardwareBuffer::DynamicDraw);
}

void UIWidget::parseImageStyle(const KRMLNodePtr& styleNode)
{
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        const auto it = imageKeys().find(node->tag());
        if(it == imageKeys().end())
            return false;
        it->second(*this, node);
        return true;
    });
}

void UIWidget::setImageSource(const std::string& source)
{
    // The path is kept as it was before the skin is applied, because refreshSkin resolves it again
    // for another skin. It also stays set when loading fails, so a later skin change tries again.
    m_imageSource = source.empty() ? std::string() : g_resources.resolvePath(source);
    if(m_imageSource.empty()) {
        m_imageTexture.reset();
        m_imageMustRecache = true;
        return;
    }
    m_imageTexture = usable(g_textures.getTexture(g_ui.resolveSkinImage(m_imageSource, getEffectiveSkin()),
                                                  m_imageSkipEncryption, MaxImagePixels));
    if(!m_imageTexture) {
        g_logger.warning(stdext::format("widget '%s' has no image: '%s' did not load", m_id, m_imageSource));
        m_imageMustRecache = true;
        return;
    }
    autoSizeToImage();
}

void UIWidget::setImageFromMemoryJPEG(const std::string& bytes)
{
    // An image made from bytes has no path to load again, and with the source empty refreshSkin
    // leaves the texture alone. Resetting before the checks means that empty or undecodable bytes
    // remove the old image.
    m_imageSource.clear();
    m_imageTexture.reset();
    m_imageMustRecache = true;
    if(bytes.empty())
        return;
    const ImagePtr image = Image::loadJPEGFromMemory(bytes);
    if(!image) {
        g_logger.warning(stdext::format("widget '%s' has no image: the JPEG bytes did not decode", m_id));
        return;
    }
    m_imageTexture = usable(g_textures.createTextureFromImage(image));
    if(m_imageTexture)
        autoSizeToImage();
}

void UIWidget::setImageSourceGrayscale(const std::string& source)
{
    m_imageSource.clear();
    m_imageTexture.reset();
    m_imageMustRecache = true;
    if(source.empty())
        return;
    const ImagePtr image = Image::load(source);
    if(!image) {
        g_logger.warning(stdext::format("widget '%s' has no image: '%s' did not load", m_id, source));
        return;
    }
    image->convertToGrayscale();
    m_imageTexture = usable(g_textures.createTextureFromImage(image));
    if(!m_imageTexture)
        return;
    m_imageTexture->setSmooth(true);
    autoSizeToImage();
}

// Fills in missing sides from the texture, or both sides when auto resize is on. With a 64x48
// texture and auto resize off, a 0x20 widget becomes 64x20, a 100x0 widget 100x48, and a 100x30
// widget keeps its size. The texture must not be null.
void UIWidget::autoSizeToImage()
{
    const int width = getWidth();
    const int height = getHeight();
    const int textureWidth = m_imageTexture->getWidth();
    const int textureHeight = m_imageTexture->getHeight();
    if(width <= 0)
        setRect(Rect(getPosition(), Size(textureWidth, height >= 1 && !m_imageAutoResize ? height : textureHeight)));
    else if(height <= 0)
        setRect(Rect(getPosition(), Size(m_imageAutoResize ? textureWidth : width, textureHeight)));
    else if(m_imageAutoResize)
        setRect(Rect(getPosition(), Size(textureWidth, textureHeight)));
    m_imageMustRecache = true;
}

void UIWidget::setImageClip(const Rect& clipRect)
{
    // Stored as given. The texture may still change, so the clip is cut to it when the coordinates
    // are built; an invalid rectangle means the whole texture.
    m_imageClipRect = clipRect;
    m_imageMustRecache = true;
}

void UIWidget::setImageOffsetX(int x)
{
    m_imageRect = Rect(Point(x, m_imageRect.top()), m_imageRect.bottomRight());
    m_imageMustRecache = true;
}

void UIWidget::setImageOffsetY(int y)
{
    m_imageRect = Rect(Point(m_imageRect.left(), y), m_imageRect.bottomRight());
    m_imageMustRecache = true;
}

void UIWidget::setImageOffset(const Point& pos)
{
    m_imageRect = Rect(pos, m_imageRect.size());
    m_imageMustRecache = true;
}

void UIWidget::setImageWidth(int width)
{
    m_imageRect = Rect(m_imageRect.topLeft(), Size(nonNegative(width, "image width"), m_imageRect.height()));
    m_imageMustRecache = true;
}

void UIWidget::setImageHeight(int height)
{
    m_imageRect = Rect(m_imageRect.topLeft(), Size(m_imageRect.width(), nonNegative(height, "image height")));
    m_imageMustRecache = true;
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect = Rect(m_imageRect.topLeft(),
                       Size(nonNegative(size.width(), "image width"), nonNegative(size.height(), "image height")));
    m_imageMustRecache = true;
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    m_imageMustRecache = true;
}

void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    m_imageMustRecache = true;
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    // Borders come first: once m_imageBordered is set, buildImageCoords does not look at this
    // flag. Fixed ratio in turn goes before the shift and repetition.
    m_imageFixedRatio = fixedRatio;
    m_imageMustRecache = true;
}

void UIWidget::setImageRepeated(bool repeated)
{
    m_imageRepeated = repeated;
    m_imageMustRecache = true;
}

void UIWidget::setImageRotation(const Point& shift)
{
    // This is a shift in texture pixels, not an angle: buildImageCoords scrolls the clip by it and
    // wraps around. Point(0, 0) turns it off.
    m_imageRotation = shift;
    m_imageMustRecache = true;
}

void UIWidget::setImageBorderTop(int border)
{
    m_imageBorder[Top] = nonNegative(border, "image border");
    // A border of 0 raises m_imageBordered as well, and the border setters do not lower it, so the
    // image is then drawn in up to nine parts.
    m_imageMustRecache = m_imageBordered = true;
}

void UIWidget::setImageBorderRight(int border)
{
    m_imageBorder[Right] = nonNegative(border, "image border");
    m_imageMustRecache = m_imageBordered = true;
}

void UIWidget::setImageBorderBottom(int border)
{
    m_imageBorder[Bottom] = nonNegative(border, "image border");
    m_imageMustRecache = m_imageBordered = true;
}

void UIWidget::setImageBorderLeft(int border)
{
    m_imageBorder[Left] = nonNegative(border, "image border");
    m_imageMustRecache = m_imageBordered = true;
}

void UIWidget::setImageBorder(int border)
{
    m_imageBorder.fill(nonNegative(border, "image border"));
    m_imageMustRecache = m_imageBordered = true;
}

void UIWidget::drawImage(const Rect& screenCoords)
{
    if(!m_imageTexture || !screenCoords.isValid())
        return;
    if(screenCoords != m_imageCachedScreenCoords || m_imageMustRecache)
        buildImageCoords(screenCoords);

    if(const DrawQueuePtr queue = g_drawQueue)
        queue->addTextureCoords(m_imageCoordsBuffer, m_imageTexture, m_imageColor);
    else if(g_painter) {
        g_painter->setColor(m_imageColor);
        g_painter->drawTextureCoords(m_imageCoordsBuffer, m_imageTexture);
    }
}

void UIWidget::buildImageCoords(const Rect& screenCoords)
{
    CoordsBuffer& buffer = m_imageCoordsBuffer;
    buffer.clear();
    // Both are recorded before the early return below, so a clip that misses the texture leaves an
    // empty buffer and one warning per rebuild, not one per frame.
    m_imageCachedScreenCoords = screenCoords;
    m_imageMustRecache = false;
    ++m_imageBuildCount;

    Rect dest = screenCoords;
    // The offset applies in either case, the size only from a valid image rectangle. A widget at
    // (100, 50) sized 200x100 with a 32x32 image rectangle at (10, 5) draws 32x32 at (110, 55).
    dest.translate(m_imageRect.topLeft());
    if(m_imageRect.isValid())
        dest = Rect(dest.topLeft(), m_imageRect.size());

    // Texture coordinates never leave the texture: a clip reaching outside it is cut to it.
    const int tw = m_imageTexture->getWidth();
    const int th = m_imageTexture->getHeight();
    const Rect whole(0, 0, tw, th);
    Rect clip = whole;
    if(m_imageClipRect.isValid()) {
        clip = m_imageClipRect.intersection(whole);
        if(clip != m_imageClipRect)
            g_logger.warning(stdext::format("widget '%s': image clip %d %d %d %d cut to the %dx%d image", m_id,
                                            m_imageClipRect.x(), m_imageClipRect.y(), m_imageClipRect.width(),
                                            m_imageClipRect.height(), tw, th));
        if(!clip.isValid())
            return;
    }

    if(m_imageBordered) {
        // Borders wider than the clip would reach past it; they share what there is.
        const int l = std::min(m_imageBorder[Left], clip.width());
        const int r = std::min(m_imageBorder[Right], clip.width() - l);
        const int t = std::min(m_imageBorder[Top], clip.height());
        const int b = std::min(m_imageBorder[Bottom], clip.height() - t);
        // What is left of the target between the borders. It is 0 or negative when the target is
        // no wider than both borders together, and piece then drops the middle parts.
        const int cw = dest.width() - l - r;
        const int ch = dest.height() - t - b;
        const Rect& c = clip;
        const auto piece = [&](const Point& srcTopLeft, const Point& srcBottomRight, const Point& at, int width,
                               int height) {
            // The source corners are inclusive, so a border of 0 ends one pixel before it starts
            // and makes an invalid rectangle; that piece is skipped.
            const Rect src(srcTopLeft, srcBottomRight);
            if(src.isValid() && width > 0 && height > 0)
                buffer.addRepeatedRects(Rect(at, Size(width, height)), src);
        };
        // Rectangles include their last pixel, hence the - 1 and + 1. In a clip from 0 to 29 with
        // left 4 and right 5, the left part covers 0 to 3, the middle 4 to 24 and the right 25 to
        // 29. Only rightStart.x and bottomStart.y are read.
        const Point topLeftEnd(c.left() + l - 1, c.top() + t - 1);
        const Point rightStart(c.right() - r + 1, 0);
        const Point bottomStart(0, c.bottom() - b + 1);
        if(cw > 0 && ch > 0)
            piece(Point(c.left() + l, c.top() + t), Point(c.right() - r, c.bottom() - b),
                  Point(dest.left() + l, dest.top() + t), cw, ch);
        piece(c.topLeft(), topLeftEnd, dest.topLeft(), l, t);
        piece(Point(c.left() + l, c.top()), Point(c.right() - r, topLeftEnd.y), Point(dest.left() + l, dest.top()), cw,
              t);
        piece(Point(rightStart.x, c.top()), Point(c.right(), topLeftEnd.y), Point(dest.left() + l + cw, dest.top()), r,
              t);
        piece(Point(c.left(), c.top() + t), Point(topLeftEnd.x, c.bottom() - b), Point(dest.left(), dest.top() + t), l,
              ch);
        piece(Point(rightStart.x, c.top() + t), Point(c.right(), c.bottom() - b),
              Point(dest.left() + l + cw, dest.top() + t), r, ch);
        piece(Point(c.left(), bottomStart.y), Point(topLeftEnd.x, c.bottom()), Point(dest.left(), dest.top() + t + ch),
              l, b);
        piece(Point(c.left() + l, bottomStart.y), Point(c.right() - r, c.bottom()),
              Point(dest.left() + l, dest.top() + t + ch), cw, b);
        piece(Point(rightStart.x, bottomStart.y), c.bottomRight(), Point(dest.left() + l + cw, dest.top() + t + ch), r,
              b);
    } else if(m_imageFixedRatio) {
        const int w = dest.width();
        const int h = dest.height();
        Rect texRect = whole;
        if(w > 0 && h > 0) {
            // The texture width that has the target's proportions at full height; what exceeds
            // them is cropped evenly. A 100x50 texture in a 100x100 target gives f = 50, so 50
            // columns from x = 25 are used. A 50x100 texture in a 100x50 target gives f = 200,
            // more than there is, so the height is cut instead: l = 25 rows from y = 37.
            const int f = th * w / h;
            if(tw < f) {
                const int l = tw * h / w;
                texRect = Rect(Point(0, th > l ? (th - l) / 2 : 0), Size(tw, l));
            } else if(tw > f) {
                texRect = Rect(Point((tw - f) / 2, 0), Size(f, th));
            } else {
                texRect = Rect(Point(0, 0), Size(f, th));
            }
        }
        buffer.addRect(dest, texRect);
    } else if(m_imageRotation != Point(0, 0)) {
        // One period of the clip, unscaled, starting at the shift and wrapping around.
        const int ox = positiveRemainder(m_imageRotation.x, clip.width());
        const int oy = positiveRemainder(m_imageRotation.y, clip.height());
        const int a = clip.width() - ox;
        const int b = clip.height() - oy;
        const int dw = dest.width();
        const int dh = dest.height();
        const auto piece = [&](const Point& src, int srcWidth, int srcHeight, const Point& at, int width, int height) {
            if(srcWidth > 0 && srcHeight > 0 && width > 0 && height > 0)
                buffer.addRepeatedRects(Rect(at, Size(width, height)), Rect(src, Size(srcWidth, srcHeight)));
        };
        // The four pieces are the tail and the head of the clip on both axes, tail first. A
        // smaller target cuts them short, a larger one keeps its remainder empty.
        piece(Point(clip.left() + ox, clip.top() + oy), a, b, dest.topLeft(), std::min(a, dw), std::min(b, dh));
        piece(clip.topLeft(), ox, oy, Point(dest.left() + a, dest.top() + b), std::min(ox, dw - a),
              std::min(oy, dh - b));
        piece(Point(clip.left(), clip.top() + oy), ox, b, Point(dest.left() + a, dest.top()), std::min(ox, dw - a),
              std::min(b, dh));
        piece(Point(clip.left() + ox, clip.top()), a, oy, Point(dest.left(), dest.top() + b), std::min(a, dw),
              std::min(oy, dh - b));
    } else if(m_imageRepeated) {
        buffer.addRepeatedRects(dest, clip);
    } else {
        buffer.addRect(dest, clip);
    }
}
