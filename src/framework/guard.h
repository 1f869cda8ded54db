#pragma once

#include <functional>
#include <utility>

namespace koral {

// Runs an event handler of ours: a silent abort ends it quietly, any other failure goes to the
// application object's error handler (a plain message box before one is installed). Nothing
// escapes into Qt's event loop.
// Answers whether the handler ran to its end.
bool runGuarded(const std::function<void()> &handler);

// A slot that runs the callable through runGuarded: connect(button, &QToolButton::clicked,
// this, guarded([this] { ... })).
template<typename Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto &&...) {
        runGuarded(handler);
    };
}

} // namespace koral
