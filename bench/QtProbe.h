#pragma once
// Notes the first paint of a window: the moment it is shown on the screen.
#include <QEvent>
#include <QObject>
#include <functional>

#include "BenchUtil.h"

namespace bench {

class FirstPaint : public QObject {
  public:
    // onShown runs from the event loop once the first paint has been handled.
    explicit FirstPaint(std::function<void(long long shownNs)> onShown)
        : onShown_(std::move(onShown)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            seen_ = true;
            const long long ns = MonotonicNs();
            QMetaObject::invokeMethod(
                this, [this, ns] { onShown_(ns); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void(long long)> onShown_;
    bool seen_ = false;
};

}  // namespace bench
