#include "animatedtext.h"

void AnimatedText::setColor(int color)
{
    constexpr int cubeSteps = 6;
    constexpr int stepValue = 51;
    if(color < 1 || color > 215) {
        m_color = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const int red = color / (cubeSteps * cubeSteps);
    const int green = color / cubeSteps % cubeSteps;
    const int blue = color % cubeSteps;
    m_color = Color(red * stepValue, green * stepValue, blue * stepValue);
}
