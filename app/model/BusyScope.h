#pragma once

// isBusy from its construction to every way out of a chain, a cancelled one included (when the
// model is gone by then, nothing is touched).
//
// Threads: main thread, inside the model's chains.

#include <QPointer>

#include "app/model/AppModel.h"

namespace corvinelle::model {

class BusyScope {
public:
    explicit BusyScope(AppModel* model) : model_(model) { model->setIsBusy(true); }
    ~BusyScope() {
        if (model_) model_->setIsBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<AppModel> model_;
};

}  // namespace corvinelle::model
