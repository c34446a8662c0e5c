#pragma once

#include <client/world/declarations.h>
#include <client/world/outfit.h>

#include <framework/core/timer.h>
#include <framework/ui/uiwidget.h>

#include <optional>

class UICreature;
using UICreaturePtr = stdext::shared_object_ptr<UICreature>;

// Shows one creature's outfit outside the map: a creature of the world, or a private one made from an outfit.
// It plays the idle animation, previews walking, or holds a phase Lua chose. Phases step only when the widget
// is drawn, by the frame clock.
//
// Logic thread only.
class UICreature : public UIWidget {
public:
    // Milliseconds a phase lasts while Lua controls the animation, and while walking is previewed without it.
    static constexpr int ControlledPhaseMillis = 120;
    static constexpr int WalkPhaseMillis = 350;

    void drawSelf(Fw::DrawPane drawPane) override;

    void setCreature(const CreaturePtr& creature) { m_creature = creature; }
    CreaturePtr getCreature() const { return m_creature; }
    // Makes a private creature when there is none. Direction 1 faces north, 2 east, 4 west, anything else south.
    void setOutfit(const Outfit& outfit, int direction);
    void setFixedCreatureSize(bool fixed) { m_fixedCreatureSize = fixed; }
    bool isFixedCreatureSize() const { return m_fixedCreatureSize; }
    void setAnimatedWalk(bool animatedWalk);
    void setPreviewWalking(bool previewWalking);
    // A negative phase lets the animation run again.
    void setAnimationPhase(int phase);
    void setAnimationEnabled(bool enabled);
    void useCropSize(bool useCropSize) { m_useCropSize = useCropSize; }
    void setResizeFactor(float factor) { m_resizeFactor = factor; }
    void setPointAdjust(float adjust) { m_pointAdjust = adjust; }
    int getCurrentPhase() const { return m_currentPhase; }

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;

private:
    CreaturePtr m_creature;
    bool m_fixedCreatureSize = false;
    bool m_animatedWalk = false;
    Timer m_animationTimer;
    int m_currentPhase = 0;
    bool m_animationControl = false;
    bool m_animationEnabled = true;
    int m_requestedPhase = -1;
    bool m_useCropSize = false;
    std::optional<float> m_resizeFactor;
    std::optional<float> m_pointAdjust;
};
