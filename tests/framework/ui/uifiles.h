#pragma once

// The style and UI files of the toolkit's tests, written as the markup emitter writes them, so each reads back
// to the same text.

#include <string>
#include <vector>

struct UIFile {
    std::string path;
    std::string text;
};

// Declarations: a unique style, a plain redeclaration it ignores and a unique one that replaces it, a base
// redeclared after a style derived it.
inline const UIFile stylesFile{"/ui/styles.krui", R"(Panel < UIWidget
  padding: 4
#Cell < UIWidget
  size: 10 10
Cell < UIWidget
  size: 99 99
#Cell < UIWidget
  size: 12 12
Chip < Cell
  margin: 1
Bar < Panel
  height: 30
  layout:
    type: horizontalBox
    spacing: 5
Base<UIWidget
  width: 5
Derived < Base
Base < UIWidget
  width: 7
)"};

// A screen: a bar of chips on top, a flowing grid that grows to its rows, a side panel declared after the grid
// that hooks to it, and a footer that follows the grid's bottom.
inline const UIFile mainFile{"/ui/main.krui", R"(Panel
  id: main
  anchors.fill: parent
  @onSetup: self.setups = (self.setups or 0) + 1
  Bar
    id: bar
    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    Chip
      id: chip1
    Chip
      id: chip2
      width: 20
  Panel
    id: list
    anchors.top: bar.bottom
    anchors.left: parent.left
    anchors.right: side.left
    layout:
      type: grid
      cell-size: 40 20
      flow: true
      fit-children: true
    Cell
    Cell
    Cell
    Cell
    Cell
    Cell
    Cell
    Cell
    Cell
    Cell
  Panel
    id: side
    width: 50
    anchors.top: bar.bottom
    anchors.right: parent.right
    anchors.bottom: parent.bottom
  Panel
    id: footer
    height: 10
    anchors.top: list.bottom
    anchors.left: list.left
    anchors.right: list.right
)"};

// A style file may hold declarations only.
inline const UIFile styleFileWithWidget{"/ui/widgetinstyles.krui", R"(Good < UIWidget
  width: 1
Panel
  id: stray
)"};

// Style text handed over in memory.
inline const UIFile memoryStyles{"[string]", "Good < UIWidget\n  width: 1\n"};

// Malformed UI files, each with the error its load reports.
struct BrokenUIFile {
    UIFile file;
    std::string error;
};

inline const std::vector<BrokenUIFile> brokenUIFiles = {
    {{"/ui/badindent.krui", "Panel\n  id: broken\n   width: 3\n"},
     "KRML error in '/ui/badindent.krui' at line 3: must indent every 2 spaces"},
    {{"/ui/unknownstyle.krui", R"(Fresh < Panel
  width: 3
Panel
  id: broken
  Missing
    id: ghost
)"},
     "KRML error in '/ui/unknownstyle.krui:5': 'Missing' is not a defined style"},
    {{"/ui/inheritanceloop.krui", R"(Loop1 < Loop2
  width: 1
Loop2 < Loop1
  width: 2
Loop1
  id: broken
)"},
     "KRML error in '/ui/inheritanceloop.krui:1': base style 'Loop2', is not defined"},
    {{"/ui/missinghook.krui", R"(Panel
  id: broken
  Panel
    id: a
    anchors.top: nowhere.bottom
)"},
     "KRML error in '/ui/missinghook.krui:3': widget 'a' is anchored to 'nowhere', which is not a sibling"},
    {{"/ui/anchorloop.krui", R"(Panel
  id: broken
  Panel
    id: a
    anchors.top: b.bottom
  Panel
    id: b
    anchors.top: a.bottom
)"},
     "KRML error in '/ui/anchorloop.krui:3': widget 'a' is anchored in a loop"},
    {{"/ui/twomains.krui", R"(Panel
  id: broken
Panel
  id: second
)"},
     "KRML error in '/ui/twomains.krui:3': cannot have multiple main widgets in krui files"},
    {{"/ui/noclass.krui", R"(Thing < Panel
  __class: NoSuchClass
Thing
  id: broken
)"},
     "KRML error in '/ui/noclass.krui:3': unable to create widget of type 'NoSuchClass'"},
    // Styles that hold each other as children.
    {{"/ui/stylesholdingeachother.krui", R"(Outer < UIWidget
  Inner
Inner < UIWidget
  Outer
Outer
  id: broken
)"},
     "KRML error in '/ui/stylesholdingeachother.krui:4': style 'Outer' holds a widget of its own style"},
    // A global that is no table has no create to ask for.
    {{"/ui/functionclass.krui", R"(Thing < Panel
  __class: print
Thing
  id: broken
)"},
     "KRML error in '/ui/functionclass.krui:3': unable to create widget of type 'print'"},
    // A base class that does not exist: the error names it and the classes there are.
    {{"/ui/unknownclass.krui", R"(Button < UIButton
  width: 3
UIWidget
  id: broken
  Button
)"},
     "KRML error in '/ui/unknownclass.krui:5': unable to create widget of type 'UIButton': there is no such widget "
     "class (the widget classes are "},
};

// Every file above; the one with bad indentation cannot be read at all.
inline std::vector<UIFile> allUIFiles()
{
    std::vector<UIFile> files = {stylesFile, mainFile, styleFileWithWidget, memoryStyles};
    for(const BrokenUIFile& broken : brokenUIFiles)
        files.push_back(broken.file);
    return files;
}
