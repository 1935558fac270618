#pragma once
// What the inspector's side panel tells each section it shows: which section it is, whether it
// changes the output, whether it is bypassed and may be bypassed, how to toggle its bypass, and
// whether sections are drawn as cards. The shared section pieces (header, container, bypass and
// drag) read it; the section views themselves never do. A section shown anywhere else keeps the
// defaults: no identifier, no bypass switch, no card, nothing registered for dragging.
//
// Section identifiers: "compress", "location", "rotate", "crop", "resize", "adjustments",
// "effects", "borders", "watermark", "redact", "privacy", "rename".

#include <QString>

#include <functional>
#include <optional>

namespace pluff {

struct SectionContext {
    std::optional<QString> sectionID;
    bool modified = false;  // the section changes the output
    bool bypassed = false;
    bool canBypass = false;
    // Toggles the section's bypass; the argument is true when Alt was held (solo).
    std::function<void(bool alt)> toggleBypass;
    bool usesCards = false;
};

} // namespace pluff
