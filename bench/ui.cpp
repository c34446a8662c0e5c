// A screen of 2000 widgets under a 1280 x 720 root: 20 bands of 36 pixels, stacked by anchors (each band's top on
// the previous band's bottom, its sides on the root's), each holding 99 cells 10 pixels wide placed from the
// band's right edge with gaps of 2: the even bands by a right-aligned row layout (last child rightmost), the odd
// ones by a chain of anchors (each cell's right edge on the left edge of the cell before it, less its margin).
// Every width change of the root moves all 2000 widgets; the start checks that both ways give the same
// rectangles.
// - layout pass: the root's width toggles between 1280 and 1279, the layouts place every widget and the
//   dispatcher runs the deferred work (geometry notifications, the parents' re-checks) as the next frame would;
// - mouse moves: 10 000 moves over the screen routed through g_ui (hover, move handlers).
// Each is set beside a hand-written loop that computes the same rectangles (or hit-tests the same rectangles)
// over plain arrays, run first; "x_anchor" is the time over the hand-written loop's. No window: the manager only
// lays out and routes.
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/platform/inputevent.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

constexpr int Bands = 20;
constexpr int CellsPerBand = 99;
constexpr int BandHeight = 36;
constexpr int CellWidth = 10;
constexpr int Gap = 2;
constexpr int RootHeight = 720;
constexpr std::array<int, 2> RootWidths = {1280, 1279};
constexpr int MouseMoves = 10000;

double s_layoutAnchorMicros = 0;
double s_moveAnchorMicros = 0;

// The same rectangles computed straight into an array, in child order: band by band, each band's cells by their
// distance from its right edge. A right-aligned row ends one pixel short of the edge and steps by the left
// margin; the anchor chain starts at the edge less the right margin.
void handWrittenLayout(int rootWidth, std::vector<Rect>& rects)
{
    rects.resize(Bands * (CellsPerBand + 1));
    for(int band = 0; band < Bands; ++band) {
        const int top = band * (BandHeight - 1);
        const int bottom = top + BandHeight - 1;
        Rect* const panel = &rects[band * (CellsPerBand + 1)];
        panel[0] = Rect(Point(0, top), Point(rootWidth - 1, bottom));
        const bool row = band % 2 == 0;
        int right = row ? rootWidth - 2 : rootWidth - 1 - Gap;
        for(int fromEdge = 0; fromEdge < CellsPerBand; ++fromEdge) {
            const int child = row ? CellsPerBand - fromEdge : fromEdge + 1;
            panel[child] = Rect(Point(right - CellWidth + 1, top), Point(right, bottom));
            // An anchor hooks the left edge of the cell before, which is inside that cell: one pixel less.
            right -= row ? CellWidth + Gap : CellWidth + Gap - 1;
        }
    }
}

// Every widget's rectangle, in the same order.
std::vector<Rect> widgetRects()
{
    std::vector<Rect> rects;
    for(const UIWidgetPtr& panel : g_ui.getRootWidget()->getChildren()) {
        rects.push_back(panel->getRect());
        for(const UIWidgetPtr& cell : panel->getChildren())
            rects.push_back(cell->getRect());
    }
    return rects;
}

