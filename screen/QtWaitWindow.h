#pragma once
// The wait window of the application-server exchange: borderless, stay-on-top, 300 x 40 at x 10 and
// the primary screen's height minus 100, yellow, one centred panel with the text in bold Arial 11;
// a run the user may stop has a "Cancelar" button on it.
#include <memory>

#include "platform/app/WaitWindow.h"

class QWidget;

namespace kalvo {

class TQtWaitWindowFactory : public IWaitWindowFactory {
public:
    TQtWaitWindowFactory();
    ~TQtWaitWindowFactory() override;
    std::unique_ptr<IWaitWindow> Show(const std::string& title, const std::string& text) override;
    // With a "Cancelar" button at the panel's right end.
    std::unique_ptr<IWaitWindow> ShowCancellable(const std::string& title, const std::string& text,
                                                 std::function<void()> onCancel) override;

    // The window this factory shows at the moment, or null.
    QWidget* Current() const;

    struct TState;

private:
    std::shared_ptr<TState> FState; // shared with the windows, which may outlive the factory
};

} // namespace kalvo
