// What stands above a creature on the map: its bars, name, icons and a player's duel balls or medals.

#include "creature.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/spritecorrectionmanager.h>
#include <client/world/overlaydraw.h>
#include <client/world/worldsettings.h>

#include <framework/graphics/drawemit.h>
#include <framework/graphics/texturemanager.h>

#include <string>

namespace {

constexpr int drawBarsFlag = 0x1000;
constexpr int drawNamesFlag = 0x2000;
constexpr int npcColorsFeature = 33;
// Pixels between the top of the name and the top of the bar.
constexpr int nameGap = 12;
// Rect corners are inclusive, so a bar covers 27 columns: the 25 of a full fill and one border
// column on each side.
constexpr int barWidth = 26;
constexpr int barFillWidth = 25;
constexpr float barHalfWidth = 13.5f;
constexpr int iconSpacing = 12;
constexpr int iconTop = 5;
constexpr int lowerIconTop = 16;
constexpr int duelBallOffset = 20;
constexpr int duelBallSpacing = 9;
// Bounds the medal index, not the grade: each of the 14 medals has a grade of 1 to 3 that picks a
// word below.
constexpr int medalTiers = 14;
const char* const medalTierWords[] = {"gold", "silver", "bronze"};

const Color grayedColor(96, 96, 96);
const Color npcColor(102, 204, 255);

// The rectangle of a piece of text with its top-left at point, kept inside bounds.
Rect boundTextRect(const Point& topLeft, const Size& size, const Rect& bounds)
{
    Rect rect(topLeft, Point(topLeft.x + size.width() - 1, topLeft.y + size.height() - 1));
    rect.bind(bounds);
    return rect;
}

// The fill of a bar from its background: one pixel inside, percent of 25 pixels wide.
Rect barFill(const Rect& background, int percent)
{
    // The width is truncated, so 50 percent gives 12 pixels, and anything below 4 percent ends
    // left of its own start and leaves no fill.
    return Rect(Point(background.left() + 1, background.top() + 1),
                Point(background.left() + static_cast<int>(percent / 100.0 * barFillWidth), background.bottom() - 1));
}

// A cached image, or null when the texture cache cannot load it.
TexturePtr cachedImage(const std::string& path)
{
    const TexturePtr texture = g_textures.getTexture(path);
    if(!texture || texture->getWidth() <= 0 || texture->getHeight() <= 0)
        return nullptr;
    return texture;
}

void drawIcon(const TexturePtr& texture, const Point& topLeft)
{
    if(texture)
        emitOverlayTexture(Rect(topLeft, texture->getSize()), texture);
}

// The four edges of the debug box and its two centre lines, each kept inside bounds.
void drawBox(int left, int top, int right, int bottom, int pointX, const Rect& bounds)
{
    const auto line = [&](const Point& from, const Point& to, const Color& color) {
        Rect rect(from, to);
        rect.bind(bounds);
        emitOverlayRect(rect, color);
    };
    line(Point(left, top), Point(right - 1, top), Color::red);
    line(Point(left, bottom), Point(right - 1, bottom), Color::red);
    line(Point(left, top), Point(left, bottom - 1), Color::red);
    line(Point(right, top), Point(right, bottom - 1), Color::red);
    line(Point(pointX, top), Point(pointX, bottom - 1), Color::green);
    line(Point((left + right) / 2, top), Point((left + right) / 2, bottom - 1), Color::yellow);
}

}

