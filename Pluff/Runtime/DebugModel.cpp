#include "Pluff/Runtime/DebugModel.h"

#include "Pluff/Runtime/OperationQueue.h"

#include <QPointer>

namespace pluff {

DebugModel& DebugModel::shared() {
    static auto* model = new DebugModel(OperationQueue::effects());
    return *model;
}

DebugModel::DebugModel(OperationQueue& queue, QObject* parent) : QObject(parent), m_queue(queue) {
    m_operations = m_queue.operationCount();
    // The notice comes on whichever thread changed the count; the count is read again on the main
    // thread, so notices that arrive out of order still leave the latest count.
    m_observer = m_queue.addCountObserver([self = QPointer<DebugModel>(this)] {
        runOnMainThread([self] {
            if (self) self->readCount();
        });
    });
}

DebugModel::~DebugModel() { m_queue.removeCountObserver(m_observer); }

void DebugModel::readCount() {
    const int count = m_queue.operationCount();
    if (count == m_operations) return;
    m_operations = count;
    emit operationsChanged(count);
}

void DebugModel::raiseOperationsRun() {
    ++m_operationsRun;
    emit operationsRunChanged(m_operationsRun);
}

} // namespace pluff
