#pragma once

#include <Qt>

class QWidget;

// Windows that float above the others without a taskbar entry, as the notes do. Each window
// system has its own way to ask for that and keep such windows shown.

// The window type to give such a window, with Qt::FramelessWindowHint and
// Qt::WindowStaysOnTopHint beside it.
Qt::WindowFlags genre_flottante();
// Keeps the window off the taskbar and the pager. Called each time before it is shown, while
// the window system has not mapped it yet.
void avant_de_montrer_flottante(QWidget* fenetre);