// First settles where bar and name go, then emits what drawFlags asks for. Icons, balls and medals
// hang on the final bar rectangle, so it is worked out even when no bar is drawn.
void Creature::drawInformation(const Point& point, bool useGray, const Rect& parentRect, int drawFlags, int,
                               float scale, float stretchX, float stretchY)
{
    if(m_healthPercent == 0)
        return;
    const bool drawBars = drawFlags & drawBarsFlag;

    Color fillColor = useGray ? grayedColor : m_informationColor;
    if(g_protocolSettings.getFeature(static_cast<Krc::GameFeature>(npcColorsFeature)) && isNpc() && !useGray)
        fillColor = npcColor;

    // The anchor: the square's point, or the top of the visible picture for monsters and the local player.
    int centerX = point.x;
    int barTop = point.y;
    if((isMonster() || isLocalPlayer()) && g_worldSettings.useFixedHealthbarPosition) {
        const float sx = scale * stretchX;
        const float sy = scale * stretchY;
        ThingType* type = rawGetThingType();
        const int xPattern = getDirectionPattern(m_direction);
        const int zPattern = m_outfit.getMount() != 0 ? 1 : 0;
        const Point correction = getPositionCorrection();
        // The minimums start at the full size and the maximums at 0, so the first valid rectangle
        // replaces them. Without one, the centre falls on the picture's middle and the top on its
        // lower edge.
        int minX = type->getWidth() * 32, minY = type->getHeight() * 32, maxX = 0, maxY = 0;
        for(int y = 0; y < type->getNumPatternY(); ++y) {
            if(!showsYPattern(y))
                continue;
            const Rect visual = type->getSpriteVisualRect(0, xPattern, y, zPattern, 0);
            if(!visual.isValid())
                continue;
            minX = std::min(minX, visual.left());
            minY = std::min(minY, visual.top());
            maxX = std::max(maxX, visual.right());
            maxY = std::max(maxY, visual.bottom());
        }
        // Unscaled pixels until the final multiplication: a type two squares wide with
        // displacement 8 gives 8 - 16 - 32 = -40, so at sx 1.5 the picture starts 60 pixels left
        // of the point.
        const int baseX =
            point.x + static_cast<int>((type->getDisplacementX() - 16 - (type->getWidth() - 1) * 32) * sx);
        const int baseY =
            point.y + static_cast<int>((type->getDisplacementY() + 2 - (type->getHeight() - 1) * 32) * sy);
        const int left = static_cast<int>(minX * sx + baseX);
        const int right = static_cast<int>(maxX * sx + baseX);
        const int top = static_cast<int>(minY * sy + baseY);
        const bool corrected = g_worldSettings.useSpriteCorrection || g_spriteCorrections.is_forced(m_outfit.getId());
        // With sprite correction in force the bar stays centred on the square's point; otherwise
        // it follows the middle of the visible picture.
        centerX = corrected ? point.x : (left + right) / 2;
        const int correctionY = static_cast<int>(correction.y * sy);
        // A bar is 4 rows high and an own critter has two, so a lift of 4 or 8 puts the lowest row
        // directly above the picture. The lift is in screen pixels and does not grow with the
        // scale.
        barTop = top + correctionY - (drawBars ? (m_ownCritter ? 8 : 4) : 0);
        if(g_worldSettings.drawCreatureBBox) {
            const int correctionX = static_cast<int>(correction.x * sx);
            const int bottom = static_cast<int>(maxY * sy + baseY) + correctionY;
            drawBox(left + correctionX, top + correctionY, right + correctionX, bottom, point.x, parentRect);
        }
    }

    const int barLeft = static_cast<int>(centerX - barHalfWidth);
    Rect background(Point(barLeft, barTop), Point(barLeft + barWidth, barTop + 3));
    background.bind(parentRect);

    // A monster's name is followed by its tag in brackets, the whole line centred.
    const bool tagLayout = isMonster() && !g_worldSettings.customColorsDisabled;
    const Size nameSize = m_nameCache.getTextSize();
    int lineWidth = nameSize.width();
    if(tagLayout)
        lineWidth += m_tagOpenCache.getTextSize().width() + m_tagCache.getTextSize().width() +
                     m_tagCloseCache.getTextSize().width();
    // Half of the whole line goes left of the centre: a name of 40, brackets of 4 each and a tag
    // of 22 make 70, so the name starts 35 pixels to the left.
    Rect nameRect =
        boundTextRect(Point(static_cast<int>(centerX - lineWidth * 0.5), barTop - nameGap), nameSize, parentRect);
    // Name and bar keep their gap when either would leave the visible rectangle.
    if(nameRect.top() == parentRect.top())
        background.translate(0, nameRect.top() + nameGap - background.top());
    // The test above handles the upper edge, this one the lower. With the visible top at 0 and
    // barTop 5, the name is held at 0 and the bar moves to 12. With the visible bottom at 479 and
    // barTop 490, the bar is held at 476 and the name moves to 464.
    if(background.bottom() == parentRect.bottom())
        nameRect.translate(0, background.top() - nameGap - nameRect.top());

    if(drawBars) {
        if(m_ownCritter) {
            Rect second(Point(barLeft, barTop + 4), Point(barLeft + barWidth, barTop + 7));
            second.bind(parentRect);
            emitOverlayRect(second, Color::black);
            emitOverlayRect(barFill(second, m_experiencePercent), useGray ? fillColor : Color::lightGray);
        }
        emitOverlayRect(background, Color::black);
        emitOverlayRect(barFill(background, m_healthPercent), fillColor);
    }

    if(drawFlags & drawNamesFlag) {
        // Later choices win: the base colour, then the override unless name styles are disabled,
        // then a mark of 1 or 2, which that setting does not switch off.
        Color nameColor = tagLayout ? m_nameColors[0] : fillColor;
        if(m_nameColorOverridden && !g_worldSettings.nameStylesDisabled)
            nameColor = m_nameColorOverride;
        if(m_nameMarked && m_nameMark == 1)
            nameColor = Color::lightBlue;
        else if(m_nameMarked && m_nameMark == 2)
            nameColor = Color::lightRed;
        // The shader variable is global, so it is set for this one draw and cleared right after;
        // otherwise the tag and later texts would still find it set.
        if(m_nameShader && !g_worldSettings.nameStylesDisabled)
            g_nameShader = m_nameShader;
        m_nameCache.draw(nameRect, nameColor);
        g_nameShader = nullptr;
        if(tagLayout) {
            // Each piece starts on the last column of the one before: a name from 100 to 139 puts
            // the bracket at 139. The row comes from nameRect after its shifts.
            const Rect open =
                boundTextRect(Point(nameRect.right(), nameRect.top()), m_tagOpenCache.getTextSize(), parentRect);
            const Rect tag = boundTextRect(Point(open.right(), nameRect.top()), m_tagCache.getTextSize(), parentRect);
            const Rect close =
                boundTextRect(Point(tag.right(), nameRect.top()), m_tagCloseCache.getTextSize(), parentRect);
            m_tagOpenCache.draw(open, m_nameColors[2]);
            m_tagCache.draw(tag, m_nameColors[1]);
            m_tagCloseCache.draw(close, m_nameColors[2]);
        }
    }

    // Taken from the bar's final place, so the icons follow when it was pushed. Shield and skull
    // share a row, and the emblem sits under the skull.
    const int iconX = static_cast<int>(background.left() + barHalfWidth);
    if(m_skull != 0)
        drawIcon(m_skullTexture, Point(iconX + iconSpacing, background.top() + iconTop));
    if(m_shield != 0 && m_showShieldTexture)
        drawIcon(m_shieldTexture, Point(iconX, background.top() + iconTop));
    if(m_emblem != 0)
        drawIcon(m_emblemTexture, Point(iconX + iconSpacing, background.top() + lowerIconTop));

    if(isPlayer())
        drawDuelOrMedals(background);
}

