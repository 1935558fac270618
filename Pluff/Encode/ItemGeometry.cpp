/*
 * Reduces a whole ProcessParams to the few effective sections that ItemSettings carries.
 */
#include "Pluff/Encode/ItemGeometry.h"

namespace pluff {

ItemSettings itemSettings(const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    ItemSettings sections;
    sections.rotate = effective.rotate;
    sections.crop = effective.crop;
    sections.resize = effective.resize;
    sections.redact = effective.redact;
    sections.rename = effective.rename;
    sections.format = effective.compression.format;
    // Asked of the settings as passed, not of the effective copy that fills the other fields.
    sections.renameBypassed = settings.bypassed.contains("rename");
    return sections;
}

} // namespace pluff
