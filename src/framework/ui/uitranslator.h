#pragma once

#include <framework/const.h>

#include <string>

// Turn the words of style files into the toolkit's enumerations. Pure: an unknown word gives the invalid state
// or the "none" value of its enumeration, and the caller decides what to report.
namespace Fw {

// Lower-cased, surrounding white space trimmed.
WidgetState translateState(std::string state);
AutoFocusPolicy translateAutoFocusPolicy(std::string policy);
// Lower-cased, every space removed (other white space stays), so "Top Left" reads as "topleft".
AlignmentFlag translateAlignment(std::string alignment);
AnchorEdge translateAnchorEdge(std::string anchorEdge);

// The words the two translations above know, as style files write them, for messages: "left, right, ...".
std::string alignmentWords();
std::string anchorEdgeWords();

}