// Balls take precedence: while m_duelBalls is above 0, no medals are drawn.
void Creature::drawDuelOrMedals(const Rect& background)
{
    if(m_duelBalls > 0) {
        // Each ball at half its image's size, 9 pixels apart.
        const auto drawBall = [&](const std::string& path, int index) {
            if(const TexturePtr texture = cachedImage(path))
                emitOverlayTexture(Rect(Point(background.left() - duelBallOffset + duelBallSpacing * index,
                                              background.top() - duelBallOffset),
                                        Size(texture->getWidth() / 2, texture->getHeight() / 2)),
                                   texture);
        };
        // Later balls cover earlier ones in the same slot. With 3 balls, 2 left and an active one,
        // critballbw fills slots 0 to 2, critball covers 0 and 1, and critbally covers 1.
        for(int i = 0; i < m_duelBalls; ++i)
            drawBall("/images/game/critballbw", i);
        for(int i = 0; i < m_duelBallsLeft; ++i)
            drawBall("/images/game/critball", i);
        if(m_duelActiveBall)
            drawBall("/images/game/critbally", m_duelBallsLeft - 1);
        return;
    }

    const int size = g_worldSettings.medalSize;
    const int perRow = g_worldSettings.medalsPerRow;
    if(m_medals == 0 || perRow < 1)
        return;
    // Two bits per medal, 0 meaning none. A value of 9, binary 1001, gives medal 0 tier 1 and
    // medal 1 tier 2.
    const auto tierOf = [&](int medal) { return static_cast<int>(m_medals >> (2 * medal) & 3); };
    // The total is needed before drawing, because a shorter last row is centred by its own length.
    int count = 0;
    for(int medal = 0; medal < medalTiers; ++medal)
        count += tierOf(medal) != 0;
    // Rows grow upwards from above the name, each centred over the bar.
    int k = 0;
    // Going by tier first puts gold nearest the bar, then silver, then bronze; within a tier the
    // medal number decides.
    for(int tier = 1; tier <= 3; ++tier) {
        for(int medal = 0; medal < medalTiers; ++medal) {
            if(tierOf(medal) != tier)
                continue;
            const int row = k / perRow;
            const int col = k % perRow;
            // With 5 medals, 3 per row and size 10, index 4 falls in row 1, column 1. That row
            // holds 2 and is 21 wide, so the medal lands 14 pixels right of the bar's left edge
            // and 34 above its top.
            const int inRow = std::min(perRow, count - row * perRow);
            const int rowWidth = inRow * size + inRow - 1;
            const Point topLeft(background.left() + 13 - rowWidth / 2 + col * (size + 1),
                                background.top() - nameGap - size - 1 - row * (size + 1));
            const std::string path = "/images/game/medals/" + std::to_string(medal) + "_" + medalTierWords[tier - 1];
            if(const TexturePtr texture = cachedImage(path))
                emitOverlayTexture(Rect(topLeft, Size(size, size)), texture);
            // Counted even when the image is missing, so the other medals keep their places and a
            // gap remains.
            ++k;
        }
    }
}
