// Dialog units to pixels, as the old platform converted them for its 8-point dialog font: a
// horizontal unit is 6/4 pixels and a vertical one 13/8, rounded half away from zero. Plain
// arithmetic, so that whatever needs a control's place in pixels (the dialogs, the benchmark
// driver that clicks them) computes it the same way.
#pragma once

constexpr int HorizontalPixels(int du)
{
    return (du * 6 + 2) / 4;
}
constexpr int VerticalPixels(int du)
{
    return (du * 13 + 4) / 8;
}
