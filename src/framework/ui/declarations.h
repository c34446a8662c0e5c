/*
 * Lets other headers name pointers to widgets, layouts and anchors, and lists of widgets, without
 * including the classes themselves. Code that calls into one of these objects needs that class's
 * own header as well, as the profile card does for UIWidget.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

#include <deque>

class UIManager;
class UIWidget;
class UILayout;
class UIBoxLayout;
class UIHorizontalLayout;
class UIVerticalLayout;
class UIGridLayout;
class UIAnchor;
class UIAnchorGroup;
class UIAnchorLayout;

using UIWidgetPtr = stdext::shared_object_ptr<UIWidget>;
using UILayoutPtr = stdext::shared_object_ptr<UILayout>;
using UIBoxLayoutPtr = stdext::shared_object_ptr<UIBoxLayout>;
using UIHorizontalLayoutPtr = stdext::shared_object_ptr<UIHorizontalLayout>;
using UIVerticalLayoutPtr = stdext::shared_object_ptr<UIVerticalLayout>;
using UIGridLayoutPtr = stdext::shared_object_ptr<UIGridLayout>;
using UIAnchorPtr = stdext::shared_object_ptr<UIAnchor>;
using UIAnchorGroupPtr = stdext::shared_object_ptr<UIAnchorGroup>;
using UIAnchorLayoutPtr = stdext::shared_object_ptr<UIAnchorLayout>;

// Children in drawing order; lookups that find several widgets return one of these.
using UIWidgetList = std::deque<UIWidgetPtr>;
