/*
 * Draws a creature's outfit into the padding rectangle and decides which animation phase it shows.
 * The setters and style keys only change the creature, the flags and the phase counters. Each
 * foreground draw then reads them, steps m_currentPhase at most once when the timer has run long
 * enough, and hands the phase to the creature. Once setPreviewWalking, setAnimationPhase or
 * setAnimationEnabled has been called, m_animationControl stays set and drawing keeps to the
 * controlled branch.
 */
#include <client/mapview/uicreature.h>

#include <client/appearance/thingtype.h>
#include <client/world/creature.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <functional>

namespace {

constexpr float DefaultResizeFactor = 0.75f;

Krc::Direction facing(int direction)
{
    switch(direction) {
    case 1:
        return Krc::North;
    case 2:
        return Krc::East;
    case 4:
        return Krc::West;
    default:
        return Krc::South;
    }
}

int phasesOf(const ThingType* type)
{
    // At least 1 even for a null type or one that reports no phases, because drawSelf divides by
    // the result.
    return type ? std::max(1, type->getAnimationPhases()) : 1;
}

// The part of the outfit a style key sets: its look type or one of the four palette parts with its colour.
using OutfitKey = std::function<void(Outfit&, int)>;
// Each entry changes one part and leaves the rest, so it has to be given the outfit as it stands.
const std::pair<const char*, OutfitKey> OutfitKeys[] = {
    {"outfit-id", [](Outfit& o, int v) { o.setId(v); }},     {"outfit-head", [](Outfit& o, int v) { o.setHead(v); }},
    {"outfit-body", [](Outfit& o, int v) { o.setBody(v); }}, {"outfit-legs", [](Outfit& o, int v) { o.setLegs(v); }},
    {"outfit-feet", [](Outfit& o, int v) { o.setFeet(v); }},
};

}

void UICreature::setOutfit(const Outfit& outfit, int direction)
{
    // A creature given through setCreature is kept and changed in place, not replaced by a private
    // one.
    if(!m_creature)
        m_creature = CreaturePtr(new Creature);
    m_creature->setDirection(facing(direction));
    m_creature->setOutfit(outfit);
}

void UICreature::setAnimatedWalk(bool animatedWalk)
{
    m_currentPhase = 0;
    m_animatedWalk = animatedWalk;
    if(animatedWalk)
        m_animationTimer.restart();
}

void UICreature::setPreviewWalking(bool previewWalking)
{
    // Control moves the preview from the 350 ms walking branch of drawSelf to the 120 ms one.
    m_animationControl = true;
    setAnimatedWalk(previewWalking);
}

void UICreature::setAnimationPhase(int phase)
{
    m_animationControl = true;
    m_requestedPhase = phase;
    // A negative phase leaves m_currentPhase alone, so the animation goes on from the phase last
    // held instead of from 0.
    if(phase >= 0)
        m_currentPhase = phase;
}

void UICreature::setAnimationEnabled(bool enabled)
{
    m_animationControl = true;
    m_animationEnabled = enabled;
    // Time spent disabled must not count towards the next phase.
    m_animationTimer.restart();
}

void UICreature::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "fixed-creature-size") {
            setFixedCreatureSize(node->value<bool>());
            continue;
        }
        for(const auto& [key, apply] : OutfitKeys) {
            if(node->tag() != key)
                continue;
            // Starting from the current outfit lets the keys of one style add up: outfit-head
            // after outfit-id keeps the id.
            Outfit outfit = m_creature ? m_creature->getOutfit() : Outfit();
            apply(outfit, node->value<int>());
            // Every outfit key of a style faces the outfit east.
            setOutfit(outfit, 2);
        }
    }
}

void UICreature::drawSelf(Fw::DrawPane drawPane)
{
    if(!(drawPane & Fw::ForegroundPane))
        return;
    UIWidget::drawSelf(drawPane);
    if(!m_creature)
        return;

    const Rect rect = getPaddingRect();
    emitSetColor(getImageColor());
    const float scale = m_resizeFactor.value_or(DefaultResizeFactor);
    const float adjust = m_pointAdjust.value_or(0.0f);
    const ThingType* type = m_creature->rawGetThingType();
    // The walking group can have its own number of phases. Without a group the type itself serves,
    // and it may be null.
    const ThingType* walking = type && type->getWalkingGroup() ? type->getWalkingGroup().get() : type;
    const Krc::Direction direction = m_creature->getDirection();

    if(m_animationControl) {
        const int phases = phasesOf(m_animatedWalk ? walking : type);
        // A late draw still moves one phase only: after 500 ms the step is one, not four.
        if(m_requestedPhase < 0 && m_animationEnabled && m_animationTimer.ticksElapsed() >= ControlledPhaseMillis) {
            m_currentPhase = (m_currentPhase + 1) % phases;
            m_animationTimer.restart();
        }
        // A held phase, or one left from another outfit, can exceed the count: phase 9 of 4 phases
        // is drawn as 1.
        const int phase = (m_requestedPhase >= 0 ? m_requestedPhase : m_currentPhase) % phases;
        m_creature->drawOutfit(rect, !m_fixedCreatureSize, direction, m_animatedWalk, phase, m_useCropSize, scale,
                               adjust, true, false, phase);
        return;
    }
    if(m_animatedWalk) {
        if(m_animationTimer.ticksElapsed() >= WalkPhaseMillis) {
            // With 3 phases this runs 0, 1, 2, 0. A leftover phase past the end also falls back to
            // 0.
            m_currentPhase = m_currentPhase + 1 < phasesOf(walking) ? m_currentPhase + 1 : 0;
            m_animationTimer.restart();
        }
        m_creature->drawOutfit(rect, !m_fixedCreatureSize, direction, true, m_currentPhase, m_useCropSize, scale,
                               adjust, false, true, -1);
        return;
    }
    m_creature->drawOutfit(rect, !m_fixedCreatureSize, direction, false, 0, m_useCropSize, scale, adjust, false, true,
                           -1);
}
