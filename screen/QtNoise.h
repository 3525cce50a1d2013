#pragma once
// Qt writes a few warnings to standard error that say nothing to the person at the screen and
// nothing wrong about the module: a missing XDG_RUNTIME_DIR (Qt makes its own folder), a platform
// plugin that cannot pass size hints (Xvfb, offscreen), a print or page setup dialog on the PDF
// printer that stands in when there is no system printer. QuietQtNoise drops exactly those and
// hands every other message to the handler that was in place, so real warnings still show.

namespace kalvo {

// Before the QApplication is made, so the warnings of its start-up are filtered too. Calling it again
// keeps one filter.
void QuietQtNoise();

// True for a message QuietQtNoise drops.
bool IsQtNoise(const char* message);

} // namespace kalvo
