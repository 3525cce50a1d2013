#pragma once
// Start-up of the stock screen inside the host (CallProc), the re-placement the host may ask for
// (NewPosition), and the open and close notifications sent back to the host program. The module-wide
// state the host contract requires lives here and nowhere else: the handle of the latest screen and
// the host's token of the latest CallProc.
#include <cstdint>
#include <string>

namespace kalvo {

class TDBGrid;
class TFormPrincipal;

// What the host passes to CallProc, already read from its strings (UTF-8). The fourth and eighth
// arguments carry nothing the module uses.
struct TCallProcArgs {
    std::string Caption;
    std::uintptr_t ParentWindow = 0;
    std::int32_t Token = 0;
    std::string DatabaseName;
    std::string UserName;
    std::string Password;
};

inline constexpr const char* LimitedStartMessage = "Módulo iniciando com recursos limitados.";
inline constexpr const char* ColumnsRegistryKey = "KRV\\Campos";

// Makes, connects and shows a new screen as a child of the host window. Every failure ends start-up
// with the "recursos limitados" box and leaves what was made in place. Returns the screen (null when
// it could not be made); it frees itself when it is closed.
TFormPrincipal* CallProc(const TCallProcArgs& args) noexcept;

// Hides the latest screen and shows it again filling its host window; nothing without a screen.
void NewPosition() noexcept;

// The host program's SetLibOpen / ResetLibOpen with the current token; every failure is silent.
void CallSetLibOpen() noexcept;
void CallResetLibOpen() noexcept;

// Blue titles (red 86, green 125, blue 176), white bold font, on every column of the grid.
void StyleGridTitles(TDBGrid& grid);

// The module-wide state, for the host boundary's own checks.
std::uintptr_t CurrentFormHandle() noexcept;
std::int32_t CurrentLibToken() noexcept;

} // namespace kalvo
