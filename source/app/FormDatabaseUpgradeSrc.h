#pragma once
// The notice shown while the data file is upgraded at start-up.

#include <QDialog>

#include "app/store/UpgradeNotice.h"

class TFormDatabaseUpgrade : public QDialog, public UpgradeNotice {
    Q_OBJECT
public:
    explicit TFormDatabaseUpgrade(QWidget* parent = nullptr);

    // UpgradeNotice: show() paints the notice at once, since the upgrade blocks the event loop.
    void show() override;
    void close() override;
};
