#pragma once
// The alert details ("Email status", "Save-to-disk status") in the information window: one
// window of its own per request, not modal, freed when the user closes it. GUI thread.

#include "app/forms/StatusDetailsViewer.h"

class MemoDetailsViewer : public StatusDetailsViewer {
public:
    void showDetails(QWidget* parent, const QString& caption, const QString& text) override;
};
