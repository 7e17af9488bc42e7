#pragma once
// The main window of Harrowick. For now an empty window with the product caption; the group
// tree, site grid and page view are added by the main-window work.

#include <QMainWindow>

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
};
