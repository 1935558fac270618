/*
 * Passes each side's results through its own TickPairing and shows one only when the pairing hands
 * it back, either from the processor's signal, if a tick was waiting, or from tick(). showBefore
 * and showAfter then store the result, refresh the caption and emit changed().
 */
#include "Pluff/Preview/SplitImageVM.h"

#include "Pluff/Runtime/FileHelpers.h"

namespace pluff {

SplitImageVM::SplitImageVM(std::shared_ptr<ItemProcessor> processor, TimerSource& timers, QObject* parent)
    : QObject(parent), m_processor(std::move(processor)), m_item(m_processor ? m_processor->item() : nullptr) {
    if (m_item) {
        m_gridImage = m_item->gridImage();
        const std::filesystem::path copy = m_item->volatileURL()->tmpURL();
        std::error_code error;
        const auto bytes = std::filesystem::file_size(copy, error);
        m_beforeInfo.size = error ? 0 : std::uint64_t(bytes);
        const QString format = imageFormatName(copy);
        if (!format.isEmpty()) m_beforeInfo.format = format.toStdString();
        m_beforeInfo.fileSize = fileSizeDescription(copy).toStdString();
    }
    m_ticks = timers.makeTimer([this] {
        // The timer fires once per start, so it is started again before the tick's work to keep
        // the beat going.
        m_ticks->start(tickInterval);
        tick();
    });
    m_ticks->start(tickInterval);
    if (!m_processor) return;
    // The processor's current sides count as its first results.
    m_beforePairs.value(m_processor->before());
    // No tick has run yet, so both values are queued and the returned nothing can be ignored.
    m_afterPairs.value(m_processor->after());
    connect(m_processor.get(), &ItemProcessor::beforeChanged, this, [this] {
        if (auto paired = m_beforePairs.value(m_processor->before())) showBefore(std::move(*paired));
    });
    connect(m_processor.get(), &ItemProcessor::afterChanged, this, [this] {
        if (auto paired = m_afterPairs.value(m_processor->after())) showAfter(std::move(*paired));
    });
    auto followFormat = [this] {
        const auto& format = m_processor->afterFormat();
        if (!format || format == m_lastFormat) return;
        m_lastFormat = format;
        m_afterInfo.format = format;
        emit changed();
    };
    connect(m_processor.get(), &ItemProcessor::afterFormatChanged, this, followFormat);
    // The signal reports only later changes, so a format that is already known is picked up by
    // hand.
    followFormat();
}

SplitImageVM::~SplitImageVM() = default;

void SplitImageVM::setVisible(bool visible) {
    if (m_visible == visible) return;
    m_visible = visible;
    emit changed();
}

void SplitImageVM::tick() {
    if (auto paired = m_beforePairs.tick()) showBefore(std::move(*paired));
    if (auto paired = m_afterPairs.tick()) showAfter(std::move(*paired));
}

void SplitImageVM::showBefore(std::optional<ProcessedResult> result) {
    m_before = std::move(result);
    m_beforeInfo.dimensions = m_before ? m_before->dimensions : std::nullopt;
    emit changed();
}

void SplitImageVM::showAfter(std::optional<ProcessedResult> result) {
    // Before the first result m_after is already empty, so without the flag a first result of none
    // would count as a repeat and never be announced.
    if (m_afterShown && result == m_after) return; // the same result again changes nothing
    m_afterShown = true;
    m_after = std::move(result);
    if (!m_after) {
        // Only the file size goes; the caption keeps the last format, size and dimensions.
        m_afterInfo.fileSize.reset();
    } else {
        m_afterInfo.size = m_after->size;
        m_afterInfo.format = m_after->format;
        m_afterInfo.fileSize = m_after->dataSize;
        m_afterInfo.dimensions = m_after->dimensions;
    }
    emit changed();
}

} // namespace pluff
