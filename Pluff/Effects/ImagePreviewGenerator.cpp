/*
 * Renders a preview picture in the background and publishes it on the main thread. Requests pass
 * through a single-shot timer; when it fires, the previous operation is cancelled and a new one
 * queued under a fresh serial number.
 */
#include "Pluff/Effects/ImagePreviewGenerator.h"

#include "Pluff/Runtime/DebugModel.h"

#include "PluffCore/Base/Error.h"

#include <QPointer>

#include <vips/vips8>

namespace pluff {

ImagePreviewPublisher::ImagePreviewPublisher(QObject* parent) : QObject(parent) {
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(throttleInterval);
    connect(&m_throttle, &QTimer::timeout, this, &ImagePreviewPublisher::startRender);
}

ImagePreviewPublisher::~ImagePreviewPublisher() {
    if (m_operation) m_operation->cancel();
}

void ImagePreviewPublisher::scheduleRender() {
    // A running timer is not restarted, so a steady stream of requests still renders once per
    // interval instead of waiting for a pause.
    if (!m_throttle.isActive()) m_throttle.start();
}

void ImagePreviewPublisher::startRender() {
    auto render = currentRender();
    if (!render) return;
    if (m_operation) m_operation->cancel();
    const std::uint64_t serial = ++m_serial;
    QPointer<ImagePreviewPublisher> self(this);
    m_operation = OperationQueue::effects().addOperation([self, serial, render = std::move(render)](Operation& operation) {
        if (operation.isCancelled()) return;
        std::optional<Image> picture;
        try {
            picture = render();
            // Computed here, not when the view first draws it.
            if (picture && !picture->isEmpty()) picture = Image(picture->vips().copy_memory());
            else picture.reset();
        } catch (const vips::VError&) {
            vips_error_clear();
            picture.reset();
        } catch (const Error&) {
            picture.reset();
        }
        if (operation.isCancelled()) return;
        runOnMainThread([self, serial, picture = std::move(picture)] {
            if (picture) DebugModel::shared().raiseOperationsRun();
            // Cancelling may come too late: if render 4 finishes after render 5 began, the serial
            // is 5 and picture 4 is dropped.
            if (!self || self->m_serial != serial) return;
            self->m_operation.reset();
            // A failed or empty render leaves the last picture showing.
            if (!picture) return;
            self->m_displayImage = picture;
            emit self->displayImageChanged();
        });
    });
}

} // namespace pluff
