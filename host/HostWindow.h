#pragma once
// Puts the screen inside the window the host hands over. A Qt host in this process gives one of its
// own widgets: the screen becomes its child. Any other host gives a foreign native window: the
// screen's native window is parented to it. Either way the screen fills the host window's client
// area and follows its resizes.
#include <cstdint>

class QWidget;

namespace kalvo {

// The process's QApplication: the host's when there is one, otherwise one made once for the module,
// which then runs on the host's own event loop.
void EnsureGuiApplication();

// Makes `form` a child of `parentWindow` (0: a top-level window of its own) and fits it to the
// parent's client area. Raises Exception for a window id that names no window.
void EmbedInHostWindow(QWidget& form, std::uintptr_t parentWindow);

// Fits an embedded form to its host window again (after a hide, say).
void FitToHostWindow(QWidget& form);

} // namespace kalvo
