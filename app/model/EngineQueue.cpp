#include "app/model/EngineQueue.h"

namespace corvinelle::model {

EngineQueue::EngineQueue() {
    // One thread: jobs of equal priority leave the pool's queue first in, first out.
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("EngineQueue"));
}

EngineQueue::~EngineQueue() { pool_.waitForDone(); }

}  // namespace corvinelle::model