void startUI()
{
    static bool started = false;
    if(started)
        return;
    started = true;
    g_lua.init();
    registerUIManagerLuaFunctions();
    registerUIWidgetLuaFunctions();
    g_ui.init();
    g_ui.resize(Size(RootWidths[0], RootHeight));

    const UIWidgetPtr root = g_ui.getRootWidget();
    for(int band = 0; band < Bands; ++band) {
        const UIWidgetPtr panel(new UIWidget);
        panel->setRect(Rect(0, 0, 1, BandHeight));
        root->addChild(panel);
        panel->addAnchor(Fw::AnchorTop, band == 0 ? "parent" : "prev", band == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
        panel->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        panel->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        if(band % 2 == 0) {
            const UIHorizontalLayoutPtr row(new UIHorizontalLayout(panel));
            row->setAlignRight(true);
            panel->setLayout(row);
        }
        for(int cell = 0; cell < CellsPerBand; ++cell) {
            const UIWidgetPtr widget(new UIWidget);
            widget->setRect(Rect(0, 0, CellWidth, BandHeight));
            widget->setMarginLeft(band % 2 == 0 ? Gap : 0);
            widget->setMarginRight(band % 2 == 0 ? 0 : Gap);
            panel->addChild(widget);
            if(band % 2 == 1) {
                widget->addAnchor(Fw::AnchorRight, cell == 0 ? "parent" : "prev",
                                  cell == 0 ? Fw::AnchorRight : Fw::AnchorLeft);
                widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
                widget->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
            }
        }
    }
    g_dispatcher.poll();

    std::vector<Rect> expected;
    handWrittenLayout(RootWidths[0], expected);
    if(widgetRects() != expected) {
        std::cerr << "the layouts and the hand-written loop disagree\n";
        std::abort();
    }
}

Point mousePoint(int i)
{
    return Point((i * 37) % RootWidths[0], (i * 11) % RootHeight);
}

double microsPerIteration(std::chrono::steady_clock::time_point start, int64_t iterations, int perIteration)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(iterations) / perIteration;
}

void BM_LayoutPassHandWritten(benchmark::State& state)
{
    std::vector<Rect> rects;
    rects.reserve(Bands * (CellsPerBand + 1));
    int toggle = 0;
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        handWrittenLayout(RootWidths[toggle ^= 1], rects);
        benchmark::DoNotOptimize(rects.data());
    }
    s_layoutAnchorMicros = microsPerIteration(start, state.iterations(), 1);
    state.SetItemsProcessed(state.iterations() * Bands * (CellsPerBand + 1));
}
BENCHMARK(BM_LayoutPassHandWritten);

void BM_LayoutPass(benchmark::State& state)
{
    startUI();
    int toggle = 0;
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        g_ui.resize(Size(RootWidths[toggle ^= 1], RootHeight));
        g_dispatcher.poll();
    }
    const double micros = microsPerIteration(start, state.iterations(), 1);
    state.counters["us_per_pass"] = micros;
    state.counters["x_anchor"] = micros / s_layoutAnchorMicros;
    state.SetItemsProcessed(state.iterations() * Bands * (CellsPerBand + 1));
    g_ui.resize(Size(RootWidths[0], RootHeight));
    g_dispatcher.poll();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);

// Hit-tests the same rectangles: the topmost band that holds the point, then its last cell that does.
void BM_MouseMovesHandWritten(benchmark::State& state)
{
    std::vector<Rect> rects;
    handWrittenLayout(RootWidths[0], rects);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int i = 0; i < MouseMoves; ++i) {
            const Point point = mousePoint(i);
            int hit = -1;
            for(int band = Bands - 1; band >= 0 && hit < 0; --band) {
                const int first = band * (CellsPerBand + 1);
                if(!rects[first].contains(point))
                    continue;
                hit = first;
                for(int cell = CellsPerBand; cell >= 1; --cell) {
                    if(rects[first + cell].contains(point)) {
                        hit = first + cell;
                        break;
                    }
                }
            }
            benchmark::DoNotOptimize(hit);
        }
    }
    s_moveAnchorMicros = microsPerIteration(start, state.iterations(), MouseMoves);
    state.SetItemsProcessed(state.iterations() * MouseMoves);
}
BENCHMARK(BM_MouseMovesHandWritten);

void BM_MouseMoves(benchmark::State& state)
{
    startUI();
    InputEvent event;
    event.type = Fw::MouseMoveInputEvent;
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int i = 0; i < MouseMoves; ++i) {
            const Point point = mousePoint(i);
            event.mouseMoved = point - event.mousePos;
            event.mousePos = point;
            g_ui.inputEvent(event);
        }
        g_dispatcher.poll();
    }
    const double micros = microsPerIteration(start, state.iterations(), MouseMoves);
    state.counters["us_per_event"] = micros;
    state.counters["x_anchor"] = micros / s_moveAnchorMicros;
    state.SetItemsProcessed(state.iterations() * MouseMoves);
}
BENCHMARK(BM_MouseMoves)->Unit(benchmark::kMillisecond);

}
