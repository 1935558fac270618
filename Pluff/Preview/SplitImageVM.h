#pragma once
// The state behind the split before/after preview of one image: the processor's two sides,
// paced, and a caption for each (size, format, file size, pixel size). Main thread.
//
// - Pacing: a repeating 0.35 s tick; each side's results are paired with ticks in order, so
//   nothing shows before the first tick and quick successions come through one per tick. A tick
//   that finds no result waits for the next one — at most one tick per side waits, so after a
//   quiet spell one result shows at once and later ones are paced again.
// - The after side drops a result equal to the one shown; the after format follows the
//   processor's, absent values and repeats dropped.
// - The before caption is read from the working copy once, when the view model is made: size 0,
//   no format and "No file" when the copy has gone.

#include "Pluff/Preview/ItemProcessor.h"

#include "Pluff/Runtime/SettingKey.h"
#include "Pluff/Runtime/Timers.h"

#include <QObject>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace pluff {

// Whether the preview shows the split before/after, or the after image alone.
inline constexpr SettingKey<bool> previewShowsBeforeAfterKey{"previewShowsBeforeAfterKey", true};

// Results of one side paired with ticks in order; at most one unmatched tick waits.
template <class T>
class TickPairing {
public:
    // A new result: given back when a tick is waiting for it, else kept for the next tick.
    std::optional<T> value(T result) {
        if (m_tickWaiting) {
            m_tickWaiting = false;
            return result;
        }
        m_values.push_back(std::move(result));
        return std::nullopt;
    }
    // A tick: the oldest kept result, else the tick waits (one at the most).
    std::optional<T> tick() {
        if (m_values.empty()) {
            m_tickWaiting = true;
            return std::nullopt;
        }
        T first = std::move(m_values.front());
        m_values.pop_front();
        return first;
    }

private:
    std::deque<T> m_values;
    bool m_tickWaiting = false;
};

class SplitImageVM : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tickInterval{350};

    // The caption of one side (the image layer's ImageInfo is a probe's result).
    struct ImageInfo {
        Uuid id = Uuid::random();
        std::uint64_t size = 0;
        std::optional<std::string> format;
        std::optional<std::string> fileSize;
        std::optional<std::string> dimensions;
    };

    explicit SplitImageVM(std::shared_ptr<ItemProcessor> processor, TimerSource& timers = TimerSource::qt(),
                          QObject* parent = nullptr);
    ~SplitImageVM() override;

    const Uuid& id() const { return m_id; }
    const std::shared_ptr<Item>& item() const { return m_item; }
    const std::shared_ptr<ItemProcessor>& processor() const { return m_processor; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // The item's thumbnail; none without an item (the view shows its placeholder).
    const std::optional<Image>& gridImage() const { return m_gridImage; }
    const std::optional<ProcessedResult>& before() const { return m_before; }
    const std::optional<ProcessedResult>& after() const { return m_after; }
    const ImageInfo& beforeInfo() const { return m_beforeInfo; }
    const ImageInfo& afterInfo() const { return m_afterInfo; }

    // What a paced result does when it arrives.
    void showBefore(std::optional<ProcessedResult> result);
    void showAfter(std::optional<ProcessedResult> result);

signals:
    void changed();

private:
    void tick();

    Uuid m_id = Uuid::random();
    std::shared_ptr<ItemProcessor> m_processor;
    std::shared_ptr<Item> m_item;
    bool m_visible = false;
    std::optional<Image> m_gridImage;
    std::optional<ProcessedResult> m_before;
    std::optional<ProcessedResult> m_after;
    bool m_afterShown = false; // an after result (maybe none) was shown
    ImageInfo m_beforeInfo;
    ImageInfo m_afterInfo;
    std::optional<std::string> m_lastFormat;
    TickPairing<std::optional<ProcessedResult>> m_beforePairs;
    TickPairing<std::optional<ProcessedResult>> m_afterPairs;
    std::unique_ptr<SingleShotTimer> m_ticks;
};

} // namespace pluff
