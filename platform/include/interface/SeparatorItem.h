#pragma once
// BSeparatorItem: a line between groups of items in a menu; never chosen.

#include <interface/MenuItem.h>

class B_EXPORT BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem() : BMenuItem("", nullptr) { SetEnabled(false); }
    bool IsSeparator() const override { return true; }
};
