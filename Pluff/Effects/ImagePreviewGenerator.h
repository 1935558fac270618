#pragma once
// A generator of one preview picture from an input record, throttled and made off the main
// thread: the picture of an effect tile, redrawn as its source or effect changes.
//
// - Setting the input starts the pipeline: at most one render per 100 ms interval, of the input
//   that is current when the interval ends (ten inputs within one interval give one render, of the
//   last). A newer render cancels the one queued or running.
// - Renders run on the effects queue (OperationQueue::effects()); the picture is computed there
//   and published on the main thread, where the generator lives.
// - An operation that gives no image, or whose render fails, leaves the shown picture alone;
//   setting the input to none neither renders nor clears it.
// - A generator that is destroyed publishes nothing more.

#include "Pluff/Runtime/OperationQueue.h"

#include "PluffCore/Image/Image.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace pluff {

// What every generator publishes, whatever its input.
class ImagePreviewPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds throttleInterval{100};

    // The latest finished preview; none until the first render is done.
    const std::optional<Image>& displayImage() const { return m_displayImage; }
    // True while a render is queued or running.
    bool isRendering() const { return m_operation != nullptr; }

signals:
    void displayImageChanged();

protected:
    explicit ImagePreviewPublisher(QObject* parent);
    ~ImagePreviewPublisher() override;

    // Renders the then-current input when the running interval ends (starting one if none runs).
    void scheduleRender();
    // The work for the current input; none when there is no input.
    virtual std::function<std::optional<Image>()> currentRender() const = 0;

private:
    void startRender();

    QTimer m_throttle;
    OperationPtr m_operation;
    std::uint64_t m_serial = 0;
    std::optional<Image> m_displayImage;
};

template <typename Input>
class ImagePreviewGenerator : public ImagePreviewPublisher {
public:
    // The processing step: the preview of an input, or none. Runs on the effects queue.
    using PreviewOperation = std::function<std::optional<Image>(const Input&)>;

    explicit ImagePreviewGenerator(PreviewOperation operation, QObject* parent = nullptr)
        : ImagePreviewPublisher(parent), m_operation(std::move(operation)) {}

    const std::optional<Input>& previewData() const { return m_previewData; }
    void setPreviewData(std::optional<Input> data) {
        m_previewData = std::move(data);
        if (m_previewData) scheduleRender();
    }

protected:
    std::function<std::optional<Image>()> currentRender() const override {
        if (!m_previewData || !m_operation) return {};
        return [operation = m_operation, data = *m_previewData] { return operation(data); };
    }

private:
    PreviewOperation m_operation;
    std::optional<Input> m_previewData;
};

} // namespace pluff
