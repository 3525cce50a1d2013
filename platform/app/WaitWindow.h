#pragma once
// A stay-on-top "please wait" window, shown for the length of one blocking exchange. The data layer
// knows it only through this factory; the screen layer installs a widget implementation.
#include <functional>
#include <memory>
#include <string>

namespace kalvo {

class IWaitWindow {
public:
    // Destruction closes and releases the window.
    virtual ~IWaitWindow() = default;
};

class IWaitWindowFactory {
public:
    virtual ~IWaitWindowFactory() = default;
    // Creates, shows and paints the window at once, before the caller blocks.
    virtual std::unique_ptr<IWaitWindow> Show(const std::string& title, const std::string& text) = 0;
    // The same with a "Cancelar" button that calls `onCancel`; a factory without one shows the
    // plain window.
    virtual std::unique_ptr<IWaitWindow> ShowCancellable(const std::string& title, const std::string& text,
                                                         std::function<void()> onCancel) {
        return Show(title, text);
    }
};

} // namespace kalvo
