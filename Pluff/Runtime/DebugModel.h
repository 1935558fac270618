#pragma once
// Two live counters about effect rendering, for diagnostics: how many operations the effects queue
// holds at the moment, and how many effect renders have finished since launch. Nothing in the
// program reads them. The queue count follows the queue by itself (its count notice, taken on the
// main thread); the render count is raised by the effect renderers, once per finished render.
// Neither is stored or reset.
//
// Main thread.

#include <QObject>

namespace pluff {

class OperationQueue;

class DebugModel : public QObject {
    Q_OBJECT
public:
    // The application's model over OperationQueue::effects(), made on first use.
    static DebugModel& shared();

    // Follows `queue`, which must outlive the model; `operations` starts at its count now.
    explicit DebugModel(OperationQueue& queue, QObject* parent = nullptr);
    ~DebugModel() override;

    int operations() const { return m_operations; }
    int operationsRun() const { return m_operationsRun; }
    // One more finished render.
    void raiseOperationsRun();

signals:
    void operationsChanged(int operations);
    void operationsRunChanged(int operationsRun);

private:
    void readCount();

    OperationQueue& m_queue;
    int m_observer = 0;
    int m_operations = 0;
    int m_operationsRun = 0;
};

} // namespace pluff
