#pragma once
// Brings forward the tab pages that hold a widget, as a user turns to a control before using it.

#include <utility>
#include <vector>

#include <QTabWidget>
#include <QWidget>

// Turns every tab page that holds `widget` to the front, outermost first.
inline void turnToPageOf(QWidget* widget)
{
    std::vector<std::pair<QTabWidget*, QWidget*>> pages;
    for (QWidget* p = widget; p && !p->isWindow(); p = p->parentWidget()) {
        QWidget* stack = p->parentWidget();
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(p) >= 0)
            pages.emplace_back(tabs, p);
    }
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        page->first->setCurrentWidget(page->second);
}
