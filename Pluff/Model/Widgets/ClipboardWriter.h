#pragma once
// The window program's end of clipboard copies (ClipboardCopies.h): adds the bitmap to the data a
// copy prepared and puts it on the system clipboard. Main thread.

#include "Pluff/Model/ClipboardCopies.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace pluff {

// The bitmap of a copy: the bytes decoded when Qt can read them, else the fallback picture drawn
// at its pixel size, else none.
std::optional<QImage> pasteboardImage(const QByteArray& data, const std::optional<Image>& fallback);
// Makes copies reach the system clipboard.
void installSystemClipboardSink();

} // namespace pluff
