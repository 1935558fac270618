#pragma once
// How the filters' observable objects (filters, textures, texture libraries) announce changes: on
// the main thread, whichever thread made the change or the object. Packs are decoded on background
// threads; their objects are handed to the main thread as they are made.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace pluff {

// Gives a new object (no parent yet) to the application's thread, when there is an application.
inline void adoptByMainThread(QObject* object) {
    if (auto* app = QCoreApplication::instance(); app && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

// Emits `signal` now when called on the object's thread, else queues it there (a queued emission
// is dropped when the object is gone by then).
template <class Object>
void announce(Object* object, void (Object::*signal)()) {
    if (QThread::currentThread() == object->thread())
        (object->*signal)();
    else
        QMetaObject::invokeMethod(object, signal, Qt::QueuedConnection);
}

} // namespace pluff
